// The launcher opens its window with the embedded page from its own origin, and closing the
// window ends the program with exit code 0.
import assert from 'node:assert/strict';
import { waitFor } from '../lib/procs.mjs';

export default async function (world) {
  const s = await world.launch();
  const url = new URL(await s.url());
  assert.equal(`${url.protocol}//${url.host}`, 'skarvelion://localhost');
  assert.notEqual(url.pathname, '/index.html', 'the window opens on the page\'s "/"');
  assert.equal(await s.title(), 'Skarvelion Launcher');
  await waitFor('the page to render into #root', () => s.execute('return document.getElementById("root").childElementCount > 0'));
  const size = await s.execute('return [window.innerWidth, window.innerHeight]');
  assert.deepEqual(size, [1280, 768]);
  await world.shot('window');
  assert.equal(await world.quit(), 0);
}
