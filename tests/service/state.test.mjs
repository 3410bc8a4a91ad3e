// Checks the service's kept state, as the demo runs it (server.mjs --state FILE): a restart on the same
// file accepts the token pairs of the run before and keeps what the player changed; a start without the
// file is fresh; a file that cannot be read or parsed is reported and the service starts fresh.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const serverPath = new URL('./server.mjs', import.meta.url).pathname;
const seed = { email: 'kept@example.test', password: 'pw-kept', username: 'Keeper' };

// Starts server.mjs and waits for its port line; `stop` waits until its output is closed, so
// `stderr()` then holds all that it wrote. A test that fails stops its servers all the same.
async function startServer(t, args) {
  const child = spawn(process.execPath, [serverPath, '--port', '0', '--account', JSON.stringify(seed), ...args], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const closed = new Promise((resolve) => child.once('close', resolve));
  const stop = async (signal = 'SIGTERM') => {
    if (child.exitCode === null && child.signalCode === null) child.kill(signal);
    await closed;
  };
  t.after(() => stop());
  const port = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/^(\d+)\n/);
      if (m) resolve(Number(m[1]));
    });
    closed.then((code) => reject(new Error(`the service ended (${code}): ${stderr}`)));
  });
  const baseUrl = `http://127.0.0.1:${port}`;
  const call = async (method, path, { body, token } = {}) => {
    const headers = { 'Content-Type': 'application/json' };
    if (token !== undefined) headers.Authorization = `Bearer ${token}`;
    const r = await fetch(baseUrl + path, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
    const text = await r.text();
    return { status: r.status, json: text ? JSON.parse(text) : undefined };
  };
  return {
    call,
    signIn: (email, password) => call('POST', '/api/accounts/password/authenticate', { body: { user: { email }, password } }),
    user: (token) => call('POST', '/api/accounts/user', { token, body: {} }),
    stderr: () => stderr,
    stop,
  };
}

function withDir(fn) {
  return async (t) => {
    const dir = mkdtempSync(join(tmpdir(), 'svc-state-'));
    try {
      await fn(t, dir);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  };
}

test('a restart on the same state file accepts the earlier tokens and keeps what the player changed', withDir(async (t, dir) => {
  const file = join(dir, 'service-state.json');
  const first = await startServer(t, ['--state', file]);
  const { tokens } = (await first.signIn(seed.email, seed.password)).json;
  // a pair whose access token has run out, as on a start the next day
  const stale = (await first.call('POST', '/__control/tokens', { body: { email: seed.email, accessTtl: -10 } })).json;
  const newcomer = { email: 'new@example.test', password: 'pw-new-one', username: 'Newcomer' };
  assert.equal((await first.call('POST', '/__control/accounts', { body: newcomer })).status, 200);
  assert.equal((await first.call('PUT', '/api/user/acceptDataUsage', { token: tokens.accessToken })).status, 200);
  assert.equal(statSync(file).mode & 0o777, 0o600);
  // killed outright: every change is in the file already
  await first.stop('SIGKILL');

  const second = await startServer(t, ['--state', file]);
  const me = await second.user(tokens.accessToken);
  assert.equal(me.status, 200);
  assert.equal(me.json.email, seed.email);
  // the seed account given again does not undo the acceptance
  assert.equal(me.json.personalDataUsageAccepted, true);
  const refreshed = await second.call('POST', '/api/accounts/refreshTokens', { body: stale });
  assert.equal(refreshed.status, 200);
  assert.equal((await second.user(refreshed.json.tokens.accessToken)).json.username, 'Keeper');
  assert.equal((await second.signIn(newcomer.email, newcomer.password)).status, 200);
  await second.stop();
  assert.equal(second.stderr(), '');
  assert.deepEqual(readdirSync(dir), ['service-state.json']);

  // without the option the service starts fresh and knows nothing of those tokens
  const fresh = await startServer(t, []);
  const refused = await fresh.user(tokens.accessToken);
  assert.equal(refused.status, 401);
  assert.equal(refused.json.code, 'TOKEN_INVALID');
  assert.equal((await fresh.signIn(newcomer.email, newcomer.password)).status, 401);
  await fresh.stop();
}));

test('a state file that cannot be read or parsed is reported, and the service starts fresh', async (t) => {
  const secret = Buffer.alloc(32, 7).toString('base64');
  const cases = [
    ['torn text', (f) => writeFileSync(f, '{"secret": "ab'), /cannot be parsed \(.*JSON.*\); starting fresh/],
    ['an empty file', (f) => writeFileSync(f, ''), /cannot be parsed .*; starting fresh/],
    ['JSON without a secret', (f) => writeFileSync(f, '{"accounts": []}'), /cannot be parsed \(no secret or accounts\)/],
    ['a short secret', (f) => writeFileSync(f, JSON.stringify({ secret: 'c2hvcnQ=', accounts: [] })), /cannot be parsed \(the secret is too short\)/],
    ['an account without an id', (f) => writeFileSync(f, JSON.stringify({ secret, accounts: [seed] })), /cannot be parsed \(an account without id/],
    ['a folder in its place', (f) => mkdirSync(f), /cannot be read \(.*EISDIR.*\); starting fresh\n.*cannot be saved/],
  ];
  for (const [name, make, said] of cases) {
    await t.test(name, withDir(async (t, dir) => {
      const file = join(dir, 'service-state.json');
      make(file);
      const svc = await startServer(t, ['--state', file]);
      const { status, json } = await svc.signIn(seed.email, seed.password);
      assert.equal(status, 200);
      assert.equal((await svc.user(json.tokens.accessToken)).json.email, seed.email);
      await svc.stop();
      assert.match(svc.stderr(), new RegExp(`the state file ${file.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')} ` + said.source));
      // the fresh state replaced the bad file, so the next start reads it without a word
      if (!statSync(file).isDirectory()) {
        const again = await startServer(t, ['--state', file]);
        assert.equal((await again.user(json.tokens.accessToken)).status, 200);
        await again.stop();
        assert.equal(again.stderr(), '');
      }
    }));
  }
});
