#!/usr/bin/env node
// Runs the fake Skarvelion service on 127.0.0.1 and prints the chosen port as its first line.
//   --port N            port to listen on (0, the default, picks a free one)
//   --access-ttl S      access-token lifetime in seconds
//   --refresh-ttl S     refresh-token lifetime in seconds
//   --patch-version V   version of the patch the service offers
//   --demo              add the demo account
//   --account JSON      add an account ({email, password, username, personalDataUsageAccepted, DeactivatedAt})
//   --state FILE        keep the signing secret and the accounts in FILE across runs (read at start,
//                       replaced at every change); without it nothing is read or written
import { parseArgs } from 'node:util';
import { startService, demoAccount } from './lib/service.mjs';

const { values } = parseArgs({
  options: {
    port: { type: 'string', default: '0' },
    'access-ttl': { type: 'string' },
    'refresh-ttl': { type: 'string' },
    'patch-version': { type: 'string' },
    demo: { type: 'boolean', default: false },
    account: { type: 'string', multiple: true, default: [] },
    state: { type: 'string' },
  },
});

const num = (v) => (v === undefined ? undefined : Number(v));
const accounts = values.account.map((a) => JSON.parse(a));
if (values.demo) accounts.unshift(demoAccount);

const service = await startService({
  port: Number(values.port),
  accessTtl: num(values['access-ttl']),
  refreshTtl: num(values['refresh-ttl']),
  patchVersion: values['patch-version'],
  accounts,
  stateFile: values.state,
});
process.stdout.write(`${service.port}\n`);

const stop = async () => {
  await service.close();
  process.exit(0);
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
