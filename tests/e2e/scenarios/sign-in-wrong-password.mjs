// A wrong password shows the service's own message and stores no session.
import assert from 'node:assert/strict';
import { signIn, waitText, tokens, path } from '../lib/page.mjs';

export default async function (world) {
  world.service.addAccount({ email: 'ace@skarvelion.example', password: 'right-one', username: 'Ace' });
  const s = await world.launch();
  await signIn(s, 'ace@skarvelion.example', 'wrong-one');
  await waitText(s, 'Wrong e-mail address or password');
  const attempt = world.calls().filter((r) => r.path === '/api/accounts/password/authenticate');
  assert.equal(attempt.length, 1);
  assert.deepEqual(attempt[0].json, { user: { email: 'ace@skarvelion.example' }, password: 'wrong-one' });
  assert.deepEqual(await tokens(s), { access: null, refresh: null });
  assert.equal(await path(s), '/sign-in');
  await world.shot('wrong-password');
}
