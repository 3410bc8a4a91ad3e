// Decides which button the game action bar shows and the value of its progress bar.
// The rows are tested in order; the first that matches wins.

export type ActionButtonKind = "selectFolder" | "versionUnreadable" | "checking" | "update" | "running" | "launch";

export interface ActionBarInputs {
  installDir: unknown;
  /** The installed version of the chosen folder could not be read. */
  versionUnreadable?: boolean;
  /** The update check finished at least once for the current version. */
  ready: boolean;
  /** The check's answer names a version to install. */
  canUpdate: boolean;
  /** A patch was applied by this bar. */
  patched: boolean;
  gameRunning: boolean;
}

export interface ActionButtonChoice {
  kind: ActionButtonKind;
  progress: number;
}

export function hasInstallDir(installDir: unknown): installDir is string {
  return typeof installDir === "string" && installDir !== "";
}

export function chooseActionButton(inputs: ActionBarInputs): ActionButtonChoice {
  if (!hasInstallDir(inputs.installDir)) return { kind: "selectFolder", progress: 0 };
  // Without a version there is no check to wait for; the bar says so and offers a retry instead.
  if (inputs.versionUnreadable) return { kind: "versionUnreadable", progress: 0 };
  if (!inputs.ready) return { kind: "checking", progress: 0 };
  // An update found while the game runs still shows "Update".
  if (inputs.canUpdate && !inputs.patched) return { kind: "update", progress: 0 };
  if (inputs.gameRunning) return { kind: "running", progress: 100 };
  return { kind: "launch", progress: 100 };
}
