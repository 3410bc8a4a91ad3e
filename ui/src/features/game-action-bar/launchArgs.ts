// Builds the game's command line from the launch settings and the stored game credentials.
// The native side splits it at white space, so every piece starts with one blank and nothing is quoted.

export interface LaunchOptions {
  autoLogin: unknown;
  skipIntroVids: unknown;
  enableFirstPersonKillcam: unknown;
  customLaunchArguments: unknown;
}

export interface LaunchCredentials {
  login: string;
  password: string;
}

export const KILLCAM_ARG_PREFIX = " -ini:VorlanCamera:VorlanGame.VorlanCameraMode_KillerCam.bForceFirstPerson=";

export function buildLaunchArgs(options: LaunchOptions, credentials: LaunchCredentials | null | undefined): string {
  let args = "";
  // Without stored credentials the login pieces are left out: the game would otherwise get "undefined" for both.
  if (options.autoLogin === true && credentials) {
    args += " -login=" + credentials.login + " -password=" + credentials.password;
  }
  if (options.skipIntroVids === true) {
    args += " -nostartupmovies";
  }
  args += KILLCAM_ARG_PREFIX + (options.enableFirstPersonKillcam === true ? "true" : "false");
  if (typeof options.customLaunchArguments === "string" && options.customLaunchArguments !== "") {
    args += " " + options.customLaunchArguments;
  }
  return args;
}
