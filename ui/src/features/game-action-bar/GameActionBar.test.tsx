import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SettingsProvider } from "@/providers/SettingsProvider";
import { shellDouble } from "@/test/fakeShell";
import { GameActionBar } from "./GameActionBar";

vi.mock("@/shell", () => import("@/test/fakeShell"));

// No pause between keystrokes: MUI fields under jsdom are slow enough already.
const user = userEvent.setup({ delay: null });

const FOLDER = "C:/Games/Vorlan";
const UPDATE = { url: "https://cdn.example.net/patch-1.2.4.zip", version: "1.2.4" };

// The update check goes through the web view's own fetch; answers are queued per test.
let checkAnswer: () => Promise<unknown>;
const fetchMock = vi.fn(async (_url: string) => ({ json: () => checkAnswer() }));

function deferred<T = unknown>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function renderBar() {
  const client = new QueryClient();
  return render(
    <QueryClientProvider client={client}>
      <SettingsProvider>
        <GameActionBar />
      </SettingsProvider>
    </QueryClientProvider>,
  );
}

function checkedUrls(): string[] {
  return fetchMock.mock.calls.map(([url]) => String(url));
}

function expectBar(label: string, percent: string, disabled = false) {
  const button = screen.getByRole("button", { name: label });
  if (disabled) expect(button).toBeDisabled();
  else expect(button).toBeEnabled();
  expect(screen.getByText(percent)).toBeInTheDocument();
}

beforeEach(() => {
  fetchMock.mockClear();
  vi.stubGlobal("fetch", fetchMock);
  checkAnswer = async () => ({});
  shellDouble.handle("get_skarvelion_version", () => "1.2.3");
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe("GameActionBar button table", () => {
  it.each<[string, () => void, string, string, boolean]>([
    ["no folder", () => undefined, "Select client folder", "0%", false],
    [
      "check still running",
      () => {
        shellDouble.store.set("installDir", FOLDER);
        checkAnswer = () => new Promise(() => undefined);
      },
      "Checking",
      "0%",
      true,
    ],
    [
      "update offered",
      () => {
        shellDouble.store.set("installDir", FOLDER);
        checkAnswer = async () => UPDATE;
      },
      "Update",
      "0%",
      false,
    ],
    ["nothing to install", () => shellDouble.store.set("installDir", FOLDER), "Launch", "100%", false],
  ])("%s", async (_name, setup, label, percent, disabled) => {
    setup();
    renderBar();
    await waitFor(() => expectBar(label, percent, disabled));
  });

  it("shows Running while the game runs and Launch once it has exited", async () => {
    shellDouble.store.set("installDir", FOLDER);
    renderBar();
    await screen.findByRole("button", { name: "Launch" });
    await waitFor(() => expect(shellDouble.listenerCount("game_status")).toBe(1));
    act(() => shellDouble.sendEvent("game_status", true));
    expectBar("Running", "100%", true);
    act(() => shellDouble.sendEvent("game_status", false));
    expectBar("Launch", "100%");
  });

  it("keeps Update before Running when an update is found while the game runs", async () => {
    shellDouble.store.set("installDir", FOLDER);
    checkAnswer = async () => UPDATE;
    renderBar();
    await waitFor(() => expect(shellDouble.listenerCount("game_status")).toBe(1));
    act(() => shellDouble.sendEvent("game_status", true));
    await waitFor(() => expectBar("Update", "0%"));
  });

  it("releases the game_status listener when the bar goes", async () => {
    const view = renderBar();
    await waitFor(() => expect(shellDouble.listenerCount("game_status")).toBe(1));
    view.unmount();
    expect(shellDouble.listenerCount("game_status")).toBe(0);
  });
});

describe("version read and update check", () => {
  it("reads 'null' as 0.0.0 and asks for that version", async () => {
    shellDouble.store.set("installDir", FOLDER);
    shellDouble.handle("get_skarvelion_version", () => "null");
    renderBar();
    await screen.findByRole("button", { name: "Launch" });
    expect(shellDouble.callsOf("get_skarvelion_version")).toEqual([{ installDir: FOLDER }]);
    expect(checkedUrls()).toHaveLength(1);
    expect(checkedUrls()[0]).toMatch(/\/game-update\/0\.0\.0$/);
  });

  it("counts an empty version file like a missing one, so the update is offered", async () => {
    shellDouble.store.set("installDir", FOLDER);
    shellDouble.handle("get_skarvelion_version", () => "");
    checkAnswer = async () => UPDATE;
    renderBar();
    await screen.findByRole("button", { name: "Update" });
    expect(checkedUrls()[0]).toMatch(/\/game-update\/0\.0\.0$/);
  });

  it("says when the version cannot be read and reads it again on Retry", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    shellDouble.store.set("installDir", FOLDER);
    shellDouble.handle("get_skarvelion_version", () => {
      throw "An error occured while reading";
    });
    renderBar();
    await user.click(await screen.findByRole("button", { name: "Retry" }));
    expect(screen.getByRole("status")).toHaveTextContent("The installed game version could not be read");
    expect(checkedUrls()).toEqual([]);
    await waitFor(() => expect(shellDouble.callsOf("get_skarvelion_version")).toHaveLength(2));
    shellDouble.handle("get_skarvelion_version", () => "1.2.3");
    await user.click(await screen.findByRole("button", { name: "Retry" }));
    await screen.findByRole("button", { name: "Launch" });
    expect(screen.queryByRole("status")).not.toBeInTheDocument();
    expect(checkedUrls()).toHaveLength(1);
    expect(checkedUrls()[0]).toMatch(/\/game-update\/1\.2\.3$/);
  });

  it("choosing a folder stores it, reads its version and shows Checking until the check ends", async () => {
    const check = deferred();
    checkAnswer = () => check.promise;
    shellDouble.handle("openDialog", () => FOLDER);
    const log = vi.spyOn(console, "log").mockImplementation(() => undefined);
    renderBar();
    await user.click(await screen.findByRole("button", { name: "Select client folder" }));
    expect(shellDouble.callsOf("openDialog")).toEqual([
      { directory: true, multiple: false, title: "Select Vorlan Client directory" },
    ]);
    await waitFor(() => expectBar("Checking", "0%", true));
    expect(shellDouble.store.get("installDir")).toBe(FOLDER);
    expect(log).toHaveBeenCalledWith("Installing to " + FOLDER);
    await waitFor(() => expect(shellDouble.callsOf("get_skarvelion_version")).toEqual([{ installDir: FOLDER }]));
    await waitFor(() => expect(checkedUrls()).toHaveLength(1));
    expect(checkedUrls()[0]).toMatch(/\/game-update\/1\.2\.3$/);
    check.resolve({});
    await screen.findByRole("button", { name: "Launch" });
  });

  it.each([
    ["a cancelled dialog", null],
    ["several folders", ["C:/A", "C:/B"]],
  ])("stores nothing and writes nothing after %s", async (_name, answer) => {
    shellDouble.handle("openDialog", () => answer);
    const log = vi.spyOn(console, "log").mockImplementation(() => undefined);
    renderBar();
    await user.click(await screen.findByRole("button", { name: "Select client folder" }));
    await waitFor(() => expect(shellDouble.callsOf("openDialog")).toHaveLength(1));
    expect(shellDouble.ops((op) => op.startsWith("store.set"))).toEqual([]);
    expect(log).not.toHaveBeenCalled();
    expect(screen.getByRole("button", { name: "Select client folder" })).toBeEnabled();
  });

  it("shows Launch after about 7 s of Checking when every try of the check fails", async () => {
    vi.useFakeTimers();
    shellDouble.store.set("installDir", FOLDER);
    checkAnswer = async () => {
      throw new SyntaxError("Unexpected token '<'");
    };
    renderBar();
    // First try at once, then retries after 1 s, 2 s and 4 s.
    await act(() => vi.advanceTimersByTimeAsync(50));
    expect(screen.getByRole("button", { name: "Checking" })).toBeDisabled();
    await act(() => vi.advanceTimersByTimeAsync(6800));
    expect(screen.getByRole("button", { name: "Checking" })).toBeDisabled();
    expect(fetchMock).toHaveBeenCalledTimes(3);
    await act(() => vi.advanceTimersByTimeAsync(300));
    expect(fetchMock).toHaveBeenCalledTimes(4);
    expect(screen.getByRole("button", { name: "Launch" })).toBeEnabled();
    expect(screen.getByText("100%")).toBeInTheDocument();
  });

  it("checks again when the page turns visible again", async () => {
    shellDouble.store.set("installDir", FOLDER);
    renderBar();
    await screen.findByRole("button", { name: "Launch" });
    expect(fetchMock).toHaveBeenCalledTimes(1);
    const visibility = vi.spyOn(document, "visibilityState", "get");
    visibility.mockReturnValue("hidden");
    act(() => void window.dispatchEvent(new Event("visibilitychange")));
    visibility.mockReturnValue("visible");
    act(() => void window.dispatchEvent(new Event("visibilitychange")));
    await waitFor(() => expect(fetchMock).toHaveBeenCalledTimes(2));
  });
});

describe("patch", () => {
  beforeEach(() => {
    shellDouble.store.set("installDir", FOLDER);
    checkAnswer = async () => UPDATE;
  });

  it("sends one patch command for two quick presses and then offers Launch without a new read or check", async () => {
    const patch = deferred();
    shellDouble.handle("download_and_apply_patch", () => patch.promise);
    renderBar();
    const button = await screen.findByRole("button", { name: "Update" });
    const reads = shellDouble.callsOf("get_skarvelion_version").length;
    const checks = fetchMock.mock.calls.length;
    button.click();
    button.click();
    await waitFor(() => expect(button).toBeDisabled());
    expect(shellDouble.callsOf("download_and_apply_patch")).toEqual([{ url: UPDATE.url, clientDir: FOLDER }]);
    patch.resolve(null);
    await waitFor(() => expectBar("Launch", "100%"));
    expect(shellDouble.callsOf("get_skarvelion_version")).toHaveLength(reads);
    expect(fetchMock).toHaveBeenCalledTimes(checks);
  });

  it("offers Update again after a failed patch, with only a console line", async () => {
    shellDouble.handle("download_and_apply_patch", () => {
      throw "Failed to download patch";
    });
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    renderBar();
    await user.click(await screen.findByRole("button", { name: "Update" }));
    await waitFor(() => expect(error).toHaveBeenCalledWith("Failed to download patch"));
    expectBar("Update", "0%");
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Update" }));
    await waitFor(() => expect(shellDouble.callsOf("download_and_apply_patch")).toHaveLength(2));
  });
});

describe("launch", () => {
  it("launches with the folder and the argument string from the settings and credentials", async () => {
    shellDouble.store.set("installDir", FOLDER);
    shellDouble.store.set("skipIntroVids", true);
    shellDouble.store.set("customLaunchArguments", "-windowed -novsync");
    shellDouble.credentials = { login: "pilot@example.net", password: "pw with blank" };
    shellDouble.handle("launch_game", () => null);
    renderBar();
    await user.click(await screen.findByRole("button", { name: "Launch" }));
    await waitFor(() => expect(shellDouble.callsOf("launch_game")).toHaveLength(1));
    expect(shellDouble.callsOf("launch_game")[0]).toEqual({
      installDir: FOLDER,
      args:
        " -login=pilot@example.net -password=pw with blank -nostartupmovies" +
        " -ini:VorlanCamera:VorlanGame.VorlanCameraMode_KillerCam.bForceFirstPerson=false -windowed -novsync",
    });
  });

  it("writes a failed launch to the console only", async () => {
    shellDouble.store.set("installDir", FOLDER);
    shellDouble.handle("launch_game", () => {
      throw "Game is already running";
    });
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    renderBar();
    await user.click(await screen.findByRole("button", { name: "Launch" }));
    await waitFor(() => expect(error).toHaveBeenCalledWith("Game is already running"));
    expectBar("Launch", "100%");
  });
});
