// What scenarios do with the launcher's page: where it is, what it shows, and the player's actions.
import { waitFor } from './procs.mjs';

export const ACTION_LABELS = ['Select client folder', 'Checking', 'Update', 'Running', 'Launch'];

export const path = (s) => s.execute('return location.pathname');

export const waitPath = (s, want, timeoutMs = 30000) =>
  waitFor(`the page to reach ${want}`, async () => (await path(s)) === want, { timeoutMs });

export const waitText = (s, text, timeoutMs = 30000) =>
  waitFor(`the text ${JSON.stringify(text)}`, async () => (await s.bodyText()).includes(text), { timeoutMs });

export async function fill(s, css, text) {
  const el = await waitFor(`the field ${css}`, () => s.find(css));
  await s.click(el);
  await s.type(el, text);
  return el;
}

// Sets a field's whole text at once, the way a paste does. WebKitWebDriver has crashed while typing key by
// key into a field whose every change the page answers (the settings' folder field), so such fields take this.
export async function paste(s, css, text) {
  await waitFor(`the field ${css}`, () => s.find(css));
  await s.execute(
    `const el = document.querySelector(arguments[0]);
     el.focus();
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, arguments[1]);
     el.dispatchEvent(new Event('input', { bubbles: true }));`,
    [css, text],
  );
}

export async function clickText(s, text, css) {
  const el = await waitFor(`a visible ${JSON.stringify(text)}`, () => s.findByText(text, css));
  await s.click(el);
}

// The action bar's one button: its label and whether it can be pressed.
export function actionButton(s) {
  return s.execute(
    `const labels = arguments[0];
     const b = [...document.querySelectorAll('button')].find((e) => labels.includes(e.textContent.trim()) && e.getClientRects().length);
     return b ? { label: b.textContent.trim(), disabled: b.disabled } : null;`,
    [ACTION_LABELS],
  );
}

// Records in the page every label that the action bar's button takes from now on.
export function recordActions(s) {
  return s.execute(
    `const labels = arguments[0];
     const seen = (window.__e2eActionLabels = []);
     const look = () => {
       const b = [...document.querySelectorAll('button')].find((e) => labels.includes(e.textContent.trim()));
       const label = b && b.textContent.trim();
       if (label && seen[seen.length - 1] !== label) seen.push(label);
     };
     new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true });
     look();`,
    [ACTION_LABELS],
  );
}

export const recordedActions = (s) => s.execute('return window.__e2eActionLabels');

// Samples the action bar until it shows `label`, collecting every label seen on the way.
export async function waitAction(s, label, seen = [], timeoutMs = 30000) {
  return waitFor(`the action bar to show "${label}" (seen: ${seen.join(', ')})`, async () => {
    const b = await actionButton(s);
    if (b && seen[seen.length - 1] !== b.label) seen.push(b.label);
    return b && b.label === label && b;
  }, { timeoutMs, everyMs: 50 });
}

export const tokens = (s) =>
  s.execute('return { access: localStorage.getItem("accounts:accessToken"), refresh: localStorage.getItem("accounts:refreshToken") }');

export const claims = (jwt) => JSON.parse(Buffer.from(jwt.split('.')[1], 'base64url').toString());

export async function signIn(s, email, password) {
  await waitPath(s, '/sign-in', 45000);
  await fill(s, '#email', email);
  await fill(s, '#password', password);
  await clickText(s, 'Sign in', 'button');
}

// The settings store's entries as the page sees them, through the shell bridge.
export const storeEntries = (s) =>
  s.executeAsync('return await window.__SKARVELION_SHELL__.invoke("plugin:store|entries", { path: ".settings.dat" });');
