// One scenario's world: a fresh HOME and runtime folder, the fake service, a private X display,
// a private D-Bus session with an unlocked keyring, and WebKitWebDriver starting the launcher.
import { mkdtempSync, mkdirSync, rmSync, existsSync, readFileSync, writeFileSync, chmodSync } from 'node:fs';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startService } from '../../service/lib/service.mjs';
import { startProcess, stopProcess, stopAll, freePort, waitFor, sleep } from './procs.mjs';
import { startXvfb } from './xvfb.mjs';
import { newSession, waitForDriver } from './webdriver.mjs';
import { standInDir, makeGameFolder } from './game-folder.mjs';

const run = promisify(execFile);

export async function createWorld({ name, artefacts, launcher, servicePort, tls = null, keyring = true }) {
  const root = mkdtempSync(join(tmpdir(), `skarvelion-e2e-${name}-`));
  const home = join(root, 'home');
  const runtime = join(root, 'run');
  const state = join(root, 'state');
  const out = join(artefacts, name);
  rmSync(out, { recursive: true, force: true });
  for (const d of [home, runtime, state, out]) mkdirSync(d, { recursive: true });
  chmodSync(runtime, 0o700);

  const world = {
    root,
    home,
    out,
    state,
    session: null,
    service: null,
    busAddress: null,
    log: (...a) => console.log(`[${name}]`, ...a),
  };

  const cleanups = [];
  world.close = async () => {
    if (world.session) await world.session.close().catch(() => {});
    world.session = null;
    for (const c of cleanups.reverse()) await c().catch((e) => console.error('cleanup:', e.message));
    await stopAll();
    rmSync(root, { recursive: true, force: true });
  };

  try {
    world.service = await startService({ port: servicePort, tls: tls ?? undefined });
    cleanups.push(() => world.service.close());

    const xvfb = await startXvfb(join(out, 'xvfb.log'));
    cleanups.push(() => stopProcess(xvfb.proc));
    world.display = xvfb.display;

    const port = await freePort();
    const env = {
      PATH: process.env.PATH,
      LANG: 'C.UTF-8',
      // No accessibility bus: it adds nothing here and its start-up races the driver's session.
      NO_AT_BRIDGE: '1',
      HOME: home,
      XDG_RUNTIME_DIR: runtime,
      DISPLAY: xvfb.display,
      SKARVELION_E2E_LAUNCHER: launcher,
      SKARVELION_E2E_STATE: state,
      SKARVELION_STANDIN_GAME_SECONDS: '120',
    };
    const driverCmd = `exec WebKitWebDriver --port=${port} --replace-on-new-session`;
    let driver;
    if (keyring) {
      const busFile = join(state, 'bus');
      const script = `printf '%s' e2e-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null
        printf '%s' "$DBUS_SESSION_BUS_ADDRESS" > '${busFile}'
        ${driverCmd}`;
      driver = startProcess('dbus-run-session', ['--', 'sh', '-c', script], { env, logFile: join(out, 'driver.log') });
      world.busAddress = await waitFor('the D-Bus session', () => existsSync(busFile) && readFileSync(busFile, 'utf8'));
    } else {
      driver = startProcess('sh', ['-c', driverCmd], { env: { ...env, DBUS_SESSION_BUS_ADDRESS: 'disabled:' }, logFile: join(out, 'driver.log') });
    }
    cleanups.push(() => stopProcess(driver));
    world.driverBase = `http://127.0.0.1:${port}`;
    await waitForDriver(world.driverBase);
  } catch (e) {
    await world.close();
    throw e;
  }

  const rcFile = join(state, 'launcher.rc');
  const pidFile = join(state, 'launcher.pid');

  // Starts the launcher in a new session and waits until its page has the shell bridge.
  world.launch = async () => {
    rmSync(rcFile, { force: true });
    world.session = await newSession(world.driverBase, { binary: join(standInDir, 'launcher-wrapper') });
    await waitFor('the page and its shell bridge', () => world.session.execute('return !!window.__SKARVELION_SHELL__ && document.readyState === "complete"'), { timeoutMs: 45000 });
    return world.session;
  };

  // Waits for the launcher to end by itself and gives its exit code.
  world.exitCode = async (timeoutMs = 30000) => {
    const code = await waitFor('the launcher to exit', () => existsSync(rcFile) && readFileSync(rcFile, 'utf8').trim(), { timeoutMs });
    world.session = null;
    return Number(code);
  };

  // Closes the window through WebDriver and waits for the program's end.
  world.quit = async () => {
    const s = world.session;
    world.session = null;
    await s.close();
    return world.exitCode();
  };

  // What the service received, preflights left out.
  world.calls = () => world.service.requests.filter((r) => r.method !== 'OPTIONS');

  // The running launcher's memory in kB, from /proc: resident now (VmRSS) and its peak so far (VmHWM).
  world.launcherMemory = () => {
    const status = readFileSync(`/proc/${readFileSync(pidFile, 'utf8').trim()}/status`, 'utf8');
    const kb = (key) => Number(status.match(new RegExp(`^${key}:\\s+(\\d+) kB`, 'm'))[1]);
    return { rss: kb('VmRSS'), hwm: kb('VmHWM') };
  };

  // The names of the top-level windows shown on the scenario's display (a window manager would frame
  // them; without one they are the root's children that are viewable).
  world.shownWindows = async () => {
    const env = { ...process.env, DISPLAY: world.display };
    const { stdout } = await run('xwininfo', ['-root', '-children'], { env, timeout: 10000 });
    const names = [];
    for (const [, id, name] of stdout.matchAll(/^\s+(0x[0-9a-f]+) (?:"((?:[^"\\]|\\.)*)"|\(has no name\))/gm)) {
      const info = await run('xwininfo', ['-id', id], { env, timeout: 10000 }).catch(() => ({ stdout: '' }));
      if (/Map State: IsViewable/.test(info.stdout)) names.push(name ?? '');
    }
    return names;
  };

  world.launcherLog = () => (existsSync(join(state, 'launcher.log')) ? readFileSync(join(state, 'launcher.log'), 'utf8') : '');

  world.gameFolder = (sub = 'Vorlan') => makeGameFolder(join(root, sub));

  // Screenshots are for the person reading the artefacts and judge nothing: one that cannot be taken is
  // logged, and the scenario goes on to fail, if at all, at a step that judges.
  world.shot = async (label) => {
    const file = join(out, `${label}.png`);
    try {
      await world.session.screenshot(file);
    } catch (e) {
      world.log('screenshot not taken:', label, String(e && e.message !== undefined ? e.message : e));
      return null;
    }
    world.log('screenshot', file);
    return file;
  };

  // Every item of the scenario's own Secret Service: {label, attributes, secret}.
  world.secrets = async () => {
    const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: world.busAddress, HOME: home, XDG_RUNTIME_DIR: runtime };
    const gdbus = async (path, method, ...args) =>
      (await run('gdbus', ['call', '--session', '--dest', 'org.freedesktop.secrets', '--object-path', path, '--method', method, ...args], { env, timeout: 10000 })).stdout;
    const prop = (item, name) => gdbus(item, 'org.freedesktop.DBus.Properties.Get', 'org.freedesktop.Secret.Item', name);
    const found = await gdbus('/org/freedesktop/secrets', 'org.freedesktop.Secret.Service.SearchItems', '{}');
    const items = [];
    for (const [, item] of found.matchAll(/'(\/org\/freedesktop\/secrets\/collection\/[^']+)'/g)) {
      const attributes = Object.fromEntries([...(await prop(item, 'Attributes')).matchAll(/'([^']*)': '([^']*)'/g)].map((m) => [m[1], m[2]]));
      const label = (await prop(item, 'Label')).match(/<'(.*)'>/)?.[1];
      const { stdout: secret } = await run('secret-tool', ['lookup', ...Object.entries(attributes).flat()], { env, timeout: 10000 });
      items.push({ label, attributes, secret });
    }
    return items;
  };

  // Files under HOME whose bytes contain `text`.
  world.filesContaining = async (text) => {
    const { stdout } = await run('grep', ['-rlF', '--', text, home], { timeout: 20000 }).catch((e) => (e.code === 1 ? { stdout: '' } : Promise.reject(e)));
    return stdout.split('\n').filter(Boolean);
  };

  // Every file under HOME, as paths relative to it.
  world.homeFiles = async () => {
    const { stdout } = await run('find', [home, '-type', 'f', '-printf', '%P\\n'], { timeout: 20000 });
    return stdout.split('\n').filter(Boolean);
  };

  world.findFiles = async (name) => {
    const { stdout } = await run('find', [home, '-name', name, '-type', 'f'], { timeout: 20000 });
    return stdout.split('\n').filter(Boolean);
  };

  world.saveLog = () => writeFileSync(join(out, 'launcher.log'), world.launcherLog());
  world.sleep = sleep;
  return world;
}
