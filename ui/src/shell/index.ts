// The page's only way to reach the desktop shell: typed wrappers over the bridge object that the
// shell injects at document start. Everything else in the page imports from here, so tests replace
// this one module (see src/test/fakeShell.ts).

export type ShellEvent<T = unknown> = { event: string; payload: T };
export type UnlistenFn = () => void;

interface ShellBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  bridge(group: string, op: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: ShellEvent) => void): Promise<UnlistenFn>;
  emit(event: string, payload?: unknown): Promise<void>;
}

declare global {
  interface Window {
    __SKARVELION_SHELL__?: ShellBridge;
  }
}

function shell(): ShellBridge {
  const bridge = window.__SKARVELION_SHELL__;
  if (!bridge) {
    throw new Error("The launcher shell is not available");
  }
  return bridge;
}

// Async wrappers so that a missing bridge surfaces as a rejected promise, like any other failure.

/** Runs a command or a plugin command ("plugin:<plugin>|<op>"); rejects with the shell's text. */
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return (await shell().invoke(cmd, args)) as T;
}

export async function listen<T = unknown>(
  event: string,
  handler: (event: ShellEvent<T>) => void,
): Promise<UnlistenFn> {
  return shell().listen(event, handler as (event: ShellEvent) => void);
}

export async function emit(event: string, payload?: unknown): Promise<void> {
  await shell().emit(event, payload);
}

// ---- dialog ----

export interface OpenDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
}

/** The shell's open dialog: one path, a list of paths, or null when cancelled. */
export async function openDialog(options: OpenDialogOptions): Promise<string | string[] | null> {
  const answer = await shell().bridge("dialog", "open", {
    directory: options.directory ?? false,
    multiple: options.multiple ?? false,
    title: options.title,
  });
  return (answer ?? null) as string | string[] | null;
}

// ---- window ----

/** Closes the calling window; with the launcher's single window this ends the program. */
export async function closeWindow(): Promise<void> {
  await shell().bridge("window", "close", {});
}

// ---- HTTP through the native client ----

export type HttpBody = { type: "Json"; payload: unknown } | { type: "Text"; payload: string };

export interface HttpRequest {
  method?: string;
  headers?: Record<string, string>;
  body?: HttpBody | null;
}

export interface HttpResponse<T = unknown> {
  url: string;
  status: number;
  ok: boolean;
  headers: Record<string, string>;
  rawHeaders: Record<string, string[]>;
  data: T;
}

// One native client for the whole run, created on the first request.
let httpClient: Promise<number> | null = null;

function nativeClient(): Promise<number> {
  if (!httpClient) {
    httpClient = shell()
      .bridge("http", "createClient", {})
      .then((id) => id as number);
    // A failed creation is not kept: the next request tries again.
    httpClient.catch(() => {
      httpClient = null;
    });
  }
  return httpClient;
}

/** Sends a request through the shell's HTTP client; rejects with the shell's plain error text. */
export async function httpFetch<T = unknown>(url: string, request: HttpRequest = {}): Promise<HttpResponse<T>> {
  const client = await nativeClient();
  const answer = await shell().bridge("http", "fetch", {
    client,
    url,
    method: request.method ?? "GET",
    headers: request.headers ?? {},
    body: request.body ?? null,
  });
  return answer as HttpResponse<T>;
}

// ---- settings store (plugin "store") ----

export const SETTINGS_STORE_PATH = ".settings.dat";

export const settingsStore = {
  entries(): Promise<[string, unknown][]> {
    return invoke<[string, unknown][]>("plugin:store|entries", { path: SETTINGS_STORE_PATH });
  },
  async set(key: string, value: unknown): Promise<void> {
    await invoke("plugin:store|set", { path: SETTINGS_STORE_PATH, key, value });
  },
  async save(): Promise<void> {
    await invoke("plugin:store|save", { path: SETTINGS_STORE_PATH });
  },
  delete(key: string): Promise<boolean> {
    return invoke<boolean>("plugin:store|delete", { path: SETTINGS_STORE_PATH, key });
  },
};

// ---- game credentials (plugin "credentials", the system's protected storage) ----

export interface GameCredentials {
  login: string;
  password: string;
}

export async function storeGameCredentials(credentials: GameCredentials): Promise<void> {
  await invoke("plugin:credentials|store_game_credentials", { credentials });
}

export async function readGameCredentials(): Promise<GameCredentials | null> {
  return (await invoke<GameCredentials | null>("plugin:credentials|read_game_credentials")) ?? null;
}

export async function removeGameCredentials(): Promise<void> {
  await invoke("plugin:credentials|remove_game_credentials");
}
