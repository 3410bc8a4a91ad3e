// Test double of the shell module (src/shell). Use it in a test file with
//   vi.mock("@/shell", () => import("@/test/fakeShell"));
//   import { shellDouble } from "@/test/fakeShell";
// Every call is recorded in shellDouble.calls as {op, args}; answers come from handlers that a test
// can replace with shellDouble.handle(op, fn). op is the command name for invoke ("launch_game",
// "plugin:..." ), else one of: listen, emit, openDialog, closeWindow, httpFetch, store.entries,
// store.set, store.save, store.delete, credentials.store, credentials.read, credentials.remove.
// A handler that throws (or rejects) makes the call reject with that value.
import type {
  GameCredentials,
  HttpRequest,
  HttpResponse,
  OpenDialogOptions,
  ShellEvent,
  UnlistenFn,
} from "@/shell";

export type { GameCredentials, HttpRequest, HttpResponse, OpenDialogOptions, ShellEvent, UnlistenFn };

type Handler = (args: any) => unknown;

export interface RecordedCall {
  op: string;
  args: any;
}

function makeDouble() {
  const listeners = new Map<string, Set<(event: ShellEvent) => void>>();
  const double = {
    calls: [] as RecordedCall[],
    handlers: new Map<string, Handler>(),
    /** Content of the fake ".settings.dat" store, in insertion order. */
    store: new Map<string, unknown>(),
    /** What the fake credential storage holds. */
    credentials: null as GameCredentials | null,
    windowClosed: false,

    handle(op: string, fn: Handler) {
      double.handlers.set(op, fn);
    },
    /** Calls of one op, in order. */
    callsOf(op: string): any[] {
      return double.calls.filter((c) => c.op === op).map((c) => c.args);
    },
    /** Names of the ops called, in order (optionally only those matching a filter). */
    ops(filter?: (op: string) => boolean): string[] {
      return double.calls.map((c) => c.op).filter((op) => (filter ? filter(op) : true));
    },
    /** Delivers an event from the native side to the page's listeners. */
    sendEvent(event: string, payload: unknown = null) {
      for (const handler of [...(listeners.get(event) ?? [])]) handler({ event, payload });
    },
    listenerCount(event: string): number {
      return listeners.get(event)?.size ?? 0;
    },
    reset() {
      double.calls.length = 0;
      double.handlers.clear();
      double.store.clear();
      double.credentials = null;
      double.windowClosed = false;
      listeners.clear();
    },
    _listeners: listeners,
  };
  return double;
}

export const shellDouble = makeDouble();

const defaults: Record<string, Handler> = {
  listen: ({ event, handler }) => {
    const set = shellDouble._listeners.get(event) ?? new Set();
    set.add(handler);
    shellDouble._listeners.set(event, set);
    return () => set.delete(handler);
  },
  emit: ({ event, payload }) => {
    // The real bridge also hands page-emitted events to the page's own listeners.
    shellDouble.sendEvent(event, payload);
  },
  openDialog: () => null,
  closeWindow: () => {
    shellDouble.windowClosed = true;
  },
  httpFetch: ({ url }) => {
    throw `no HTTP handler for ${url}`;
  },
  "store.entries": () => [...shellDouble.store.entries()],
  "store.set": ({ key, value }) => {
    shellDouble.store.set(key, value);
  },
  "store.save": () => undefined,
  "store.delete": ({ key }) => shellDouble.store.delete(key),
  "credentials.store": ({ credentials }) => {
    shellDouble.credentials = credentials;
  },
  "credentials.read": () => shellDouble.credentials,
  "credentials.remove": () => {
    shellDouble.credentials = null;
  },
};

async function call<T>(op: string, args: any, record: any = args): Promise<T> {
  shellDouble.calls.push({ op, args: record });
  const handler = shellDouble.handlers.get(op) ?? defaults[op];
  if (!handler) throw `Command ${op} not found`;
  // Answer asynchronously, like the real bridge.
  await Promise.resolve();
  return (await handler(args)) as T;
}

export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return call<T>(cmd, args);
}

export function listen<T = unknown>(event: string, handler: (event: ShellEvent<T>) => void): Promise<UnlistenFn> {
  return call<UnlistenFn>("listen", { event, handler }, { event });
}

export function emit(event: string, payload?: unknown): Promise<void> {
  return call<void>("emit", { event, payload });
}

export function openDialog(options: OpenDialogOptions): Promise<string | string[] | null> {
  return call("openDialog", options);
}

export function closeWindow(): Promise<void> {
  return call<void>("closeWindow", {});
}

export function httpFetch<T = unknown>(url: string, request: HttpRequest = {}): Promise<HttpResponse<T>> {
  return call<HttpResponse<T>>("httpFetch", { url, ...request });
}

export const SETTINGS_STORE_PATH = ".settings.dat";

export const settingsStore = {
  entries: (): Promise<[string, unknown][]> => call("store.entries", { path: SETTINGS_STORE_PATH }),
  set: (key: string, value: unknown): Promise<void> => call("store.set", { path: SETTINGS_STORE_PATH, key, value }),
  save: (): Promise<void> => call("store.save", { path: SETTINGS_STORE_PATH }),
  delete: (key: string): Promise<boolean> => call("store.delete", { path: SETTINGS_STORE_PATH, key }),
};

export function storeGameCredentials(credentials: GameCredentials): Promise<void> {
  return call<void>("credentials.store", { credentials });
}

export function readGameCredentials(): Promise<GameCredentials | null> {
  return call<GameCredentials | null>("credentials.read", {});
}

export function removeGameCredentials(): Promise<void> {
  return call<void>("credentials.remove", {});
}

/** A JSON answer of the native HTTP client, for httpFetch handlers. */
export function httpAnswer<T>(status: number, data: T, url = ""): HttpResponse<T> {
  return { url, status, ok: status >= 200 && status < 300, headers: {}, rawHeaders: {}, data };
}
