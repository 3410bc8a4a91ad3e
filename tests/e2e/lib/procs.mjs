// Child processes of a scenario: started in their own process group so that stopping one also
// stops what it started, stopped by id when the scenario ends, whatever way it ends.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { openSync } from 'node:fs';

const started = new Set();

export function startProcess(cmd, args, { env, logFile, stdio, cwd } = {}) {
  const out = logFile ? openSync(logFile, 'a') : 'ignore';
  const child = spawn(cmd, args, { env, cwd, detached: true, stdio: stdio ?? ['ignore', out, out] });
  const entry = { child, name: cmd, exited: null };
  entry.exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  child.once('error', () => {});
  started.add(entry);
  entry.exited.then(() => started.delete(entry));
  return entry;
}

function killGroup(pid, signal) {
  try {
    process.kill(-pid, signal);
  } catch {
    /* already gone */
  }
}

export async function stopProcess(entry, graceMs = 3000) {
  if (!entry || entry.child.exitCode !== null || entry.child.signalCode !== null) return;
  killGroup(entry.child.pid, 'SIGTERM');
  const timer = new Promise((r) => setTimeout(r, graceMs, 'timeout'));
  if ((await Promise.race([entry.exited, timer])) === 'timeout') {
    killGroup(entry.child.pid, 'SIGKILL');
    await entry.exited;
  }
}

export async function stopAll() {
  for (const entry of [...started].reverse()) await stopProcess(entry);
}

// Last resort on an abrupt end: no process group of ours outlives the harness.
process.on('exit', () => {
  for (const { child } of started) killGroup(child.pid, 'SIGKILL');
});

export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = createServer();
    srv.once('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls `probe` until it gives a truthy value; fails with `what` after `timeoutMs`.
export async function waitFor(what, probe, { timeoutMs = 30000, everyMs = 100 } = {}) {
  const end = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      const v = await probe();
      if (v) return v;
      last = v;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} (last: ${last instanceof Error ? last.message : JSON.stringify(last)})`);
    await sleep(everyMs);
  }
}
