// A private X display for one scenario: Xvfb picks a free display number and tells it through a pipe.
import { openSync } from 'node:fs';
import { startProcess } from './procs.mjs';

export async function startXvfb(logFile) {
  const log = openSync(logFile, 'a');
  const proc = startProcess('Xvfb', ['-displayfd', '3', '-screen', '0', '1400x900x24', '-nolisten', 'tcp', '-noreset'], {
    stdio: ['ignore', log, log, 'pipe'],
  });
  const display = await new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error('Xvfb did not report a display within 15 s')), 15000);
    proc.child.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolve(`:${text.trim()}`);
      }
    });
    proc.exited.then(({ code }) => reject(new Error(`Xvfb ended early with ${code}`)));
  });
  return { proc, display };
}
