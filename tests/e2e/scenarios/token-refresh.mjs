// An access token that has expired is refreshed before the next authorized call, which then
// carries the new token; a valid one is never refreshed early. Judged by the service's records:
// each request's arrival time against the `exp` of the token it carries, and their order.
import assert from 'node:assert/strict';
import { signIn, clickText, waitPath, tokens, claims } from '../lib/page.mjs';
import { waitFor } from '../lib/procs.mjs';

const account = { email: 'hawk@skarvelion.example', password: 'pw-hawk', username: 'Hawk', personalDataUsageAccepted: true };
const SIGN_IN_TTL = 4; // seconds
const SIGN_IN = '/api/accounts/password/authenticate';
const REFRESH = '/api/accounts/refreshTokens';

export default async function (world) {
  world.service.addAccount(account);
  // The sign-in pair lives 4 s, every later pair 900 s, so that a refreshed pair outlives the scenario
  // however late the page refreshes. The switch comes right after the service has answered the sign-in
  // (the answer is made in the same turn as its record), and its time bounds the sign-in pair's `exp`.
  const { requests, config } = world.service;
  config.accessTtl = SIGN_IN_TTL;
  let signInAnswered = null;
  const record = requests.push;
  requests.push = (...records) => {
    if (signInAnswered === null && records.some((r) => r.path === SIGN_IN))
      process.nextTick(() => {
        config.accessTtl = 900;
        signInAnswered = Date.now();
      });
    return record.apply(requests, records);
  };

  const s = await world.launch();
  await signIn(s, account.email, account.password);
  await waitPath(s, '/');
  await waitFor('the sign-in answer', () => signInAnswered !== null);

  // Once the sign-in pair has surely expired, showing the home page anew reads the statistics again.
  await world.sleep(Math.max(0, signInAnswered + SIGN_IN_TTL * 1000 + 100 - Date.now()));
  const mark = world.calls().length;
  await clickText(s, 'Settings');
  await waitPath(s, '/settings');
  await clickText(s, 'Main');
  await waitPath(s, '/');
  const stats = await waitFor('the statistics read after the expiry', () => world.calls().slice(mark).find((r) => r.path === '/api/stats'));

  const calls = world.calls();
  const refreshes = calls.filter((r) => r.path === REFRESH);
  assert.ok(refreshes.length >= 1, 'the expired pair was refreshed');
  const signInPair = refreshes[0].json;
  for (const r of refreshes) {
    // Calls that start together each refresh the same stored pair: the sign-in's, the only 4 s one.
    assert.deepEqual(r.json, signInPair, 'every refresh carries the stored pair');
    const { exp, iat } = claims(r.json.accessToken);
    assert.ok(exp - iat <= SIGN_IN_TTL + 1, 'the refreshed pair is the sign-in pair');
    // The page refreshes once `exp` (seconds, fractions included) lies behind its clock; the service,
    // on the same clock, records whole milliseconds after that.
    assert.ok(r.at >= Math.floor(exp * 1000), `a valid token is not refreshed early (arrived ${Math.floor(exp * 1000) - r.at} ms before its exp)`);
    assert.equal(r.headers.authorization, undefined, 'the refresh carries no Authorization');
  }
  assert.ok(calls.indexOf(refreshes[0]) < calls.indexOf(stats), 'the refresh comes before the call');
  // Concurrent refreshes each store their answer (the last one wins), so the call's token is judged by
  // its claims: minted by a refresh, not the sign-in's, and still valid when the call arrived.
  const sent = (stats.headers.authorization ?? '').replace(/^Bearer /, '');
  assert.notEqual(sent, signInPair.accessToken, 'the call carries the refreshed token');
  assert.ok(claims(sent).iat >= Math.floor(refreshes[0].at / 1000), 'the token was minted by the refresh');
  assert.ok(claims(sent).exp * 1000 > stats.at);
  const now = await tokens(s);
  assert.notEqual(now.refresh, signInPair.refreshToken, 'the refreshed pair is stored');
  assert.ok(claims(now.access).exp * 1000 > Date.now());
  assert.equal(await world.quit(), 0);
}
