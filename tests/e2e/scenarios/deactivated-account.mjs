// A deactivated account sees only the deactivated screen; "Logout" signs out at the service and
// ends on the sign-in page.
import assert from 'node:assert/strict';
import { signIn, waitText, clickText, waitPath, tokens } from '../lib/page.mjs';
import { waitFor } from '../lib/procs.mjs';

export default async function (world) {
  const account = { email: 'gone@skarvelion.example', password: 'pw-gone', username: 'Ghost', personalDataUsageAccepted: true, DeactivatedAt: '2026-11-30T12:00:00Z' };
  world.service.addAccount(account);
  const s = await world.launch();
  await signIn(s, account.email, account.password);
  await waitText(s, 'This account has been deactivated!');
  assert.ok(!(await s.bodyText()).includes('Welcome,'), 'no page of the launcher behind it');
  const { access } = await tokens(s);
  await clickText(s, 'Logout', 'button');
  const logout = await waitFor('the sign-out', () => world.calls().find((r) => r.path === '/api/accounts/logout'));
  assert.equal(logout.headers.authorization, `Bearer ${access}`);
  await waitPath(s, '/sign-in');
  assert.deepEqual(await tokens(s), { access: null, refresh: null });
}
