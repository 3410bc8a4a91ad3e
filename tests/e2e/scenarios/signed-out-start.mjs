// A start without a stored session shows the loading screen, asks the service for the user
// without a token, and ends on "/sign-in".
import assert from 'node:assert/strict';
import { waitFor } from '../lib/procs.mjs';

export default async function (world) {
  const started = Date.now();
  const s = await world.launch();
  // the loading video stands for at least two seconds from the start, then the sign-in page
  let sawLoading = false;
  await waitFor('the sign-in page', async () => {
    const [loading, where] = await s.execute('return [!!document.getElementById("loading-animation"), location.pathname]');
    sawLoading ||= loading;
    return where === '/sign-in' && !loading;
  }, { timeoutMs: 45000, everyMs: 50 });
  assert.ok(sawLoading, 'the loading screen shows first');
  assert.ok(Date.now() - started >= 2000, 'the loading screen stayed its minimum time');

  const userReads = world.calls().filter((r) => r.path === '/api/accounts/user');
  assert.equal(userReads.length, 1);
  assert.equal(userReads[0].method, 'POST');
  assert.equal(userReads[0].headers.authorization, '', 'an empty Authorization without a session');
  assert.equal(userReads[0].headers['content-type'], 'application/json');
  assert.ok(!world.calls().some((r) => r.path.startsWith('/api/') && r.path !== '/api/accounts/user' && !r.path.startsWith('/api/launcher-update/')),
    'nothing else is asked of the service while signed out');
  await world.shot('sign-in');
  assert.equal(await world.quit(), 0);
}
