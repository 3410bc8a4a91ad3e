#!/usr/bin/env node
// Runs one end-to-end scenario against the launcher built for tests:
//   node run.mjs --launcher PATH --artefacts DIR --service-port PORT [--tls-cert PEM --tls-key PEM] SCENARIO
// With a certificate (the one the launcher was built to trust) and its key, the service also listens on https.
// The scenario's screenshots and logs stay in DIR/SCENARIO.
import { parseArgs } from 'node:util';
import { join, dirname } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { writeFileSync, existsSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { installStandInTools } from './lib/game-folder.mjs';
import { createWorld } from './lib/world.mjs';

const { values, positionals } = parseArgs({
  allowPositionals: true,
  options: {
    launcher: { type: 'string' },
    artefacts: { type: 'string' },
    'service-port': { type: 'string', default: '47615' },
    'tls-cert': { type: 'string' },
    'tls-key': { type: 'string' },
  },
});
const [name] = positionals;
if (!name || !values.launcher || !values.artefacts) {
  console.error('usage: run.mjs --launcher PATH --artefacts DIR [--service-port PORT] SCENARIO');
  process.exit(2);
}

if (!existsSync(values.launcher)) {
  console.error(`no end-to-end launcher at ${values.launcher}: scripts/test builds it (see tests/e2e/README.md)`);
  process.exit(77);
}

const here = dirname(fileURLToPath(import.meta.url));
const scenario = await import(pathToFileURL(join(here, 'scenarios', `${name}.mjs`)).href);
// the patch command finds the package tools in the launcher's resource folder, beside the program
installStandInTools(dirname(values.launcher));
const world = await createWorld({
  name,
  artefacts: values.artefacts,
  launcher: values.launcher,
  servicePort: Number(values['service-port']),
  tls: values['tls-cert'] && existsSync(values['tls-cert']) ? { cert: values['tls-cert'], key: values['tls-key'] } : null,
  keyring: scenario.keyring ?? true,
});

let failed = null;
const watchdog = setTimeout(() => {
  console.error(`[${name}] scenario took longer than ${scenario.timeoutMs ?? 180000} ms`);
  world.saveLog();
  world.close().finally(() => process.exit(1));
}, scenario.timeoutMs ?? 180000);
try {
  await scenario.default(world);
} catch (e) {
  failed = e;
  try {
    if (world.session) {
      console.error(`[${name}] page at failure: ${await world.session.url()}`);
      await world.shot('failure');
    }
  } catch {
    /* no window to show */
  }
}
world.saveLog();
writeFileSync(join(world.out, 'requests.json'), JSON.stringify(world.service.requests, null, 2));
await world.close();
clearTimeout(watchdog);
// WebKitWebDriver itself sometimes dies mid-session on a loaded machine (its requests then answer 500
// "unknown error"); such a run says nothing about the launcher, so it is tried once more from scratch.
const driverDied = failed && /-> 500 unknown error|fetch failed|ECONNREFUSED|ECONNRESET/.test(String(failed.message ?? failed));
if (driverDied && !process.env.SKARVELION_E2E_RETRY) {
  console.error(`[${name}] the WebDriver session failed (${failed.message}); trying the scenario once more`);
  const again = spawnSync(process.execPath, process.argv.slice(1), {
    stdio: 'inherit',
    env: { ...process.env, SKARVELION_E2E_RETRY: '1' },
  });
  process.exit(again.status ?? 1);
}
if (failed) {
  console.error(`[${name}] FAILED:`, failed.stack ?? failed);
  console.error(`[${name}] logs and screenshots: ${world.out}`);
  process.exit(1);
}
console.log(`[${name}] passed`);
