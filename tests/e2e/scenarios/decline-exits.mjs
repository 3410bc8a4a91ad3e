// A player who has not accepted the data-usage policy sees the privacy dialog; "Decline" ends the
// program with exit code 0 and sends nothing.
import assert from 'node:assert/strict';
import { signIn, waitText, clickText } from '../lib/page.mjs';

export default async function (world) {
  world.service.addAccount({ email: 'new@skarvelion.example', password: 'pw-new', username: 'Rookie' });
  const s = await world.launch();
  await signIn(s, 'new@skarvelion.example', 'pw-new');
  await waitText(s, 'Privacy Policy');
  await world.shot('privacy-dialog');
  // the window goes while the click is answered, so the click itself may report an error
  await clickText(s, 'Decline', 'button').catch((e) => world.log('click on "Decline":', e.message));
  assert.equal(await world.exitCode(), 0);
  assert.ok(!world.calls().some((r) => r.path === '/api/user/acceptDataUsage'), 'nothing is accepted');
  assert.ok(!world.calls().some((r) => r.path === '/api/user/hardware-id'), 'no hardware report');
}
