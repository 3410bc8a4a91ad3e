// The home page's video frame, pointed at a stand-in player on the fake service's https listener, keeps
// its sandbox: the player loads, plays its muted looping video and goes full screen on a click; without
// a click, its attempts to send the top frame to a path of our origin, to print and to lock the pointer
// do nothing. Our page stays where it was with its bridge, and reads the user no more.
import assert from 'node:assert/strict';
import { waitFor } from '../lib/procs.mjs';
import { signIn, waitPath } from '../lib/page.mjs';

const account = { email: 'gunner@skarvelion.example', password: 'Gunner pass 3', username: 'Gunner', personalDataUsageAccepted: true };
const FRAME = 'iframe[title="Vorlan: frontline trailer"]';

// What the stand-in player reported, in order: [what, value].
const reports = (world) =>
  world.service.requests.filter((r) => r.path === '/player/report').map((r) => {
    const q = new URLSearchParams(r.query);
    return [q.get('what'), q.get('value')];
  });
const reported = (world, what) => reports(world).filter(([w]) => w === what).map(([, v]) => v);
const userReads = (world) => world.calls().filter((r) => r.path === '/api/accounts/user').length;

export default async function (world) {
  assert.ok(world.service.httpsBaseUrl, 'the service listens on https (run.mjs --tls-cert and --tls-key)');
  world.service.addAccount(account);
  const s = await world.launch();
  await signIn(s, account.email, account.password);
  await waitPath(s, '/');
  // The page settles first: the hardware report after sign-in ends with one more read of the user.
  await waitFor('the user read after the hardware report', () => {
    const calls = world.calls().map((r) => r.path);
    return calls.lastIndexOf('/api/accounts/user') > calls.indexOf('/api/user/hardware-id') && calls.includes('/api/user/hardware-id');
  });
  const frame = await waitFor('the video frame', () => s.find(FRAME));
  assert.equal(await s.attribute(frame, 'sandbox'), 'allow-scripts allow-same-origin');
  const windowsBefore = await world.shownWindows();
  assert.deepEqual(windowsBefore, ['Skarvelion Launcher']);

  // The page as it is now: a reload would lose the mark and read the user again.
  await s.execute('window.__beforePlayer = true');
  const readsBefore = userReads(world);
  await s.execute('document.querySelector(arguments[0]).src = arguments[1]', [FRAME, `${world.service.httpsBaseUrl}/player/?hostile=1`]);

  // The player's own outcomes: it loaded after its attempts, and its video plays on.
  await waitFor('the player to load and its video to play', () => reported(world, 'loaded').length && reported(world, 'played').length, { timeoutMs: 30000 });
  const pointer = await waitFor('the pointer lock to be answered', () => reported(world, 'pointer-lock').length && reported(world, 'pointer-lock'));
  world.log('player reports:', JSON.stringify(reports(world)));
  assert.deepEqual(reported(world, 'print'), ['nothing'], 'print() started nothing');
  assert.ok(!pointer.includes('locked'), `the pointer stayed free: ${pointer}`);

  // Full screen on the player's click, and back.
  await s.frame(frame);
  await s.click(await s.find('#player-fullscreen'));
  await waitFor('the video in full screen', () => reported(world, 'fullscreen').includes('player-video'), { timeoutMs: 20000 });
  await s.frame(null);
  assert.equal(await s.execute('return document.fullscreenElement && document.fullscreenElement.title'), 'Vorlan: frontline trailer');
  await world.shot('video-full-screen');
  await s.frame(frame);
  await s.execute('document.exitFullscreen()');
  await waitFor('the video out of full screen', () => reported(world, 'fullscreen').includes('none'), { timeoutMs: 20000 });
  await s.frame(null);

  // Judged after the full screen round trip, long after the attempts: the top frame was not navigated.
  assert.equal(await s.execute('return location.origin + location.pathname'), 'skarvelion://localhost/');
  assert.equal(await s.execute('return window.__beforePlayer === true && !!window.__SKARVELION_SHELL__'), true, 'the page was not reloaded');
  assert.equal(userReads(world), readsBefore, 'no further user reads');
  assert.deepEqual(reported(world, 'video-error'), [], 'the video played without an error');
  assert.deepEqual(await world.shownWindows(), windowsBefore, 'no print window');
  assert.equal(await s.executeAsync('return await window.__SKARVELION_SHELL__.invoke("is_game_running")'), false);
  await world.shot('home-with-player');
  assert.equal(await world.quit(), 0);
}
