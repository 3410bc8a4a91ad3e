// The fake service's kept state, for the demo: its signing secret and its accounts in one JSON file,
// owner-only because of the secret, replaced whole at each save so that a crash never leaves it torn.
import { closeSync, fsyncSync, openSync, readFileSync, renameSync, rmSync, writeSync } from 'node:fs';
import { randomBytes } from 'node:crypto';

const warn = (file, what) => console.error(`fake service: the state file ${file} ${what}; starting fresh`);

function parseState(text) {
  const state = JSON.parse(text);
  if (typeof state?.secret !== 'string' || !Array.isArray(state.accounts)) throw new Error('no secret or accounts');
  const secret = Buffer.from(state.secret, 'base64');
  if (secret.length < 32) throw new Error('the secret is too short');
  for (const a of state.accounts)
    if (typeof a?.id !== 'string' || typeof a.email !== 'string' || typeof a.password !== 'string')
      throw new Error('an account without id, email or password');
  return { secret, accounts: state.accounts };
}

// Gives {secret, accounts}, or null when there is no file yet or it cannot be read or parsed (then
// with a line on standard error).
export function loadState(file) {
  let text;
  try {
    text = readFileSync(file, 'utf8');
  } catch (e) {
    if (e.code !== 'ENOENT') warn(file, `cannot be read (${e.message})`);
    return null;
  }
  try {
    return parseState(text);
  } catch (e) {
    warn(file, `cannot be parsed (${e.message})`);
    return null;
  }
}

// A state that cannot be saved leaves the service running on what it holds in memory.
export function saveState(file, { secret, accounts }) {
  const text = `${JSON.stringify({ secret: secret.toString('base64'), accounts }, null, 2)}\n`;
  const temp = `${file}.${process.pid}.${randomBytes(4).toString('hex')}.tmp`;
  try {
    const fd = openSync(temp, 'wx', 0o600);
    try {
      writeSync(fd, text);
      fsyncSync(fd);
    } finally {
      closeSync(fd);
    }
    renameSync(temp, file);
  } catch (e) {
    rmSync(temp, { force: true });
    console.error(`fake service: the state file ${file} cannot be saved (${e.message})`);
  }
}
