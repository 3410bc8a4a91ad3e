// A file or a web link dropped onto the window stays out: the shell takes the drop, the page keeps its
// screen and what the player typed, nothing that the dropped item names is loaded, and closing still
// ends the program with exit code 0.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { promisify } from 'node:util';
import { fill, waitPath } from '../lib/page.mjs';

const run = promisify(execFile);

export default async function (world) {
  const dragSource = process.env.SKARVELION_E2E_DRAG_SOURCE;
  assert.ok(dragSource, 'SKARVELION_E2E_DRAG_SOURCE names the drag source');
  const s = await world.launch();
  await waitPath(s, '/sign-in', 45000);
  await fill(s, '#email', 'kept@skarvelion.example');

  const linked = `${world.service.baseUrl}/dropped/linked-image.png`;
  const page = join(world.root, 'dropped.html');
  writeFileSync(page, `<!doctype html><title>Dropped page</title><h1>Dropped page</h1><img src="${linked}">`);
  for (const item of [pathToFileURL(page).href, `${world.service.baseUrl}/dropped/linked-page.html`]) {
    const { stdout } = await run(dragSource, ['Skarvelion Launcher', item], {
      env: { ...process.env, DISPLAY: world.display },
      timeout: 30000,
    });
    world.log('dragged', item, '->', stdout.trim());
    // The drop reached the window (a drag that missed it would prove nothing) and the shell took it.
    assert.equal(stdout.trim(), 'drop accepted');
    await world.sleep(1500);
    assert.equal(await s.title(), 'Skarvelion Launcher');
    const url = new URL(await s.url());
    assert.equal(`${url.protocol}//${url.host}${url.pathname}`, 'skarvelion://localhost/sign-in');
    assert.equal(await s.execute('return document.querySelector("#email").value'), 'kept@skarvelion.example');
    assert.ok(!(await s.bodyText()).includes('Dropped page'));
  }
  assert.deepEqual(world.service.requests.filter((r) => r.path.startsWith('/dropped/')).map((r) => r.path), []);
  await world.shot('after-drops');
  assert.equal(await world.quit(), 0);
}
