// Lays out a game client folder as a fresh install has it: the stand-in game executable, the
// "Engine" folder and the game packages that the served patch updates.
import { copyFileSync, mkdirSync, writeFileSync, chmodSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { installedPackages } from '../../service/lib/patch.mjs';

export const standInDir = join(dirname(fileURLToPath(import.meta.url)), '..', 'stand-ins');
export const gameExe = 'Binaries/Win32/VorlanGame-Win32-Shipping.exe';
export const packageDir = 'VorlanGame/CookedPCConsole';

export function makeGameFolder(dir) {
  mkdirSync(join(dir, 'Binaries', 'Win32'), { recursive: true });
  mkdirSync(join(dir, 'Engine'), { recursive: true });
  copyFileSync(join(standInDir, 'VorlanGame-Win32-Shipping.exe'), join(dir, gameExe));
  chmodSync(join(dir, gameExe), 0o755);
  for (const [name, content] of Object.entries(installedPackages)) {
    const file = join(dir, packageDir, name);
    mkdirSync(dirname(file), { recursive: true });
    writeFileSync(file, content);
  }
  return dir;
}

// The resource folder's "resources" with the two stand-in package tools.
export function installStandInTools(resourceDir) {
  const tools = join(resourceDir, 'resources');
  mkdirSync(tools, { recursive: true });
  for (const name of ['decompress.exe', 'PatchUPK.exe']) {
    copyFileSync(join(standInDir, name), join(tools, name));
    chmodSync(join(tools, name), 0o755);
  }
  return tools;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  // node game-folder.mjs DIR: lay out a game client folder for the demo
  if (!process.argv[2]) throw new Error('usage: game-folder.mjs DIR');
  makeGameFolder(process.argv[2]);
}
