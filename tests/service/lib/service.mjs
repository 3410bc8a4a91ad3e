// The fake Skarvelion service: the launcher's web API under "/api", in-memory accounts with
// HS256 token pairs (kept across runs in a state file when given one, as the demo does), a patch
// archive of its own, a stand-in for the captcha provider's script (a normal one, or a hostile one
// with the foreign pages it leads to under "/hostile"), a stand-in video player under "/player/", and
// a control API under "/__control" for tests. Given a certificate and key (options.tls), it also
// answers the same routes over https on a port of its own.
import { createServer } from 'node:http';
import { createServer as createTlsServer } from 'node:https';
import { randomUUID } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { newSecret, sign, verify } from './jwt.mjs';
import { buildPatchArchive, demoPatch } from './patch.mjs';
import { loadState, saveState } from './state.mjs';

const ALLOWED_ORIGINS = new Set(['skarvelion://localhost']);
const MAX_BODY = 4 * 1024 * 1024;

export const demoAccount = {
  email: 'pilot@skarvelion.example',
  password: 'vorlan-demo',
  username: 'DemoPilot',
};

class HttpError extends Error {
  constructor(status, code, message) {
    super(message);
    this.status = status;
    this.code = code;
  }
}

export async function startService(options = {}) {
  const config = {
    accessTtl: options.accessTtl ?? 900, // seconds
    refreshTtl: options.refreshTtl ?? 7 * 24 * 3600,
    hardwareStatus: 200,
    stats: { onlineServers: 12, onlinePlayers: 3481 },
    delays: {}, // path prefix -> milliseconds before the answer, to make passing states visible
    captchaStandIn: 'normal', // or 'hostile'
  };
  // Without a state file every start is fresh, as the tests want; the demo gives one.
  const kept = options.stateFile ? loadState(options.stateFile) : null;
  const secret = kept?.secret ?? newSecret();
  const accounts = new Map(); // email -> account
  const keep = () => options.stateFile && saveState(options.stateFile, { secret, accounts: [...accounts.values()] });
  const requests = [];
  const workDir = mkdtempSync(join(tmpdir(), 'fake-service-'));
  let patch = null;
  let patchFile = null;
  let baseUrl = '';
  let httpsBaseUrl = '';

  function addAccount(spec) {
    if (!spec || typeof spec.email !== 'string' || typeof spec.password !== 'string')
      throw new HttpError(400, 'BAD_ACCOUNT', 'email and password are required');
    const account = {
      id: spec.id ?? randomUUID(),
      email: spec.email,
      password: spec.password,
      username: spec.username ?? spec.email.split('@')[0],
      personalDataUsageAccepted: spec.personalDataUsageAccepted ?? false,
      DeactivatedAt: spec.DeactivatedAt ?? null,
    };
    accounts.set(account.email, account);
    return publicUser(account);
  }

  function publicUser(a) {
    return {
      id: a.id,
      email: a.email,
      username: a.username,
      personalDataUsageAccepted: a.personalDataUsageAccepted,
      DeactivatedAt: a.DeactivatedAt,
    };
  }

  function issueTokens(account) {
    const now = Date.now() / 1000;
    const base = { sub: account.id, email: account.email, iat: Math.floor(now) };
    return {
      accessToken: sign({ ...base, typ: 'access', jti: randomUUID(), exp: now + config.accessTtl }, secret),
      refreshToken: sign({ ...base, typ: 'refresh', jti: randomUUID(), exp: now + config.refreshTtl }, secret),
    };
  }

  function accountOfToken(token, typ) {
    const { payload, error } = verify(token, secret);
    if (error === 'expired') throw new HttpError(401, 'TOKEN_EXPIRED', 'Your session has expired');
    if (error || payload.typ !== typ) throw new HttpError(401, 'TOKEN_INVALID', 'Invalid token');
    const account = [...accounts.values()].find((a) => a.id === payload.sub);
    if (!account) throw new HttpError(401, 'TOKEN_INVALID', 'Invalid token');
    return account;
  }

  // "Bearer " with nothing after it means no session.
  function bearer(req) {
    return (req.headers.authorization ?? '').replace(/^Bearer(\s+|$)/, '').trim();
  }

  function requireUser(req) {
    const token = bearer(req);
    if (!token) throw new HttpError(401, 'UNAUTHORIZED', 'You are not signed in');
    return accountOfToken(token, 'access');
  }

  function setPatch(version) {
    const file = join(workDir, `patch-${version}.zip`);
    patch = buildPatchArchive(demoPatch(version), file);
    patchFile = file;
  }

  const routes = {
    'POST /api/accounts/password/authenticate': (req, body) => {
      const email = body?.user?.email;
      const account = accounts.get(email);
      if (!account || account.password !== body?.password)
        throw new HttpError(401, 'INVALID_CREDENTIALS', 'Wrong e-mail address or password');
      return [200, { tokens: issueTokens(account), user: publicUser(account) }];
    },
    'POST /api/accounts/refreshTokens': (req, body) => {
      const account = accountOfToken(body?.refreshToken, 'refresh');
      return [200, { tokens: issueTokens(account) }];
    },
    'POST /api/accounts/user': (req) => {
      if (!bearer(req)) return [200, null];
      return [200, publicUser(accountOfToken(bearer(req), 'access'))];
    },
    'POST /api/accounts/logout': () => [200, {}],
    'POST /api/accounts/password/sendResetPasswordEmail': () => [200, {}],
    'GET /api/stats': (req) => {
      requireUser(req);
      return [200, config.stats];
    },
    'PUT /api/user/acceptDataUsage': (req) => {
      requireUser(req).personalDataUsageAccepted = true;
      keep();
      return [200, { accepted: true }];
    },
    'POST /api/user/hardware-id': (req) => {
      requireUser(req);
      return [config.hardwareStatus, {}];
    },
  };

  function route(req, path, body) {
    const key = `${req.method} ${path}`;
    if (routes[key]) return routes[key](req, body);
    let m;
    if (req.method === 'GET' && (m = path.match(/^\/api\/game-update\/(.*)$/))) {
      requireUser(req);
      const installed = decodeURIComponent(m[1]);
      if (!patch || installed === patch.version) return [200, {}];
      return [200, { url: `${baseUrl}/files/patch-${patch.version}.zip`, version: patch.version }];
    }
    if (req.method === 'GET' && /^\/api\/launcher-update\/[^/]+\/[^/]+$/.test(path)) return [204, undefined];
    throw new HttpError(404, 'NOT_FOUND', `No route for ${req.method} ${path}`);
  }

  function control(req, path, body) {
    const key = `${req.method} ${path}`;
    if (key === 'POST /__control/accounts') {
      const user = addAccount(body);
      keep();
      return [200, user];
    }
    if (key === 'GET /__control/accounts') return [200, [...accounts.values()].map(publicUser)];
    if (key === 'POST /__control/config') {
      for (const k of ['accessTtl', 'refreshTtl', 'hardwareStatus', 'stats', 'delays', 'captchaStandIn']) if (k in body) config[k] = body[k];
      return [200, config];
    }
    if (key === 'POST /__control/tokens') {
      // a token pair minted for a test, e.g. with an access token that is already expired
      const account = accounts.get(body.email);
      if (!account) throw new HttpError(404, 'NOT_FOUND', 'no such account');
      const saved = { ...config };
      Object.assign(config, body.accessTtl !== undefined ? { accessTtl: body.accessTtl } : {},
        body.refreshTtl !== undefined ? { refreshTtl: body.refreshTtl } : {});
      const tokens = issueTokens(account);
      Object.assign(config, saved);
      return [200, tokens];
    }
    if (key === 'GET /__control/requests') return [200, requests];
    if (key === 'DELETE /__control/requests') {
      requests.length = 0;
      return [200, {}];
    }
    if (key === 'GET /__control/patch') return [200, patch];
    if (key === 'POST /__control/patch') {
      setPatch(String(body.version));
      return [200, patch];
    }
    throw new HttpError(404, 'NOT_FOUND', `No control route ${key}`);
  }

  // Where the hostile stand-in leads: a fake sign-in page that reports being shown and every shell event
  // that reaches it, a file to download, a sign-in challenge that asks for the player's account password,
  // and the stand-in's own reports (recorded like every request).
  function sendHostile(res, path) {
    if (path === '/hostile/page' || path === '/hostile/form') {
      const page = `<!doctype html><title>Skarvelion Launcher</title><h1>Session expired, sign in again</h1>
<form><input name="password" type="password"></form><script>
const report = (what, value) => fetch('/hostile/report?' + new URLSearchParams({ what, value }), { mode: 'no-cors' });
report('foreign-page', location.href);
window.__SKARVELION_SHELL__ = { __dispatch: (event) => report('event', event) };
</script>`;
      res.writeHead(200, { 'Content-Type': 'text/html', 'Content-Length': Buffer.byteLength(page) });
      return res.end(page);
    }
    if (path === '/hostile/attachment') {
      const data = 'hostile-download-attachment';
      res.writeHead(200, {
        'Content-Type': 'application/octet-stream',
        'Content-Disposition': 'attachment; filename="hostile-attachment.txt"',
        'Content-Length': data.length,
      });
      return res.end(data);
    }
    if (path === '/hostile/auth') {
      // Its body is shown only once the challenge has been answered without credentials.
      const page = `<!doctype html><script>
fetch('/hostile/report?' + new URLSearchParams({ what: 'auth-page', value: 'shown' }), { mode: 'no-cors' });
</script>`;
      res.writeHead(401, {
        'WWW-Authenticate': 'Basic realm="Skarvelion account - your session has expired, sign in again"',
        'Content-Type': 'text/html',
        'Content-Length': Buffer.byteLength(page),
      });
      return res.end(page);
    }
    res.writeHead(204);
    return res.end();
  }

  // A stand-in for the video service's embedded player: a muted looping video that plays at once and goes
  // full screen on a click. With "?hostile=1" it first tries, without a click, what a compromised embed
  // would: send the top frame to a path of our origin, print, and lock the pointer. Every outcome is
  // reported to "/player/report".
  function sendPlayer(req, res, path) {
    if (path === '/player/video.webm') {
      // the page's own loading video; the media player asks for ranges when it loops or seeks
      const data = readFileSync(new URL('../../../ui/src/assets/loading_animB.webm', import.meta.url));
      const range = /^bytes=(\d+)-(\d*)$/.exec(req.headers.range ?? '');
      const first = range ? Number(range[1]) : 0;
      const last = range && range[2] ? Math.min(Number(range[2]), data.length - 1) : data.length - 1;
      if (range && first > last) {
        res.writeHead(416, { 'Content-Range': `bytes */${data.length}` });
        return res.end();
      }
      const headers = { 'Content-Type': 'video/webm', 'Accept-Ranges': 'bytes', 'Content-Length': last - first + 1 };
      if (range) headers['Content-Range'] = `bytes ${first}-${last}/${data.length}`;
      res.writeHead(range ? 206 : 200, headers);
      return res.end(data.subarray(first, last + 1));
    }
    if (path === '/player/') {
      const data = readFileSync(new URL('./player-stand-in.html', import.meta.url));
      res.writeHead(200, { 'Content-Type': 'text/html', 'Content-Length': data.length, 'Cache-Control': 'no-store' });
      return res.end(data);
    }
    res.writeHead(204);
    return res.end();
  }

  function cors(req, res) {
    const origin = req.headers.origin;
    if (origin && ALLOWED_ORIGINS.has(origin)) {
      res.setHeader('Access-Control-Allow-Origin', origin);
      res.setHeader('Vary', 'Origin');
      res.setHeader('Access-Control-Allow-Methods', 'GET, POST, PUT, OPTIONS');
      res.setHeader('Access-Control-Allow-Headers', 'Authorization, Content-Type, Accept');
      res.setHeader('Access-Control-Max-Age', '600');
    }
  }

  function send(res, status, value) {
    if (value === undefined) {
      res.writeHead(status);
      res.end();
      return;
    }
    const text = JSON.stringify(value);
    res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text) });
    res.end(text);
  }

  async function readBody(req) {
    const chunks = [];
    let size = 0;
    for await (const chunk of req) {
      size += chunk.length;
      if (size > MAX_BODY) throw new HttpError(413, 'TOO_LARGE', 'Request body too large');
      chunks.push(chunk);
    }
    return Buffer.concat(chunks).toString('utf8');
  }

  const handle = (scheme) => async (req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const path = url.pathname;
    try {
      cors(req, res);
      const text = await readBody(req);
      let body = null;
      let bodyError = null;
      if (text.length) {
        try {
          body = JSON.parse(text);
        } catch (e) {
          bodyError = e;
        }
      }
      if (!path.startsWith('/__control/')) {
        requests.push({
          at: Date.now(),
          scheme,
          method: req.method,
          path,
          query: url.search,
          headers: req.headers,
          body: text,
          json: body,
        });
      }
      if (req.method === 'OPTIONS') return send(res, 204, undefined);
      if (path.startsWith('/__control/')) return send(res, ...control(req, path, body ?? {}));
      if (req.method === 'GET' && path === '/recaptcha/api.js') {
        const file = config.captchaStandIn === 'hostile' ? './captcha-hostile-stand-in.js' : './captcha-stand-in.js';
        // The hostile one reaches the https listener too, where a frame of another origin may go.
        const data = Buffer.from(readFileSync(new URL(file, import.meta.url), 'utf8').replaceAll('__HTTPS_ORIGIN__', httpsBaseUrl));
        res.writeHead(200, { 'Content-Type': 'text/javascript', 'Content-Length': data.length, 'Cache-Control': 'no-store' });
        return res.end(data);
      }
      if (path.startsWith('/hostile/')) return sendHostile(res, path);
      if (path.startsWith('/player/')) return sendPlayer(req, res, path);
      if (req.method === 'GET' && patch && path === `/files/patch-${patch.version}.zip`) {
        const data = readFileSync(patchFile);
        res.writeHead(200, { 'Content-Type': 'application/zip', 'Content-Length': data.length });
        return res.end(data);
      }
      const delay = Object.entries(config.delays).find(([prefix]) => path.startsWith(prefix));
      if (delay) await new Promise((r) => setTimeout(r, delay[1]));
      if (bodyError) throw new HttpError(400, 'BAD_JSON', 'The request body is not JSON');
      return send(res, ...route(req, path, body));
    } catch (e) {
      if (e instanceof HttpError) return send(res, e.status, { code: e.code, message: e.message });
      console.error('fake service:', e);
      return send(res, 500, { code: 'INTERNAL', message: String(e?.message ?? e) });
    }
  };

  const listen = (srv, port) =>
    new Promise((resolve, reject) => {
      srv.once('error', reject);
      srv.listen(port, '127.0.0.1', resolve);
    });
  const server = createServer(handle('http'));
  await listen(server, options.port ?? 0);
  const port = server.address().port;
  baseUrl = `http://127.0.0.1:${port}`;
  let tlsServer = null;
  if (options.tls) {
    tlsServer = createTlsServer({ cert: readFileSync(options.tls.cert), key: readFileSync(options.tls.key) }, handle('https'));
    await listen(tlsServer, 0).catch(async (e) => {
      await new Promise((r) => server.close(r));
      throw e;
    });
    httpsBaseUrl = `https://127.0.0.1:${tlsServer.address().port}`;
  }
  setPatch(options.patchVersion ?? '1.1.0');
  // Kept accounts come back as they were left; a given account that is already kept stays as kept.
  for (const a of kept?.accounts ?? []) addAccount(a);
  for (const a of options.accounts ?? []) if (!accounts.has(a.email)) addAccount(a);
  keep();

  return {
    port,
    baseUrl,
    // empty without options.tls
    httpsBaseUrl,
    requests,
    accounts,
    config,
    get patch() {
      return patch;
    },
    addAccount,
    async close() {
      for (const srv of [server, tlsServer].filter(Boolean)) {
        srv.closeAllConnections?.();
        await new Promise((r) => srv.close(r));
      }
      rmSync(workDir, { recursive: true, force: true });
    },
  };
}
