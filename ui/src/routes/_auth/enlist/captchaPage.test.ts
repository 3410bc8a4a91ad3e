// The captcha frame's own page (captcha.html): it draws the challenge and posts each token to the
// launcher's built-in origin, whatever its address names.
import { describe, expect, it, vi } from "vitest";
import html from "../../../../captcha.html?raw";

const source = new DOMParser().parseFromString(html, "text/html").querySelector("script:not([src])")!.textContent!;

// Runs the page's script against a stand-in provider that is ready at once; gives the options it drew with.
function runFramePage(search: string, embedded = true) {
  const doc = new DOMParser().parseFromString(html, "text/html");
  const render = vi.fn();
  const parent = { postMessage: vi.fn() };
  const frameWindow: Record<string, unknown> = { grecaptcha: { render } };
  frameWindow.parent = embedded ? parent : frameWindow;
  new Function("window", "location", "document", source)(frameWindow, { search }, doc);
  return { render, postMessage: parent.postMessage };
}

describe("captcha.html", () => {
  it("posts each token to the launcher's origin, not to one that its address names", () => {
    const { render, postMessage } = runFramePage("?sitekey=site-key&parent=https%3A%2F%2Fattacker.example");
    expect(render).toHaveBeenCalledTimes(1);
    const options = render.mock.calls[0][1];
    expect(options).toMatchObject({ sitekey: "site-key", theme: "dark", size: "normal" });
    options.callback("token-1");
    options.callback("token-2");
    expect(postMessage.mock.calls).toEqual([
      [{ kind: "captcha-token", token: "token-1" }, "skarvelion://localhost"],
      [{ kind: "captcha-token", token: "token-2" }, "skarvelion://localhost"],
    ]);
  });

  it("draws nothing when it is not in a frame", () => {
    expect(runFramePage("?sitekey=site-key", false).render).not.toHaveBeenCalled();
  });
});
