// The enlist page's captcha runs in a sandboxed frame of its own origin: the top frame, where the bridge
// lives, loads no script of another origin and has no captcha global; the frame has no bridge and the
// shell refuses its messages; a token from the frame (the fake service's stand-in provider) starts the
// captcha check, a message from elsewhere does not; the privacy policy link opens a dialog that closes
// again. Then a hostile provider in that frame, with the page's sandbox taken away so that the shell
// alone stands in its way, tries to take the window: dialogs, downloads and navigations of the top
// frame by script, form, blob address, frame host and empty page. The window keeps our page with its
// bridge and events, no file appears in HOME, no dialog shows and no foreign page is reached.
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
  // The web view's message channel reaches the frame too, but without the page's token the shell
  // refuses whatever comes through it.
  const answer = await s.executeAsync(`
    const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.skarvelion;
    if (!channel) return { channel: false };
    try {
      return { channel: true, reply: JSON.parse(await channel.postMessage(JSON.stringify({ kind: 'invoke', cmd: 'is_game_running', args: {}, token: 'guess' }))) };
    } catch (e) {
      return { channel: true, error: String(e && e.message !== undefined ? e.message : e) };
    }`);
  world.log('the frame\'s message to the shell:', JSON.stringify(answer));
  if (answer.channel) assert.ok(answer.error !== undefined || (answer.reply.ok === false && answer.reply.value === 'message refused'), JSON.stringify(answer));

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

async function hostileProvider(world, s) {
  const own = (f) => f.startsWith('.cache/') || f.startsWith('.local/share/net.skarvelion.launcher/');
  const before = new Set(await world.homeFiles());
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

  const frame = await s.find('iframe#captcha-frame');
  for (const name of ['script', 'form', 'blob', 'frame-host']) {
    await s.frame(frame);
    await s.click(await waitFor('the hostile challenge', () => s.find('#stand-in-challenge'), { timeoutMs: 20000 }));
    await s.frame(null);
    await waitFor(`the ${name} navigation to be tried`, () => reports(world).some(([w, v]) => w === 'navigation' && v === name));
    await world.sleep(1500);
    await ourPageWithItsBridge(s, `after the ${name} navigation`);
    assert.equal(await s.execute('return location.pathname'), '/enlist', `the ${name} navigation left the page where it was`);
    assert.equal(await s.alertText(), null);
  }
  assert.deepEqual(reports(world).filter(([w]) => w === 'navigation-error'), [], 'each navigation was really started');
  // Plain http is no frame's: those navigations were refused before their request went out.
  assert.deepEqual(world.service.requests.filter((r) => r.path === '/hostile/page' || r.path === '/hostile/form'), []);

  // An empty page has no answer to refuse: it gives way to our page at once, and so does the back list's entry for it.
  await s.frame(frame);
  await s.click(await s.find('#stand-in-challenge'));
  await s.frame(null);
  await waitFor('the empty page navigation to be tried', () => reports(world).some(([w, v]) => w === 'navigation' && v === 'about-blank'));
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
