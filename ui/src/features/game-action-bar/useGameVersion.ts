// The installed game version of the chosen folder, read through the shell.
import { useEffect, useState } from "react";
import { invoke } from "@/shell";
import { SettingsKey, useSetting } from "@/providers/SettingsProvider";
import { hasInstallDir } from "./buttonState";

/** The answer for a folder without a version file. */
const NO_VERSION_FILE = "null";

export function useGameVersion(): string | undefined {
  const [installDir] = useSetting(SettingsKey.INSTALL_DIR);
  const [version, setVersion] = useState<string | undefined>(undefined);

  useEffect(() => {
    // Absent until the first answer for this folder, so an earlier folder's version never stands for it.
    setVersion(undefined);
    if (!hasInstallDir(installDir)) return;
    let current = true;
    invoke<string>("get_skarvelion_version", { installDir }).then(
      (answer) => {
        if (current) setVersion(answer === NO_VERSION_FILE ? "0.0.0" : answer);
      },
      () => {
        // A failed read leaves the version absent; the bar keeps showing "Checking".
      },
    );
    return () => {
      current = false;
    };
  }, [installDir]);

  return version;
}
