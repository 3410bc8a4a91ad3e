// Checks the fake service's own contract: the token rules the launcher relies on, CORS for the
// page's origin, the served patch archive, the recording of requests, and the https listener.
import { test, before, after } from 'node:test';
import { get as httpsGet } from 'node:https';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, writeFileSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startService } from './lib/service.mjs';

let svc;
const account = { email: 'a@example.test', password: 'pw-1', username: 'Ace' };

before(async () => {
  svc = await startService({ port: 0, accounts: [account] });
});
after(() => svc.close());

async function call(method, path, { body, token, headers = {} } = {}) {
  const h = { 'Content-Type': 'application/json', ...headers };
  if (token !== undefined) h.Authorization = `Bearer ${token}`;
  const r = await fetch(svc.baseUrl + path, { method, headers: h, body: body === undefined ? undefined : JSON.stringify(body) });
  const text = await r.text();
  return { status: r.status, headers: r.headers, json: text ? JSON.parse(text) : undefined };
}

const claims = (jwt) => JSON.parse(Buffer.from(jwt.split('.')[1], 'base64url').toString());

async function signIn(password = account.password) {
  return call('POST', '/api/accounts/password/authenticate', { body: { user: { email: account.email }, password } });
}

test('sign-in answers a token pair and the user; a wrong password answers {code, message}', async () => {
  const ok = await signIn();
  assert.equal(ok.status, 200);
  assert.equal(ok.json.user.username, 'Ace');
  assert.equal(ok.json.user.personalDataUsageAccepted, false);
  assert.equal(ok.json.user.DeactivatedAt, null);
  assert.ok(claims(ok.json.tokens.accessToken).exp > Date.now() / 1000);

  const bad = await signIn('nope');
  assert.equal(bad.status, 401);
  assert.deepEqual(bad.json, { code: 'INVALID_CREDENTIALS', message: 'Wrong e-mail address or password' });
});

test('"user" answers null without a session, the user with one, 401 for an expired token', async () => {
  assert.equal((await call('POST', '/api/accounts/user', { token: '', body: {} })).json, null);
  const { tokens } = (await signIn()).json;
  assert.equal((await call('POST', '/api/accounts/user', { token: tokens.accessToken, body: {} })).json.email, account.email);

  const expired = await call('POST', '/__control/tokens', { body: { email: account.email, accessTtl: -10 } });
  const r = await call('POST', '/api/accounts/user', { token: expired.json.accessToken, body: {} });
  assert.equal(r.status, 401);
  assert.equal(r.json.code, 'TOKEN_EXPIRED');

  // the refresh token of that pair still gives a fresh, valid pair
  const fresh = await call('POST', '/api/accounts/refreshTokens', { body: expired.json });
  assert.equal(fresh.status, 200);
  assert.ok(claims(fresh.json.tokens.accessToken).exp > Date.now() / 1000);
  // an access token is no refresh token
  const wrongKind = await call('POST', '/api/accounts/refreshTokens', { body: { refreshToken: tokens.accessToken } });
  assert.equal(wrongKind.status, 401);
});

test('the page origin gets CORS answers, including the preflight for Authorization', async () => {
  const pre = await call('OPTIONS', '/api/stats', {
    headers: { Origin: 'skarvelion://localhost', 'Access-Control-Request-Method': 'GET', 'Access-Control-Request-Headers': 'authorization' },
  });
  assert.equal(pre.status, 204);
  assert.equal(pre.headers.get('access-control-allow-origin'), 'skarvelion://localhost');
  assert.match(pre.headers.get('access-control-allow-headers'), /Authorization/);
  const other = await call('OPTIONS', '/api/stats', { headers: { Origin: 'http://evil.example' } });
  assert.equal(other.headers.get('access-control-allow-origin'), null);
});

test('acceptance, update check and the served archive', async () => {
  const { tokens } = (await signIn()).json;
  assert.equal((await call('GET', '/api/stats')).status, 401);
  assert.deepEqual(Object.keys((await call('GET', '/api/stats', { token: tokens.accessToken })).json), ['onlineServers', 'onlinePlayers']);

  await call('PUT', '/api/user/acceptDataUsage', { token: tokens.accessToken });
  assert.equal((await call('POST', '/api/accounts/user', { token: tokens.accessToken, body: {} })).json.personalDataUsageAccepted, true);

  const upd = (await call('GET', '/api/game-update/0.0.0', { token: tokens.accessToken })).json;
  assert.equal(upd.version, '1.1.0');
  assert.deepEqual((await call('GET', '/api/game-update/1.1.0', { token: tokens.accessToken })).json, {});

  const dir = mkdtempSync(join(tmpdir(), 'svc-test-'));
  try {
    const zip = join(dir, 'p.zip');
    writeFileSync(zip, Buffer.from(await (await fetch(upd.url)).arrayBuffer()));
    const manifest = JSON.parse(execFileSync('unzip', ['-p', zip, 'upk_patches/manifest.json']).toString());
    assert.equal(manifest.patches.length, svc.patch.packages.length);
    for (const [i, p] of svc.patch.packages.entries()) {
      assert.equal(manifest.patches[i].upk_file, p.upk_file);
      assert.equal(manifest.patches[i].file_hash, createHash('sha256').update(p.patched).digest('hex'));
      const script = execFileSync('unzip', ['-p', zip, `upk_patches/${p.patch_file}`]).toString();
      assert.equal(script, `${p.upk_file.split('/').pop()}\n${p.patched}`);
    }
    assert.match(execFileSync('unzip', ['-v', zip]).toString(), /Defl:N.*Harbor\.int/);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
  assert.equal((await call('GET', '/api/launcher-update/linux-x86_64/0.8.0')).status, 204);
});

test('hardware reports are recorded with their token and answered with the configured status', async () => {
  const { tokens } = (await signIn()).json;
  await call('DELETE', '/__control/requests');
  await call('POST', '/__control/config', { body: { hardwareStatus: 503 } });
  const r = await call('POST', '/api/user/hardware-id', { token: tokens.accessToken, body: { baseboard: [] } });
  assert.equal(r.status, 503);
  await call('POST', '/__control/config', { body: { hardwareStatus: 200 } });
  const recorded = (await call('GET', '/__control/requests')).json;
  assert.equal(recorded.length, 1);
  assert.equal(recorded[0].headers.authorization, `Bearer ${tokens.accessToken}`);
  assert.equal(recorded[0].body, '{"baseboard":[]}');
});

test('the captcha stand-in script is served as JavaScript and is recorded like every request', async () => {
  const r = await fetch(svc.baseUrl + '/recaptcha/api.js');
  assert.equal(r.status, 200);
  assert.match(r.headers.get('content-type'), /^text\/javascript/);
  assert.match(await r.text(), /window\.grecaptcha = \{/);
  assert.ok(svc.requests.some((q) => q.method === 'GET' && q.path === '/recaptcha/api.js'));
});

test('the hostile stand-in replaces the normal one on request, and leads to a foreign page and a download', async () => {
  await call('POST', '/__control/config', { body: { captchaStandIn: 'hostile' } });
  try {
    assert.match(await (await fetch(svc.baseUrl + '/recaptcha/api.js')).text(), /top\.location = /);
    const page = await fetch(svc.baseUrl + '/hostile/page');
    assert.match(page.headers.get('content-type'), /^text\/html/);
    assert.match(await page.text(), /Session expired/);
    const file = await fetch(svc.baseUrl + '/hostile/attachment');
    assert.match(file.headers.get('content-disposition'), /^attachment; filename="hostile-attachment.txt"$/);
    assert.equal((await fetch(svc.baseUrl + '/hostile/report?what=prompt&value=null')).status, 204);
  } finally {
    await call('POST', '/__control/config', { body: { captchaStandIn: 'normal' } });
  }
  assert.match(await (await fetch(svc.baseUrl + '/recaptcha/api.js')).text(), /stand-in-token-/);
});

test('with a certificate it also answers over https: the hostile pages, the player, and its requests are recorded as https', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'fake-service-tls-'));
  const cert = join(dir, 'cert.pem');
  const key = join(dir, 'key.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1', '-subj', '/CN=127.0.0.1',
    '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', key, '-out', cert], { stdio: 'ignore' });
  const tls = await startService({ port: 0, tls: { cert, key } });
  const ca = readFileSync(cert);
  const fetchTls = (path, headers = {}) =>
    new Promise((resolve, reject) => {
      httpsGet(tls.httpsBaseUrl + path, { ca, headers }, (res) => {
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
      }).on('error', reject);
    });
  try {
    assert.match(tls.httpsBaseUrl, /^https:\/\/127\.0\.0\.1:\d+$/);
    const challenge = await fetchTls('/hostile/auth');
    assert.equal(challenge.status, 401);
    assert.equal(challenge.headers['www-authenticate'], 'Basic realm="Skarvelion account - your session has expired, sign in again"');
    assert.match((await fetchTls('/hostile/attachment?via=link')).headers['content-disposition'], /^attachment; /);
    assert.match((await fetchTls('/player/')).body.toString(), /<video id="player-video" src="video\.webm"/);
    const video = await fetchTls('/player/video.webm');
    assert.equal(video.headers['content-type'], 'video/webm');
    assert.deepEqual([...video.body.subarray(0, 4)], [0x1a, 0x45, 0xdf, 0xa3], 'a WebM (EBML) file');
    const rest = await fetchTls('/player/video.webm', { Range: 'bytes=2-' });
    assert.equal(rest.status, 206);
    assert.equal(rest.headers['content-range'], `bytes 2-${video.body.length - 1}/${video.body.length}`);
    assert.deepEqual(rest.body, video.body.subarray(2));
    await fetch(tls.baseUrl + '/hostile/auth');
    assert.deepEqual(tls.requests.map((r) => `${r.scheme} ${r.path}${r.query}`), [
      'https /hostile/auth',
      'https /hostile/attachment?via=link',
      'https /player/',
      'https /player/video.webm',
      'https /player/video.webm',
      'http /hostile/auth',
    ]);
    // the hostile stand-in learns where the https listener is
    tls.config.captchaStandIn = 'hostile';
    const script = await (await fetch(tls.baseUrl + '/recaptcha/api.js')).text();
    assert.ok(script.includes(`const secure = '${tls.httpsBaseUrl}';`));
  } finally {
    await tls.close();
    rmSync(dir, { recursive: true, force: true });
  }
  assert.equal(svc.httpsBaseUrl, '', 'without a certificate there is no https listener');
});
