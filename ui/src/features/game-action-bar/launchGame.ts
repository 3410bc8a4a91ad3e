// Starts the game with the argument string built from the settings.
import { invoke } from "@/shell";
import { buildLaunchArgs, type LaunchCredentials, type LaunchOptions } from "./launchArgs";
import { hasInstallDir } from "./buttonState";

export async function launchGame(
  installDir: unknown,
  options: LaunchOptions,
  credentials: LaunchCredentials | null | undefined,
): Promise<void> {
  if (!hasInstallDir(installDir)) {
    throw new Error("Install dir is needed before launching");
  }
  await invoke("launch_game", { installDir, args: buildLaunchArgs(options, credentials) });
}
