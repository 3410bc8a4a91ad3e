// The settings binding: defaults, writes, the credential facility and the move of an earlier entry.
import { act, render, renderHook, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
vi.mock("@/shell", () => import("@/test/fakeShell"));
import { shellDouble } from "@/test/fakeShell";
import { SettingsKey, SettingsProvider, useGameCredentials, useSetting } from "./SettingsProvider";

type Probe = {
  values: Record<string, unknown>;
  setters: Record<string, (value: any) => Promise<void>>;
  credentials: ReturnType<typeof useGameCredentials> | null;
};

function renderSettings() {
  const probe: Probe = { values: {}, setters: {}, credentials: null };
  function Reader() {
    for (const key of Object.values(SettingsKey)) {
      // A fixed list of keys, so the hooks run in the same order on every render.
      const [value, set] = useSetting(key);
      probe.values[key] = value;
      probe.setters[key] = set;
    }
    probe.credentials = useGameCredentials();
    return <div data-testid="values">{JSON.stringify(probe.values)}</div>;
  }
  render(
    <SettingsProvider>
      <Reader />
    </SettingsProvider>,
  );
  return probe;
}

const storeOps = () => shellDouble.ops((op) => op.startsWith("store.") || op.startsWith("credentials."));
const loaded = () => waitFor(() => expect(shellDouble.ops()).toContain("credentials.read"));

// base64 of the JSON text with one byte per character, as earlier versions wrote it.
const legacy = (json: string) => btoa(json);

describe("SettingsProvider", () => {
  it("reads every key unset but autoLogin true on a first start, and the first change writes that one key", async () => {
    const probe = renderSettings();
    expect(probe.values).toEqual({
      installDir: undefined,
      autoLogin: true,
      skipIntroVids: undefined,
      enableFirstPersonKillcam: undefined,
      customLaunchArguments: undefined,
      gameCredentials: undefined,
    });
    await loaded();
    await act(() => probe.setters.installDir("C:/Vorlan"));
    expect(probe.values.installDir).toBe("C:/Vorlan");
    expect(shellDouble.calls.slice(-2)).toEqual([
      { op: "store.set", args: { path: ".settings.dat", key: "installDir", value: "C:/Vorlan" } },
      { op: "store.save", args: { path: ".settings.dat" } },
    ]);
    expect([...shellDouble.store]).toEqual([["installDir", "C:/Vorlan"]]);
  });

  it.each([
    ["false stays false", false, false],
    ["null reads as the default", null, true],
  ])("stored autoLogin %s", async (_name, stored, read) => {
    shellDouble.store.set("autoLogin", stored);
    shellDouble.store.set("skipIntroVids", false);
    const probe = renderSettings();
    await loaded();
    expect(probe.values.autoLogin).toBe(read);
    expect(probe.values.skipIntroVids).toBe(false);
  });

  it("keeps an emptied folder as an empty text", async () => {
    shellDouble.store.set("installDir", "C:/Vorlan");
    const probe = renderSettings();
    await waitFor(() => expect(probe.values.installDir).toBe("C:/Vorlan"));
    await act(() => probe.setters.installDir(""));
    expect(probe.values.installDir).toBe("");
    expect(shellDouble.store.get("installDir")).toBe("");
  });

  it("shows a change at once, before the store has answered, and fails the setter with the store", async () => {
    const probe = renderSettings();
    await loaded();
    shellDouble.handle("store.save", () => {
      throw "disk full";
    });
    let pending!: Promise<void>;
    act(() => {
      pending = probe.setters.customLaunchArguments("-windowed -fps 60");
    });
    expect(screen.getByTestId("values").textContent).toContain("-windowed -fps 60");
    await act(async () => {
      await expect(pending).rejects.toBe("disk full");
    });
    expect(probe.values.customLaunchArguments).toBe("-windowed -fps 60");
  });

  it("uses the defaults when the store cannot be read, and still reads the credentials", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    shellDouble.handle("store.entries", () => {
      throw "unreadable";
    });
    shellDouble.credentials = { login: "k@x.y", password: "pw" };
    const probe = renderSettings();
    await waitFor(() => expect(probe.credentials?.gameCredentials).toEqual({ login: "k@x.y", password: "pw" }));
    expect(probe.values.autoLogin).toBe(true);
  });

  it("loads the stored credentials when no earlier entry exists", async () => {
    shellDouble.credentials = { login: "k@x.y", password: "pw" };
    const probe = renderSettings();
    await waitFor(() => expect(probe.credentials?.gameCredentials).toEqual(shellDouble.credentials));
    expect(storeOps()).toEqual(["store.entries", "credentials.read"]);
  });

  it("logs a failed credential read and keeps none", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    shellDouble.handle("credentials.read", () => {
      throw "storage locked";
    });
    const probe = renderSettings();
    await waitFor(() => expect(error).toHaveBeenCalledWith("Error decoding game credentials:", "storage locked"));
    expect(probe.credentials?.gameCredentials).toBeNull();
  });

  it("moves a valid earlier gameCredentials entry into the credential storage and out of the file", async () => {
    shellDouble.store.set("installDir", "C:/Vorlan");
    shellDouble.store.set("gameCredentials", legacy('{"login":"k@x.y","password":"p\u00e4ss w"}'));
    const probe = renderSettings();
    await waitFor(() => expect(shellDouble.ops()).toContain("store.save"));
    expect(storeOps()).toEqual(["store.entries", "credentials.store", "store.delete", "store.save"]);
    expect(shellDouble.credentials).toEqual({ login: "k@x.y", password: "päss w" });
    expect(probe.credentials?.gameCredentials).toEqual({ login: "k@x.y", password: "päss w" });
    expect([...shellDouble.store.keys()]).toEqual(["installDir"]);
    expect(probe.values.gameCredentials).toBeUndefined();
    expect(probe.values.installDir).toBe("C:/Vorlan");
  });

  it.each([
    ["not base64", "%%%not-base64%%%"],
    ["base64 of text that is not JSON", legacy("login=k@x.y")],
    ["base64 of JSON that is not an object", legacy('"k@x.y"')],
    ["a value that is not a text", 12],
  ])("drops an earlier gameCredentials entry that is %s", async (_name, stored) => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    shellDouble.store.set("gameCredentials", stored);
    const probe = renderSettings();
    await waitFor(() => expect(shellDouble.ops()).toContain("store.save"));
    expect(error).toHaveBeenCalledWith("Error decoding game credentials:", expect.anything());
    expect(storeOps()).toEqual(["store.entries", "store.delete", "store.save"]);
    expect(shellDouble.store.has("gameCredentials")).toBe(false);
    expect(probe.credentials?.gameCredentials).toBeNull();
  });

  it("keeps moved credentials for this run when the storage refuses them, and still removes the entry", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    shellDouble.handle("credentials.store", () => {
      throw "storage locked";
    });
    shellDouble.store.set("gameCredentials", legacy('{"login":"a","password":"b"}'));
    const probe = renderSettings();
    await waitFor(() => expect(shellDouble.ops()).toContain("store.save"));
    expect(error).toHaveBeenCalledWith("Error encoding game credentials:", "storage locked");
    expect(probe.credentials?.gameCredentials).toEqual({ login: "a", password: "b" });
    expect(shellDouble.store.has("gameCredentials")).toBe(false);
  });

  it("stores new credentials only in the credential storage, unchanged, and keeps the old ones when that fails", async () => {
    const probe = renderSettings();
    await loaded();
    const credentials = { login: "k@x.y", password: "пароль ✓" };
    await act(() => probe.credentials!.setGameCredentials(credentials));
    expect(shellDouble.credentials).toEqual(credentials);
    expect(probe.credentials?.gameCredentials).toEqual(credentials);
    expect(shellDouble.store.size).toBe(0);

    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    shellDouble.handle("credentials.store", () => {
      throw "storage locked";
    });
    await act(() => probe.credentials!.setGameCredentials({ login: "n", password: "n" }));
    expect(error).toHaveBeenCalledWith("Error encoding game credentials:", "storage locked");
    expect(probe.credentials?.gameCredentials).toEqual(credentials);
  });

  it.each([
    ["useSetting", (): unknown => useSetting(SettingsKey.AUTO_LOGIN)],
    ["useGameCredentials", (): unknown => useGameCredentials()],
  ])("refuses %s outside the provider", (_name, hook) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => renderHook(hook)).toThrow("You should use this inside the SettingsProvider");
  });
});

