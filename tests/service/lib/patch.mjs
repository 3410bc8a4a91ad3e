// Builds the patch archive the fake service serves: client files, the package manifest and the
// scripts for the stand-in package tools, zipped with Deflate by the system's `zip` command.
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';

const sha256 = (text) => createHash('sha256').update(text).digest('hex');

// The game as a fresh install has it, before any patch: what tests and the demo lay out.
export const installedPackages = {
  'Core.upk': 'VORLAN-UPK v1.0.0 core package\n',
  'Harbor.upk': 'VORLAN-UPK v1.0.0 harbor map\n',
};

// The demo patch: client files two folders deep, two packages to patch (one script in a subfolder).
export function demoPatch(version = '1.1.0') {
  const clientFiles = {
    'VorlanGame/Config/DefaultSkarvelion.ini': `[Skarvelion]\nPatchVersion=${version}\n`,
    'Engine/Localization/INT/patchnotes.txt': `Patch ${version}: a sharper harbour and a calmer sea.\n`,
    // large enough that zip deflates it rather than storing it
    'VorlanGame/Localization/INT/Harbor.int': Array.from({ length: 200 }, (_, i) => `Line${i}="Harbour line ${i}"\n`).join(''),
  };
  const packages = [
    { upk_file: 'Core.upk', patch_file: 'Core.upk.txt', patched: `VORLAN-UPK v${version} core package\n` },
    { upk_file: 'Harbor.upk', patch_file: 'maps/Harbor.upk.txt', patched: `VORLAN-UPK v${version} harbor map\n` },
  ];
  return { version, clientFiles, packages };
}

// The stand-in patcher's script: the package's file name on the first line, its new content after it.
export function patchScript(pkg) {
  const name = pkg.upk_file.split('/').pop();
  return `${name}\n${pkg.patched}`;
}

export function manifestOf(patch) {
  return {
    patches: patch.packages.map((p) => ({ file_hash: sha256(p.patched), patch_file: p.patch_file, upk_file: p.upk_file })),
  };
}

// Writes the archive to `outFile` and gives its description.
export function buildPatchArchive(patch, outFile) {
  const root = mkdtempSync(join(tmpdir(), 'fake-service-patch-'));
  try {
    const put = (rel, content) => {
      mkdirSync(dirname(join(root, rel)), { recursive: true });
      writeFileSync(join(root, rel), content);
    };
    for (const [rel, content] of Object.entries(patch.clientFiles)) put(`client_files/${rel}`, content);
    put('upk_patches/manifest.json', JSON.stringify(manifestOf(patch), null, 2));
    for (const pkg of patch.packages) put(`upk_patches/${pkg.patch_file}`, patchScript(pkg));
    rmSync(outFile, { force: true });
    // -X: no extra attributes; -r with folder entries, Deflate is zip's default method
    execFileSync('zip', ['-q', '-r', '-X', outFile, 'client_files', 'upk_patches'], { cwd: root });
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
  return { ...patch, manifest: manifestOf(patch), size: readFileSync(outFile).length };
}
