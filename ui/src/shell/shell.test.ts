// The typed wrappers over the injected bridge: wire names, arguments and the one HTTP client.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as shell from "./index";

function installBridge() {
  const bridge = {
    invoke: vi.fn(async (_cmd: string, _args?: unknown): Promise<unknown> => null),
    bridge: vi.fn(async (_group: string, _op: string, _args?: unknown): Promise<unknown> => null),
    listen: vi.fn(async () => () => {}),
    emit: vi.fn(async () => {}),
  };
  window.__SKARVELION_SHELL__ = bridge;
  return bridge;
}

describe("shell module", () => {
  let bridge: ReturnType<typeof installBridge>;
  beforeEach(() => {
    bridge = installBridge();
  });
  afterEach(() => {
    delete window.__SKARVELION_SHELL__;
  });

  it("rejects every call when the page runs outside the launcher", async () => {
    delete window.__SKARVELION_SHELL__;
    await expect(shell.invoke("is_game_running")).rejects.toThrow("The launcher shell is not available");
  });

  it("sends the store commands with the settings file path", async () => {
    bridge.invoke.mockResolvedValueOnce([["autoLogin", false]]);
    expect(await shell.settingsStore.entries()).toEqual([["autoLogin", false]]);
    await shell.settingsStore.set("installDir", "C:/Games");
    await shell.settingsStore.save();
    await shell.settingsStore.delete("gameCredentials");
    expect(bridge.invoke.mock.calls).toEqual([
      ["plugin:store|entries", { path: ".settings.dat" }],
      ["plugin:store|set", { path: ".settings.dat", key: "installDir", value: "C:/Games" }],
      ["plugin:store|save", { path: ".settings.dat" }],
      ["plugin:store|delete", { path: ".settings.dat", key: "gameCredentials" }],
    ]);
  });

  it("reaches the credential facility and reads a missing entry as null", async () => {
    await shell.storeGameCredentials({ login: "a@b.c", password: "pw" });
    bridge.invoke.mockResolvedValueOnce(null);
    expect(await shell.readGameCredentials()).toBeNull();
    await shell.removeGameCredentials();
    expect(bridge.invoke.mock.calls.map((c) => c[0])).toEqual([
      "plugin:credentials|store_game_credentials",
      "plugin:credentials|read_game_credentials",
      "plugin:credentials|remove_game_credentials",
    ]);
    expect(bridge.invoke.mock.calls[0][1]).toEqual({ credentials: { login: "a@b.c", password: "pw" } });
  });

  it("creates one native HTTP client, and again only after a failed creation", async () => {
    bridge.bridge.mockImplementation(async (_group: string, op: string) => {
      if (op === "createClient") return 7;
      return { url: "u", status: 200, ok: true, headers: {}, rawHeaders: {}, data: {} };
    });
    // The module keeps its client for the run; start from a failed creation to see both paths.
    bridge.bridge.mockRejectedValueOnce("no client");
    await expect(shell.httpFetch("https://x/a")).rejects.toBe("no client");
    await shell.httpFetch("https://x/a", { method: "POST", body: { type: "Json", payload: { a: 1 } } });
    await shell.httpFetch("https://x/b");
    const ops = bridge.bridge.mock.calls.map((c) => c[1]);
    expect(ops).toEqual(["createClient", "createClient", "fetch", "fetch"]);
    expect(bridge.bridge.mock.calls[2][2]).toEqual({
      client: 7,
      url: "https://x/a",
      method: "POST",
      headers: {},
      body: { type: "Json", payload: { a: 1 } },
    });
    expect(bridge.bridge.mock.calls[3][2]).toMatchObject({ client: 7, method: "GET", body: null });
  });

  it("opens a folder dialog and closes the window through the bridge groups", async () => {
    bridge.bridge.mockResolvedValueOnce("C:/Vorlan");
    expect(await shell.openDialog({ directory: true, title: "Pick" })).toBe("C:/Vorlan");
    await shell.closeWindow();
    expect(bridge.bridge.mock.calls).toEqual([
      ["dialog", "open", { directory: true, multiple: false, title: "Pick" }],
      ["window", "close", {}],
    ]);
  });
});

describe("shell test double", () => {
  it("offers the same functions as the shell module, so tests cannot drift from it", async () => {
    const fake = await import("@/test/fakeShell");
    const own = new Set(["shellDouble", "httpAnswer"]);
    const fakeNames = Object.keys(fake).filter((name) => !own.has(name)).sort();
    expect(fakeNames).toEqual(Object.keys(shell).sort());
    expect(Object.keys(fake.settingsStore).sort()).toEqual(Object.keys(shell.settingsStore).sort());
  });
});
