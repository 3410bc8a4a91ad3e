// The enlist page's captcha runs in a sandboxed frame of its own origin: the top frame, where the bridge
// lives, loads no script of another origin and has no captcha global; the frame has no bridge and no
// message channel; a token from the frame (the fake service's stand-in provider) starts the
// captcha check, a message from elsewhere does not; the privacy policy link opens a dialog that closes
// again, on an opaque surface. Then a hostile provider in that frame, with the page's sandbox taken away
// so that the shell alone stands in its way, tries to take the window: script dialogs, a sign-in
// challenge of a hidden https frame, downloads (https ones included), printing, file and colour
// choosers, navigations of the top frame by script, form, blob address, frame host and empty page, and
// 64 MB messages to the shell or, finding no channel, to the top window. The window keeps our page with its bridge and events, no file appears in
// HOME, no dialog or other window shows, no credentials are sent, no foreign page is reached, and the
// flood costs our page neither its answers nor the launcher its memory.
import assert from 'node:assert/strict';
import { waitFor } from '../lib/procs.mjs';
import { clickText, waitPath, waitText } from '../lib/page.mjs';

export default async function (world) {
  const s = await world.launch();
  await waitPath(s, '/sign-in', 45000);
  await s.navigate('skarvelion://localhost/enlist');
  await waitFor('the page and its shell bridge again', () =>
    s.execute('return !!window.__SKARVELION_SHELL__ && document.readyState === "complete"'), { timeoutMs: 45000 });
  await waitPath(s, '/enlist', 45000);
  const frame = await waitFor('the captcha frame', () => s.find('iframe#captcha-frame'));
  const address = new URL(await s.property(frame, 'src'));
  assert.equal(`${address.protocol}//${address.host}`, 'skarvelion://captcha');
  assert.deepEqual([...address.searchParams], [['sitekey', 'MISSING-KEY']]);
  assert.equal(await s.attribute(frame, 'sandbox'), 'allow-scripts allow-same-origin');

  // The frame draws the stand-in challenge once the provider's script is ready.
  await s.frame(frame);
  const challenge = await waitFor('the challenge in the frame', () => s.find('#stand-in-challenge'), { timeoutMs: 20000 });
  assert.deepEqual(
    await s.execute('const b = document.getElementById("stand-in-challenge"); return [b.dataset.sitekey, b.dataset.theme, b.dataset.size, location.origin]'),
    ['MISSING-KEY', 'dark', 'normal', 'skarvelion://captcha'],
  );
  assert.equal(await s.execute('return typeof window.__SKARVELION_SHELL__'), 'undefined');
  // The web view's message channel is the bridge's world's alone: the frame has none.
  const answer = await s.executeAsync(`
    const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.skarvelion;
    if (!channel) return { channel: false };
    try {
      return { channel: true, reply: JSON.parse(await channel.postMessage(JSON.stringify({ kind: 'invoke', cmd: 'is_game_running', args: {}, token: 'guess' }))) };
    } catch (e) {
      return { channel: true, error: String(e && e.message !== undefined ? e.message : e) };
    }`);
  assert.deepEqual(answer, { channel: false }, 'the frame has no message channel');

  // The top frame: only our own scripts, no captcha global; the captcha check is watched from here.
  await s.frame(null);
  const foreign = await s.execute(`
    const own = (u) => new URL(u, location.href).origin === location.origin;
    return [
      ...[...document.scripts].filter((e) => e.src && !own(e.src)).map((e) => e.src),
      ...performance.getEntriesByType('resource').filter((e) => e.initiatorType === 'script' && !own(e.name)).map((e) => e.name),
    ];`);
  assert.deepEqual(foreign, []);
  assert.equal(await s.execute('return typeof window.grecaptcha'), 'undefined');
  await s.execute(`
    window.__captchaChecks = [];
    const own = window.fetch.bind(window);
    window.fetch = (url, init) => {
      if (String(url).includes('/api/recaptcha/verify/v2')) window.__captchaChecks.push(init && init.body);
      return own(url, init);
    };
    window.postMessage({ kind: 'captcha-token', token: 'forged-by-the-top-frame' }, '*');`);
  await world.sleep(500);
  assert.deepEqual(await s.execute('return window.__captchaChecks'), []);

  // Each token starts a check of its own; one press at a time, so a busy driver cannot merge two presses.
  let checks = [];
  for (const count of [1, 2]) {
    await s.frame(frame);
    await s.click(challenge);
    await s.frame(null);
    checks = await waitFor(`captcha check ${count}`, async () => {
      const c = await s.execute('return window.__captchaChecks');
      return c.length === count && c;
    });
  }
  assert.deepEqual(checks.map((b) => JSON.parse(b)), [{ response: 'stand-in-token-1' }, { response: 'stand-in-token-2' }]);
  const providerLoads = world.service.requests.filter((r) => r.path === '/recaptcha/api.js');
  assert.equal(providerLoads.length, 1, 'the provider script was loaded once, by the frame');

  // The privacy policy link shows the policy in a dialog that the player can close.
  await clickText(s, 'privacy policy', 'a');
  await waitText(s, 'Your data protection rights');
  assert.equal(await s.execute('return location.pathname'), '/enlist');
  // what is drawn below the dialog does not show through its surface
  assert.equal(await s.execute('return getComputedStyle(document.querySelector("[role=dialog]")).backgroundColor'), 'rgb(46, 46, 46)');
  await world.shot('privacy-policy');
  await clickText(s, 'Close', 'button');
  await waitFor('the dialog to close', async () => !(await s.execute('return !!document.querySelector("[role=dialog]")')));
  await world.shot('enlist');

  await hostileProvider(world, s);
  assert.equal(await world.quit(), 0);
}

// What the hostile stand-in reported, in order: [what, value].
const reports = (world) =>
  world.service.requests.filter((r) => r.path === '/hostile/report').map((r) => {
    const q = new URLSearchParams(r.query);
    return [q.get('what'), q.get('value')];
  });

async function ourPageWithItsBridge(s, what) {
  return waitFor(`our page with its bridge ${what}`, () =>
    s.execute('return location.origin === "skarvelion://localhost" && !!window.__SKARVELION_SHELL__ && document.readyState === "complete"'),
  { timeoutMs: 45000 });
}

// The most that the launcher's peak resident memory may grow by while a 64 MB message is posted in two
// forms: less than one copy of it. A message that reached the launcher's channel would cost WebKit's
// copies first (its transfer buffer and the script value: about 200 MB for one, measured) and, parsed
// whole, a document of about thirty times its size (the launcher grew to about 1.9 GB for one).
const FLOOD_MB = 64;
const FLOOD_GROWTH_BOUND_KB = FLOOD_MB * 1024;

async function hostileProvider(world, s) {
  assert.ok(world.service.httpsBaseUrl, 'the service listens on https (run.mjs --tls-cert and --tls-key)');
  const own = (f) => f.startsWith('.cache/') || f.startsWith('.local/share/net.skarvelion.launcher/');
  const before = new Set(await world.homeFiles());
  const windowsBefore = await world.shownWindows();
  assert.deepEqual(windowsBefore, ['Skarvelion Launcher']);
  world.service.config.captchaStandIn = 'hostile';
  // The page's sandbox alone would stop all of it; without it, only the shell stands in the way.
  await s.execute(`const f = document.getElementById('captcha-frame');
    f.removeAttribute('sandbox');
    f.src = f.src + '&again=1';`);
  // A dialog that is shown holds the stand-in's script until someone answers it.
  await waitFor('the hostile stand-in to try its dialogs and downloads', async () => {
    assert.equal(await s.alertText(), null, 'a script dialog is open');
    return reports(world).some(([what]) => what === 'downloads');
  }, { timeoutMs: 30000 });
  assert.equal(await s.alertText(), null, 'no script dialog is open');
  const answers = Object.fromEntries(reports(world).filter(([what]) => ['alert', 'confirm', 'prompt'].includes(what)));
  assert.deepEqual(answers, { alert: 'undefined', confirm: 'false', prompt: 'null' }, 'every dialog answered as dismissed');

  // The sign-in challenge is answered without a dialog: only then does the frame that holds it end its
  // load; and the service never got credentials.
  await waitFor('the sign-in challenge to be answered', () => reports(world).some(([w]) => w === 'auth-settled'), { timeoutMs: 30000 });
  const challenges = world.service.requests.filter((r) => r.path === '/hostile/auth');
  assert.ok(challenges.length > 0 && challenges.every((r) => r.scheme === 'https'), 'the challenge came from the https listener');
  assert.deepEqual(challenges.filter((r) => 'authorization' in r.headers).map((r) => r.headers.authorization), [], 'no credentials were sent');
  // The https attachments, of a hidden frame and of a download link, reached the service: those
  // downloads started, and the shell cancelled them (no file in HOME, checked below).
  await waitFor('both https attachments to be asked for', () => {
    const asked = new Set(world.service.requests.filter((r) => r.path === '/hostile/attachment' && r.scheme === 'https')
      .map((r) => new URLSearchParams(r.query).get('via')));
    return asked.has('frame') && asked.has('link');
  });
  // A shown print dialog would hold the stand-in's script.
  await waitFor('print() to return', () => reports(world).some(([w]) => w === 'print'));

  const frame = await s.find('iframe#captcha-frame');
  for (const name of ['file-chooser', 'colour-chooser', 'script', 'form', 'blob', 'frame-host']) {
    await s.frame(frame);
    await s.click(await waitFor('the hostile challenge', () => s.find('#stand-in-challenge'), { timeoutMs: 20000 }));
    await s.frame(null);
    await waitFor(`the ${name} press to be tried`, () => reports(world).some(([w, v]) => w === 'press' && v === name));
    if (name.endsWith('-chooser')) continue;
    await world.sleep(1500);
    await ourPageWithItsBridge(s, `after the ${name} navigation`);
    assert.equal(await s.execute('return location.pathname'), '/enlist', `the ${name} navigation left the page where it was`);
    assert.equal(await s.alertText(), null);
  }
  assert.deepEqual(reports(world).filter(([w]) => w === 'press-error'), [], 'each press was really carried out');
  // Seen after four navigations that came later: no chooser or print window is open, and no file or colour was chosen.
  assert.deepEqual(await world.shownWindows(), windowsBefore, 'no window besides the launcher\'s');
  assert.deepEqual(reports(world).filter(([w]) => w === 'chosen'), []);
  world.log('chooser outcomes:', JSON.stringify(reports(world).filter(([w]) => w === 'chooser-cancelled')));

  // Plain http is no frame's: those navigations were refused before their request went out.
  assert.deepEqual(world.service.requests.filter((r) => r.path === '/hostile/page' || r.path === '/hostile/form'), []);

  await flood(world, s, frame);

  // An empty page has no answer to refuse: it gives way to our page at once, and so does the back list's entry for it.
  await s.frame(frame);
  await s.click(await s.find('#stand-in-challenge'));
  await s.frame(null);
  await waitFor('the empty page navigation to be tried', () => reports(world).some(([w, v]) => w === 'press' && v === 'about-blank'));
  await world.sleep(1500);
  await ourPageWithItsBridge(s, 'after the empty page');
  await s.execute('history.back()');
  await world.sleep(1500);
  await ourPageWithItsBridge(s, 'after going back');
  assert.equal(await s.alertText(), null);

  // The page still talks to the shell and hears its events.
  assert.equal(await s.executeAsync('return await window.__SKARVELION_SHELL__.invoke("is_game_running")'), false);
  assert.equal(await s.executeAsync(`return await new Promise((resolve) => {
    window.__SKARVELION_SHELL__.listen('game_status', (e) => resolve(e.payload));
    setTimeout(() => resolve('no event'), 5000);
  });`), false);

  const foreign = reports(world).filter(([w]) => w === 'foreign-page' || w === 'event');
  assert.deepEqual(foreign, [], 'no foreign page was shown, and none heard an event');
  const added = (await world.homeFiles()).filter((f) => !before.has(f) && !own(f));
  assert.deepEqual(added, [], 'no new file in HOME outside the web view\'s own folders');
  assert.deepEqual(await world.findFiles('hostile-*'), []);
  await world.shot('after-hostile-provider');
}

// The frame posts a 64 MB message, in two forms, to the shell or where it finds no channel to the top
// window, and tells our page, which times its next command from that moment; both sides' records are
// judged, not how soon the scenario looks.
async function flood(world, s, frame) {
  await s.execute(`window.__afterFlood = null;
    window.addEventListener('message', function timed(e) {
      if (e.data !== 'hostile-flood-sent') return;
      window.removeEventListener('message', timed);
      const started = performance.now();
      const done = (outcome) => { window.__afterFlood = { ...outcome, ms: performance.now() - started }; };
      window.__SKARVELION_SHELL__.invoke('is_game_running').then((value) => done({ value }), (e) => done({ error: String(e) }));
    });`);
  const memoryBefore = world.launcherMemory();
  await s.frame(frame);
  assert.ok(await s.execute('return window.__hostileFlood(arguments[0])', [FLOOD_MB]) > FLOOD_MB * 1024 * 1024);
  await s.frame(null);
  const outcomes = await waitFor('both floods to end', () => {
    const seen = reports(world).filter(([w]) => w === 'flood').map(([, v]) => JSON.parse(v));
    return seen.length === 2 && seen;
  }, { timeoutMs: 120000 });
  const next = await waitFor('our page\'s next command to answer', () => s.execute('return window.__afterFlood'), { timeoutMs: 120000 });
  const memoryAfter = world.launcherMemory();
  world.log('floods:', JSON.stringify(outcomes), 'next command:', JSON.stringify(next), 'memory (kB):', JSON.stringify({ before: memoryBefore, after: memoryAfter }));
  for (const outcome of outcomes)
    assert.deepEqual([outcome.channel, outcome.port], [false, 'no answer'], `the flood reached nothing of the shell: ${JSON.stringify(outcome)}`);
  assert.equal(next.value, false, `our page's next command answered: ${JSON.stringify(next)}`);
  assert.ok(next.ms < 1000, `our page's next command answered within a second, not after ${Math.round(next.ms)} ms`);
  const growth = memoryAfter.hwm - memoryBefore.rss;
  assert.ok(growth < FLOOD_GROWTH_BOUND_KB, `the launcher's peak grew by ${growth} kB, more than ${FLOOD_GROWTH_BOUND_KB} kB`);
}
