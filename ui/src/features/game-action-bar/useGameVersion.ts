// The installed game version of the chosen folder, read through the shell, with a retry when the read
// fails.
import { useCallback, useEffect, useState } from "react";
import { invoke } from "@/shell";
import { SettingsKey, useSetting } from "@/providers/SettingsProvider";
import { hasInstallDir } from "./buttonState";

/** The answer for a folder without a version file. */
const NO_VERSION_FILE = "null";

export interface GameVersion {
  /** Absent while no folder is chosen and until the first answer for the current folder. */
  version: string | undefined;
  /** The last read for the current folder failed. */
  unreadable: boolean;
  /** Reads the version again. */
  retry(): void;
}

export function useGameVersion(): GameVersion {
  const [installDir] = useSetting(SettingsKey.INSTALL_DIR);
  const [read, setRead] = useState<{ version?: string; unreadable: boolean }>({ unreadable: false });
  const [attempt, setAttempt] = useState(0);

  useEffect(() => {
    // Absent until the first answer for this folder, so an earlier folder's version never stands for it.
    setRead({ unreadable: false });
    if (!hasInstallDir(installDir)) return;
    let current = true;
    invoke<string>("get_skarvelion_version", { installDir }).then(
      (answer) => {
        // An empty version file counts like a missing one, so the update is offered.
        if (current) setRead({ version: answer === NO_VERSION_FILE || answer === "" ? "0.0.0" : answer, unreadable: false });
      },
      (error) => {
        console.error(error);
        if (current) setRead({ unreadable: true });
      },
    );
    return () => {
      current = false;
    };
  }, [installDir, attempt]);

  const retry = useCallback(() => setAttempt((n) => n + 1), []);
  return { version: read.version, unreadable: read.unreadable, retry };
}
