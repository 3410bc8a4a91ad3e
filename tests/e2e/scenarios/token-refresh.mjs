// An access token that has expired is refreshed before the next authorized call, which then
// carries the new token.
import assert from 'node:assert/strict';
import { signIn, clickText, waitPath, tokens, claims } from '../lib/page.mjs';
import { waitFor } from '../lib/procs.mjs';

const account = { email: 'hawk@skarvelion.example', password: 'pw-hawk', username: 'Hawk', personalDataUsageAccepted: true };

export default async function (world) {
  world.service.addAccount(account);
  world.service.config.accessTtl = 4; // seconds
  const s = await world.launch();
  await signIn(s, account.email, account.password);
  await waitPath(s, '/');
  const first = await tokens(s);
  await waitFor('the first statistics read', () => world.calls().some((r) => r.path === '/api/stats'));
  assert.ok(!world.calls().some((r) => r.path === '/api/accounts/refreshTokens'), 'a valid token is not refreshed early');

  const expiry = claims(first.access).exp * 1000;
  await world.sleep(Math.max(0, expiry - Date.now()) + 500);
  const mark = world.calls().length;
  world.service.config.accessTtl = 900;
  // showing the home page anew reads the statistics again
  await clickText(s, 'Settings');
  await waitPath(s, '/settings');
  await clickText(s, 'Main');
  await waitPath(s, '/');
  const stats = await waitFor('the statistics read after the expiry', () => world.calls().slice(mark).find((r) => r.path === '/api/stats'));

  const after = world.calls().slice(mark);
  const refreshes = after.filter((r) => r.path === '/api/accounts/refreshTokens');
  assert.ok(refreshes.length >= 1, 'the pair was refreshed');
  assert.ok(after.indexOf(refreshes[0]) < after.indexOf(stats), 'the refresh comes before the call');
  assert.deepEqual(refreshes[0].json, { accessToken: first.access, refreshToken: first.refresh });
  assert.equal(refreshes[0].headers.authorization, undefined, 'the refresh carries no Authorization');
  const now = await tokens(s);
  assert.notEqual(now.access, first.access);
  assert.equal(stats.headers.authorization, `Bearer ${now.access}`);
  assert.ok(claims(now.access).exp * 1000 > Date.now());
  assert.equal(await world.quit(), 0);
}
