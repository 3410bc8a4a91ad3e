// Sign-in of a player who has not accepted: the privacy dialog, "Accept" sends the acceptance, the
// hardware report reaches the service with the player's token and its six keys in order, the page
// re-reads the user after it, and no second report follows.
import assert from 'node:assert/strict';
import { signIn, waitText, clickText, waitPath, tokens } from '../lib/page.mjs';
import { waitFor } from '../lib/procs.mjs';

const INVENTORY_KEYS = ['baseboard', 'bios', 'processor', 'disk_drive', 'os', 'gpu'];

export default async function (world) {
  const account = { email: 'scout@skarvelion.example', password: 'pw-scout', username: 'Scout' };
  world.service.addAccount(account);
  const s = await world.launch();
  await signIn(s, account.email, account.password);
  await waitText(s, 'Privacy Policy');
  const req = world.calls;
  assert.ok(!req().some((r) => r.path === '/api/user/hardware-id'), 'no report before the acceptance');

  await clickText(s, 'Accept', 'button');
  const accept = await waitFor('the acceptance', () => req().find((r) => r.path === '/api/user/acceptDataUsage'));
  const { access } = await tokens(s);
  assert.equal(accept.method, 'PUT');
  assert.equal(accept.headers.authorization, `Bearer ${access}`);

  const report = await waitFor('the hardware report', () => req().find((r) => r.path === '/api/user/hardware-id'), { timeoutMs: 30000 });
  assert.equal(report.method, 'POST');
  assert.equal(report.headers.authorization, `Bearer ${access}`);
  assert.match(report.headers['content-type'], /^application\/json/);
  assert.ok(report.json && typeof report.json === 'object', 'the body is a JSON document');
  assert.deepEqual(Object.keys(report.json), INVENTORY_KEYS);
  assert.ok(Array.isArray(report.json.gpu), '"gpu" is a list');

  // "refresh-user" makes the page read the user once more, after the report was answered
  const reportIndex = req().indexOf(report);
  await waitFor('the user read after the report', () => req().slice(reportIndex + 1).some((r) => r.path === '/api/accounts/user'));
  await waitPath(s, '/');
  await waitFor('the dialog to close', async () => !(await s.bodyText()).includes('Privacy Policy'));
  assert.equal(world.service.accounts.get(account.email).personalDataUsageAccepted, true);
  await waitText(s, 'Scout');
  await world.shot('home');
  assert.equal(await world.quit(), 0);
  // Counted once the program has ended, so the whole run is in the record, however long it took.
  assert.equal(req().filter((r) => r.path === '/api/user/hardware-id').length, 1, 'exactly one report in this run');
}
