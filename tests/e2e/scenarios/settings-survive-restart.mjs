// The settings page stores the folder and the options in ".settings.dat" at once; they and the
// session survive a restart of the launcher. The game credentials are in the Secret Service and in
// no file.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { signIn, clickText, waitPath, waitText, storeEntries, actionButton, paste } from '../lib/page.mjs';
import { waitFor } from '../lib/procs.mjs';

const account = { email: 'wing@skarvelion.example', password: 'Wing pass 7', username: 'Wingman', personalDataUsageAccepted: true };

const checked = (s, label) =>
  s.execute(
    `const l = [...document.querySelectorAll('label')].find((e) => e.textContent.trim() === arguments[0]);
     return l ? l.querySelector('input[type=checkbox]').checked : null;`,
    [label],
  );

export default async function (world) {
  world.service.addAccount(account);
  const game = world.gameFolder();
  let s = await world.launch();
  await signIn(s, account.email, account.password);
  await waitPath(s, '/');
  await clickText(s, 'Settings');
  await waitPath(s, '/settings');

  // a fresh installation: automatic login on, the other two off
  assert.equal(await checked(s, 'Login automatically'), true);
  assert.equal(await checked(s, 'Skip intro videos'), false);
  assert.equal(await checked(s, 'Enable First-Person Killcam'), false);

  await paste(s, 'input[name="installDir"]', game);
  await clickText(s, 'Skip intro videos', 'label');
  await clickText(s, 'Enable First-Person Killcam', 'label');
  await paste(s, 'input[name="customLaunchArgs"]', '-windowed -fps=90');
  await waitFor('the options to show', async () => (await checked(s, 'Skip intro videos')) && (await checked(s, 'Enable First-Person Killcam')));
  await world.shot('settings');

  const want = { installDir: game, skipIntroVids: true, enableFirstPersonKillcam: true, customLaunchArguments: '-windowed -fps=90' };
  // stored at once, before any exit: the file on disk holds them
  const [file, ...more] = await waitFor('".settings.dat"', async () => {
    const files = await world.findFiles('.settings.dat');
    if (files.length !== 1) return null;
    const data = JSON.parse(readFileSync(files[0], 'utf8'));
    return Object.entries(want).every(([k, v]) => data[k] === v) && files;
  });
  assert.equal(more.length, 0);
  world.log('settings file', file);

  // the credentials of the sign-in went to the Secret Service, and into no file
  const secrets = await waitFor('the game credentials in the Secret Service', async () => {
    const items = await world.secrets();
    return items.length && items;
  });
  assert.equal(secrets.length, 1);
  assert.ok(secrets[0].secret.includes(account.password), 'the stored secret holds the password');
  assert.deepEqual(await world.filesContaining(account.password), [], 'the password is in no file');
  assert.equal(await world.quit(), 0);

  // a new run: still signed in, the settings shown as left
  s = await world.launch();
  await waitPath(s, '/', 45000);
  await waitText(s, 'Wingman');
  const entries = Object.fromEntries(await storeEntries(s));
  for (const [k, v] of Object.entries(want)) assert.equal(entries[k], v, k);
  assert.ok(!('gameCredentials' in entries), 'no credentials in the settings store');
  await clickText(s, 'Settings');
  await waitPath(s, '/settings');
  assert.equal(await s.execute('return document.querySelector(\'input[name="installDir"]\').value'), game);
  assert.equal(await s.execute('return document.querySelector(\'input[name="customLaunchArgs"]\').value'), '-windowed -fps=90');
  assert.equal(await checked(s, 'Skip intro videos'), true);
  assert.equal(await checked(s, 'Enable First-Person Killcam'), true);
  assert.ok(await actionButton(s), 'the action bar shows below the settings');
  assert.equal(await world.quit(), 0);
}
