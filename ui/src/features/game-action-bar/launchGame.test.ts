import { beforeEach, describe, expect, it, vi } from "vitest";
import { shellDouble } from "@/test/fakeShell";
import { launchGame } from "./launchGame";
import { pickInstallDir } from "./pickInstallDir";

vi.mock("@/shell", () => import("@/test/fakeShell"));

const options = { autoLogin: true, skipIntroVids: false, enableFirstPersonKillcam: false, customLaunchArguments: undefined };

describe("launchGame", () => {
  it.each([undefined, ""])("refuses a launch without a folder (%j)", async (installDir) => {
    await expect(launchGame(installDir, options, null)).rejects.toThrow("Install dir is needed before launching");
    expect(shellDouble.callsOf("launch_game")).toEqual([]);
  });
});

describe("pickInstallDir", () => {
  beforeEach(() => shellDouble.reset());

  it.each<[string, unknown, string]>([
    ["several folders", ["C:/A", "C:/B"], "Cannot select multiple directories"],
    ["a cancelled dialog", null, "You need to select an install directory to install the game"],
  ])("fails for %s", async (_name, answer, message) => {
    shellDouble.handle("openDialog", () => answer);
    await expect(pickInstallDir()).rejects.toThrow(message);
  });

  it("gives the one chosen folder", async () => {
    shellDouble.handle("openDialog", () => "D:/Vorlan");
    await expect(pickInstallDir()).resolves.toBe("D:/Vorlan");
  });
});
