// A small W3C WebDriver client over Node's fetch. Every request has a time limit: a program that
// does not allow automation makes session creation hang for good.
import { writeFileSync } from 'node:fs';
import { sleep } from './procs.mjs';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

export class WebDriverError extends Error {
  constructor(message, error) {
    super(message);
    this.error = error; // the W3C error code, e.g. "no such element"
  }
}

export async function wdRequest(base, method, path, body, timeoutMs = 20000) {
  let r;
  try {
    r = await fetch(base + path, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(timeoutMs),
    });
  } catch (e) {
    throw new WebDriverError(`${method} ${path}: ${e.name === 'TimeoutError' ? `no answer within ${timeoutMs} ms` : e.message}`, 'timeout');
  }
  const j = await r.json().catch(() => ({}));
  if (r.status !== 200) {
    const v = j.value ?? {};
    throw new WebDriverError(`${method} ${path} -> ${r.status} ${v.error ?? ''}: ${String(v.message ?? '').slice(0, 300)}`, v.error);
  }
  return j.value;
}

export class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
    this.path = `/session/${id}`;
  }

  cmd(method, sub, body, timeoutMs) {
    return wdRequest(this.base, method, `${this.path}${sub}`, body, timeoutMs);
  }

  url() {
    return this.cmd('GET', '/url');
  }

  title() {
    return this.cmd('GET', '/title');
  }

  // Runs a function body in the page; `args` arrive as `arguments`.
  execute(script, args = []) {
    return this.cmd('POST', '/execute/sync', { script, args });
  }

  // Runs an async function body; its result (or thrown error text) comes back.
  executeAsync(body, args = [], timeoutMs = 20000) {
    const script = `const done = arguments[arguments.length - 1];
      (async (...args) => { ${body} })(...Array.prototype.slice.call(arguments, 0, -1))
        .then((v) => done({ ok: true, value: v === undefined ? null : v }), (e) => done({ ok: false, error: String(e && e.message !== undefined ? e.message : e) }));`;
    return this.cmd('POST', '/execute/async', { script, args }, timeoutMs).then((r) => {
      if (!r || !r.ok) throw new Error(`page script failed: ${r?.error}`);
      return r.value;
    });
  }

  async find(css) {
    const el = await this.cmd('POST', '/element', { using: 'css selector', value: css });
    return el[ELEMENT];
  }

  async findAll(css) {
    const els = await this.cmd('POST', '/elements', { using: 'css selector', value: css });
    return els.map((e) => e[ELEMENT]);
  }

  async findByText(text, css = 'button, a, [role="button"], [role="menuitem"], li, label') {
    const el = await this.execute(
      `const [css, text] = arguments;
       return [...document.querySelectorAll(css)].find((e) => e.textContent.trim() === text && e.getClientRects().length) || null;`,
      [css, text],
    );
    if (!el) throw new WebDriverError(`no visible element "${css}" with text ${JSON.stringify(text)}`, 'no such element');
    return el[ELEMENT];
  }

  navigate(url) {
    return this.cmd('POST', '/url', { url });
  }

  // Later commands act in the given frame element's document, or in the top frame for null.
  frame(el) {
    return this.cmd('POST', '/frame', { id: el === null ? null : { [ELEMENT]: el } });
  }

  click(el) {
    return this.cmd('POST', `/element/${el}/click`, {});
  }

  clear(el) {
    return this.cmd('POST', `/element/${el}/clear`, {});
  }

  type(el, text) {
    return this.cmd('POST', `/element/${el}/value`, { text });
  }

  text(el) {
    return this.cmd('GET', `/element/${el}/text`);
  }

  attribute(el, name) {
    return this.cmd('GET', `/element/${el}/attribute/${name}`);
  }

  property(el, name) {
    return this.cmd('GET', `/element/${el}/property/${name}`);
  }

  // The open script dialog's text, or null when none is open.
  async alertText() {
    try {
      return await this.cmd('GET', '/alert/text');
    } catch (e) {
      if (e.error === 'no such alert') return null;
      throw e;
    }
  }

  bodyText() {
    return this.execute('return document.body ? document.body.textContent : ""');
  }

  // A full screenshot after two animation frames, so that it shows the current frame; on a machine too
  // busy to draw them within two seconds, of what is drawn by then.
  async screenshot(file) {
    await this.executeAsync(`await Promise.race([
      new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))),
      new Promise((r) => setTimeout(r, 2000)),
    ]);`);
    const png = await this.cmd('GET', '/screenshot', undefined, 30000);
    writeFileSync(file, Buffer.from(png, 'base64'));
    return file;
  }

  close(timeoutMs = 20000) {
    return wdRequest(this.base, 'DELETE', this.path, undefined, timeoutMs);
  }
}

export async function newSession(base, { binary, args = [] }, timeoutMs = 45000) {
  const caps = { capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } } };
  const s = await wdRequest(base, 'POST', '/session', caps, timeoutMs);
  return new Session(base, s.sessionId);
}

export async function waitForDriver(base, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    try {
      const st = await wdRequest(base, 'GET', '/status', undefined, 2000);
      if (st) return st;
    } catch (e) {
      if (Date.now() > end) throw new Error(`WebKitWebDriver not ready: ${e.message}`);
    }
    await sleep(100);
  }
}
