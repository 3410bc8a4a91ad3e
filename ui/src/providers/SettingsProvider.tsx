// The launcher's settings (store file ".settings.dat"), loaded once at start and written on every
// change, and the game credentials, which live only in the system's credential storage.
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useState,
  type Dispatch,
  type ReactNode,
  type SetStateAction,
} from "react";
import { readGameCredentials, settingsStore, storeGameCredentials, type GameCredentials } from "@/shell";

export type { GameCredentials };

export enum SettingsKey {
  INSTALL_DIR = "installDir",
  AUTO_LOGIN = "autoLogin",
  SKIP_INTROS = "skipIntroVids",
  ENABLE_FP_KILLCAM = "enableFirstPersonKillcam",
  CUSTOM_LAUNCH_ARGS = "customLaunchArguments",
  /** Only in store files of earlier versions; moved to the credential storage at start. */
  GAME_CREDENTIALS = "gameCredentials",
}

export interface SettingValues {
  [SettingsKey.INSTALL_DIR]: string;
  [SettingsKey.AUTO_LOGIN]: boolean;
  [SettingsKey.SKIP_INTROS]: boolean;
  [SettingsKey.ENABLE_FP_KILLCAM]: boolean;
  [SettingsKey.CUSTOM_LAUNCH_ARGS]: string;
  [SettingsKey.GAME_CREDENTIALS]: string;
}

/** The in-memory settings: key to JSON value, only the keys that have been set. */
export type Settings = Partial<Record<string, unknown>>;

export const SETTINGS_DEFAULTS: Partial<SettingValues> = {
  [SettingsKey.AUTO_LOGIN]: true,
};

export interface SettingsContextValue {
  state: Settings;
  setState: Dispatch<SetStateAction<Settings>>;
  gameCredentials: GameCredentials | null;
  setGameCredentials(value: GameCredentials): Promise<void>;
}

export const SettingsContext = createContext<SettingsContextValue | null>(null);

/** Reads an earlier `gameCredentials` entry: standard base64 of the JSON text, bytes as ISO 8859-1. */
export function decodeStoredCredentials(value: unknown): GameCredentials {
  if (typeof value !== "string") {
    throw new TypeError("The stored game credentials are not a text");
  }
  if (value.length % 4 !== 0 || !/^[A-Za-z0-9+/]*={0,2}$/.test(value)) {
    throw new SyntaxError("The stored game credentials are not valid base64");
  }
  // atob gives one character per byte, which is the ISO 8859-1 reading.
  const parsed: unknown = JSON.parse(atob(value));
  const record = parsed as Partial<GameCredentials> | null;
  if (
    record === null ||
    typeof record !== "object" ||
    Array.isArray(record) ||
    typeof record.login !== "string" ||
    typeof record.password !== "string"
  ) {
    throw new TypeError("The stored game credentials are not a login and a password");
  }
  return { login: record.login, password: record.password };
}

async function moveStoredCredentials(
  value: unknown,
  keep: (credentials: GameCredentials) => void,
): Promise<void> {
  let credentials: GameCredentials | null = null;
  try {
    credentials = decodeStoredCredentials(value);
  } catch (error) {
    console.error("Error decoding game credentials:", error);
  }
  if (credentials) {
    keep(credentials);
    try {
      await storeGameCredentials(credentials);
    } catch (error) {
      console.error("Error encoding game credentials:", error);
    }
  }
  // The entry goes from the file whether or not it could be read.
  try {
    await settingsStore.delete(SettingsKey.GAME_CREDENTIALS);
    await settingsStore.save();
  } catch (error) {
    console.error(error);
  }
}

export function SettingsProvider({ children }: { children?: ReactNode }) {
  const [state, setState] = useState<Settings>({});
  const [gameCredentials, setCredentialsState] = useState<GameCredentials | null>(null);

  useEffect(() => {
    let active = true;
    const keep = (credentials: GameCredentials | null) => {
      if (active) setCredentialsState(credentials);
    };
    (async () => {
      let loaded: Settings = {};
      try {
        const entries = await settingsStore.entries();
        loaded = Object.fromEntries(entries ?? []);
      } catch (error) {
        // The defaults apply for this run.
        console.error(error);
      }
      if (!active) return;
      if (Object.hasOwn(loaded, SettingsKey.GAME_CREDENTIALS)) {
        const { [SettingsKey.GAME_CREDENTIALS]: stored, ...rest } = loaded;
        setState(rest);
        await moveStoredCredentials(stored, keep);
        return;
      }
      setState(loaded);
      try {
        keep((await readGameCredentials()) ?? null);
      } catch (error) {
        console.error("Error decoding game credentials:", error);
      }
    })();
    return () => {
      active = false;
    };
  }, []);

  const setGameCredentials = useCallback(async (value: GameCredentials) => {
    try {
      await storeGameCredentials(value);
      setCredentialsState(value);
    } catch (error) {
      console.error("Error encoding game credentials:", error);
    }
  }, []);

  const value = useMemo<SettingsContextValue>(
    () => ({ state, setState, gameCredentials, setGameCredentials }),
    [state, gameCredentials, setGameCredentials],
  );
  return <SettingsContext.Provider value={value}>{children}</SettingsContext.Provider>;
}

function useSettingsContext(): SettingsContextValue {
  const context = useContext(SettingsContext);
  if (!context) {
    throw new Error("You should use this inside the SettingsProvider");
  }
  return context;
}

export type SettingSetter<K extends SettingsKey> = (value: SettingValues[K] | null) => Promise<void>;

/** The current value of one setting (absent or null reads as its default) and its setter. */
export function useSetting<K extends SettingsKey>(key: K): [SettingValues[K] | undefined, SettingSetter<K>] {
  const { state, setState } = useSettingsContext();
  const stored = state[key] as SettingValues[K] | null | undefined;
  const current = stored ?? SETTINGS_DEFAULTS[key];
  const setValue = useCallback<SettingSetter<K>>(
    async (value) => {
      setState((previous) => ({ ...previous, [key]: value }));
      await settingsStore.set(key, value);
      await settingsStore.save();
    },
    [key, setState],
  );
  return [current, setValue];
}

export function useGameCredentials(): {
  gameCredentials: GameCredentials | null;
  setGameCredentials(value: GameCredentials): Promise<void>;
} {
  const { gameCredentials, setGameCredentials } = useSettingsContext();
  return { gameCredentials, setGameCredentials };
}
