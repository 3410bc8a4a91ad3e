import { describe, expect, it } from "vitest";
import { buildLaunchArgs, type LaunchOptions } from "./launchArgs";

const KILLCAM = " -ini:VorlanCamera:VorlanGame.VorlanCameraMode_KillerCam.bForceFirstPerson=";
const creds = { login: "pilot@example.net", password: "s3cret-pass" };
const base: LaunchOptions = {
  autoLogin: false,
  skipIntroVids: undefined,
  enableFirstPersonKillcam: undefined,
  customLaunchArguments: undefined,
};

describe("buildLaunchArgs", () => {
  it.each<[string, Partial<LaunchOptions>, typeof creds | null, string]>([
    ["nothing set but the killcam token", {}, creds, KILLCAM + "false"],
    ["skip intros, killcam off (the documented example)", { skipIntroVids: true }, null, " -nostartupmovies" + KILLCAM + "false"],
    ["killcam on", { enableFirstPersonKillcam: true }, null, KILLCAM + "true"],
    ["killcam stored false", { enableFirstPersonKillcam: false }, null, KILLCAM + "false"],
    [
      "auto login with credentials comes first",
      { autoLogin: true, skipIntroVids: true },
      creds,
      " -login=pilot@example.net -password=s3cret-pass -nostartupmovies" + KILLCAM + "false",
    ],
    ["auto login without credentials leaves both login pieces out", { autoLogin: true }, null, KILLCAM + "false"],
    ["auto login off ignores credentials", { autoLogin: false }, creds, KILLCAM + "false"],
    ["custom arguments appended as stored", { customLaunchArguments: "-windowed  -fps=60 " }, null, KILLCAM + "false -windowed  -fps=60 "],
    ["empty custom arguments add nothing", { customLaunchArguments: "" }, null, KILLCAM + "false"],
    [
      "everything on",
      { autoLogin: true, skipIntroVids: true, enableFirstPersonKillcam: true, customLaunchArguments: "-log" },
      creds,
      " -login=pilot@example.net -password=s3cret-pass -nostartupmovies" + KILLCAM + "true -log",
    ],
  ])("%s", (_name, options, credentials, expected) => {
    const args = buildLaunchArgs({ ...base, ...options }, credentials);
    expect(args).toBe(expected);
    expect(args).not.toContain("undefined");
  });

  it("custom arguments of two words become two game arguments after splitting", () => {
    const args = buildLaunchArgs({ ...base, customLaunchArguments: "-windowed -novsync" }, null);
    const pieces = args.split(/\s+/).filter(Boolean);
    expect(pieces.slice(-2)).toEqual(["-windowed", "-novsync"]);
    expect(pieces).toHaveLength(3);
  });
});
