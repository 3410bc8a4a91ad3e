// Transport of the accounts routes. Requests go through the shell's native HTTP client, so the web
// view's cross-origin rules do not apply to them.
import { API_HOST } from "@/config";
import { httpFetch } from "@/shell";
import type { LoginResult, Tokens, User } from "./types";

/** A service error answer that carries a code. */
export class ApiError extends Error {
  readonly code: unknown;
  constructor(message: string, code: unknown) {
    super(message);
    this.name = "ApiError";
    this.code = code;
  }
}

/** A service error answer without a code; its message is built from the answer. */
export class ServiceAnswerError extends Error {
  readonly status: number;
  constructor(message: string, status: number) {
    super(message);
    this.name = "ServiceAnswerError";
    this.status = status;
  }
}

export interface RestRequest {
  method?: string;
  body?: unknown;
}

export type ExtraHeaders = Record<string, string>;

export interface RestClientOptions {
  apiHost: string;
  rootPath: string;
}

/** What authFetch needs from the accounts client. */
export interface SessionSource {
  refreshSession(): Promise<Tokens | null>;
}

// The text form of an error answer: body text or JSON string as is, any other JSON as its JSON text.
function textForm(data: unknown): string {
  if (typeof data === "string") return data;
  return String(JSON.stringify(data));
}

// An answer's `message` as text: absent is empty, a text stays, any other value is its JSON text.
function messageText(message: unknown): string {
  if (message === undefined) return "";
  return typeof message === "string" ? message : String(JSON.stringify(message));
}

export class RestClient {
  readonly options: RestClientOptions;
  private session: SessionSource | null = null;

  constructor(options: RestClientOptions) {
    this.options = options;
  }

  /** The accounts client registers itself here so that authFetch can refresh the session. */
  registerSession(session: SessionSource): void {
    this.session = session;
  }

  async fetch<T = unknown>(route: string, request: RestRequest = {}, headers: ExtraHeaders = {}): Promise<T> {
    const url = `${this.options.apiHost}${this.options.rootPath}/${route}`;
    const response = await httpFetch(url, {
      method: request.method ?? "GET",
      headers: { "Content-Type": "application/json", ...headers },
      body: request.body === undefined ? null : { type: "Json", payload: request.body },
    });
    if (!response) {
      throw new Error("Server did not return a response");
    }
    if (response.status >= 400 && response.status <= 599) {
      const data = response.data as { code?: unknown; message?: unknown } | null;
      if (data !== null && typeof data === "object" && !Array.isArray(data)) {
        if (data.code) throw new ApiError(messageText(data.message), data.code);
        // Without a code, the answer's own message text says most; else the status and the JSON text.
        if (typeof data.message === "string" && data.message !== "")
          throw new ServiceAnswerError(data.message, response.status);
      }
      throw new ServiceAnswerError(`${response.status} - ${textForm(response.data)}`, response.status);
    }
    return response.data as T;
  }

  async authFetch<T = unknown>(route: string, request: RestRequest = {}, headers: ExtraHeaders = {}): Promise<T> {
    const tokens = this.session ? await this.session.refreshSession() : null;
    return this.fetch<T>(route, request, {
      ...headers,
      Authorization: tokens ? `Bearer ${tokens.accessToken}` : "",
    });
  }

  loginWithService(service: string, params: unknown, headers?: ExtraHeaders): Promise<LoginResult | null> {
    console.log("[RestClient] Hello, loginWithService");
    return this.fetch(`${service}/authenticate`, { method: "POST", body: params }, headers);
  }

  refreshTokens(accessToken: string, refreshToken: string, headers?: ExtraHeaders): Promise<{ tokens?: Tokens }> {
    return this.fetch("refreshTokens", { method: "POST", body: { accessToken, refreshToken } }, headers);
  }

  getUser(headers?: ExtraHeaders): Promise<User | null> {
    return this.authFetch("user", { method: "POST", body: {} }, headers);
  }

  logout(headers?: ExtraHeaders): Promise<unknown> {
    return this.authFetch("logout", { method: "POST", body: {} }, headers);
  }

  sendResetPasswordEmail(email: string, headers?: ExtraHeaders): Promise<unknown> {
    return this.fetch("password/sendResetPasswordEmail", { method: "POST", body: { email } }, headers);
  }
}

export const restClient = new RestClient({ apiHost: API_HOST, rootPath: "/accounts" });
