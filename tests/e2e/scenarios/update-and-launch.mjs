// The action bar checks for an update, installs the served patch (client files in the folder, the
// packages patched by the stand-in tools, first backups kept), launches the stand-in game with the
// argument string built from the settings, shows "Running", and "Launch" again after the game exits.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { signIn, clickText, paste, waitPath, waitAction, actionButton, recordActions, recordedActions } from '../lib/page.mjs';
import { waitFor } from '../lib/procs.mjs';
import { installedPackages } from '../../service/lib/patch.mjs';
import { gameExe, packageDir } from '../lib/game-folder.mjs';

const account = { email: 'gunner@skarvelion.example', password: 'pw-gunner', username: 'Gunner', personalDataUsageAccepted: true };

export default async function (world) {
  world.service.addAccount(account);
  world.service.config.delays['/api/game-update/'] = 1500; // keeps "Checking" in sight
  const game = world.gameFolder();
  const patch = world.service.patch;

  const s = await world.launch();
  await signIn(s, account.email, account.password);
  await waitPath(s, '/');
  assert.equal((await actionButton(s)).label, 'Select client folder');

  await clickText(s, 'Settings');
  await waitPath(s, '/settings');
  await recordActions(s);
  await paste(s, 'input[name="installDir"]', game);
  await clickText(s, 'Skip intro videos', 'label');
  await paste(s, 'input[name="customLaunchArgs"]', '-windowed  -fps=90');

  await waitAction(s, 'Update');
  const seen = await recordedActions(s);
  assert.deepEqual(seen.slice(0, 3), ['Select client folder', 'Checking', 'Update'], `the bar's labels: ${seen.join(', ')}`);
  const check = world.calls().find((r) => r.path.startsWith('/api/game-update/'));
  assert.equal(check.path, '/api/game-update/0.0.0', 'a folder without a version file counts as 0.0.0');
  await world.shot('update-offered');

  await clickText(s, 'Update', 'button');
  await waitAction(s, 'Launch', [], 60000);
  const downloads = world.calls().filter((r) => r.path === `/files/patch-${patch.version}.zip`);
  assert.equal(downloads.length, 1, 'the archive is downloaded once');
  for (const [rel, content] of Object.entries(patch.clientFiles)) assert.equal(readFileSync(join(game, rel), 'utf8'), content, rel);
  for (const pkg of patch.packages) {
    assert.equal(readFileSync(join(game, packageDir, pkg.upk_file), 'utf8'), pkg.patched, `${pkg.upk_file} patched`);
    assert.equal(readFileSync(join(game, packageDir, 'backup', `${pkg.upk_file}.bak`), 'utf8'), installedPackages[pkg.upk_file], `${pkg.upk_file} backed up`);
  }
  assert.ok(!existsSync(join(game, 'upk_patches')) && !existsSync(join(game, 'client_files')), 'only client files are copied');
  assert.match(world.launcherLog(), /Current hash: [0-9a-f]{64}/);

  await clickText(s, 'Launch', 'button');
  const argsFile = join(game, 'Binaries/Win32/launch-args');
  const args = await waitFor('the stand-in game to start', () => existsSync(argsFile) && readFileSync(argsFile, 'utf8'));
  assert.deepEqual(args.split('\0').slice(0, -1), [
    `-login=${account.email}`,
    `-password=${account.password}`,
    '-nostartupmovies',
    '-ini:VorlanCamera:VorlanGame.VorlanCameraMode_KillerCam.bForceFirstPerson=false',
    '-windowed',
    '-fps=90',
  ]);
  const running = await waitAction(s, 'Running', [], 20000);
  assert.equal(running.disabled, true);
  await world.shot('running');

  writeFileSync(join(game, 'Binaries/Win32/quit'), '');
  await waitAction(s, 'Launch', [], 20000);
  assert.ok(existsSync(join(game, gameExe)));
  assert.equal(await world.quit(), 0);
}
