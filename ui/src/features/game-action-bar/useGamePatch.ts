// The update check for the installed version and the patch run, one patch at a time.
import { useCallback, useRef, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { getGameUpdate, type GameUpdate } from "@/api";
import { invoke } from "@/shell";
import { SettingsKey, useSetting } from "@/providers/SettingsProvider";
import { useGameVersion } from "./useGameVersion";

export interface PatchStatus {
  progress: 0 | 100;
  ready: boolean;
  error: boolean;
}

export const INITIAL_PATCH_STATUS: PatchStatus = { progress: 0, ready: false, error: false };

export interface GamePatch {
  /** The check finished (answer or final failure) at least once for the current version. */
  ready: boolean;
  canUpdate: boolean;
  patch: GameUpdate | null | undefined;
  installUpdate(): Promise<void>;
  status: PatchStatus;
  patchRunning: boolean;
  /** The installed version could not be read; `retryVersionRead` reads it again. */
  versionUnreadable: boolean;
  retryVersionRead(): void;
}

function offersVersion(answer: unknown): boolean {
  return typeof answer === "object" && answer !== null && Boolean((answer as GameUpdate).version);
}

export function useGamePatch(): GamePatch {
  const { version, unreadable, retry } = useGameVersion();
  const [installDir] = useSetting(SettingsKey.INSTALL_DIR);
  const query = useQuery({
    queryKey: ["checkGamePatch", version],
    queryFn: () => getGameUpdate(version),
    enabled: typeof version === "string" && version !== "",
  });
  const [status, setStatus] = useState<PatchStatus>(INITIAL_PATCH_STATUS);
  const [patchRunning, setPatchRunning] = useState(false);
  // The ref, not the state, guards against a second press before the next render.
  const running = useRef(false);
  const patch = query.data;

  const installUpdate = useCallback(async () => {
    if (!patch || running.current) return;
    running.current = true;
    setPatchRunning(true);
    try {
      await invoke("download_and_apply_patch", { url: patch.url, clientDir: installDir });
      setStatus({ progress: 100, ready: true, error: false });
    } catch (error) {
      console.error(error);
      setStatus({ progress: 0, ready: false, error: true });
    } finally {
      running.current = false;
      setPatchRunning(false);
    }
  }, [patch, installDir]);

  return {
    ready: query.isFetched,
    canUpdate: offersVersion(patch),
    patch,
    installUpdate,
    status,
    patchRunning,
    versionUnreadable: unreadable,
    retryVersionRead: retry,
  };
}
