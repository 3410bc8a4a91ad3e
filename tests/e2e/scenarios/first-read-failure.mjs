// A stored session that the service refuses no longer leaves the player on the loading video: after the
// minimum loading time the window says what happened; "Retry" reads the user again, "Sign in again"
// removes the stored session and leads to the sign-in page, from where signing in works as before.
import assert from 'node:assert/strict';
import { clickText, signIn, tokens, waitPath, waitText } from '../lib/page.mjs';
import { waitFor } from '../lib/procs.mjs';

const account = { email: 'lynx@skarvelion.example', password: 'pw-lynx', username: 'Lynx', personalDataUsageAccepted: true };

// A token pair of the right form that the service did not sign.
function foreignPair() {
  const part = (value) => Buffer.from(JSON.stringify(value)).toString('base64url');
  const token = (kind) => `${part({ alg: 'HS256', typ: 'JWT' })}.${part({ sub: 'someone', kind, exp: Math.floor(Date.now() / 1000) + 3600 })}.c2ln`;
  return { access: token('access'), refresh: token('refresh') };
}

export default async function (world) {
  world.service.addAccount(account);
  const s = await world.launch();
  await waitPath(s, '/sign-in', 45000);
  const pair = foreignPair();
  await s.execute('localStorage.setItem("accounts:accessToken", arguments[0]); localStorage.setItem("accounts:refreshToken", arguments[1]);', [pair.access, pair.refresh]);
  const mark = world.calls().length;
  // Taken before the new page exists: its minimum loading time starts later still, so however slowly the
  // page loads or the harness looks, a notice that waits shows up no sooner than two seconds after this.
  const started = Date.now();
  await s.navigate('skarvelion://localhost/');
  await waitText(s, 'did not accept your stored session', 45000);
  assert.ok(Date.now() - started >= 2000, 'the notice waits for the minimum loading time');
  assert.ok(await s.execute('return !!document.getElementById("loading-animation")'), 'over the loading screen');
  const reads = () => world.calls().slice(mark).filter((r) => r.path === '/api/accounts/user');
  assert.equal(reads().length, 1);
  assert.equal(reads()[0].headers.authorization, `Bearer ${pair.access}`);
  await world.sleep(500); // the dialog fades in
  await world.shot('session-refused');

  await clickText(s, 'Retry', 'button');
  await waitFor('a second user read', () => reads().length === 2);
  await waitText(s, 'did not accept your stored session');

  await clickText(s, 'Sign in again', 'button');
  await waitPath(s, '/sign-in');
  assert.deepEqual(await tokens(s), { access: null, refresh: null });
  await signIn(s, account.email, account.password);
  await waitPath(s, '/');
  await waitText(s, account.username);
  assert.equal(await world.quit(), 0);
}
