// The accounts client: keeps the token pair in local storage, refreshes it before every authorized
// call and stores the pair that a sign-in returns.
import { isTokenExpired } from "./jwt";
import { restClient, type RestClient, type SessionSource } from "./restClient";
import type { LoginResult, Tokens, User } from "./types";

export interface AccountsClientOptions {
  storage: Storage;
  prefix: string;
  separator: string;
}

function isTokens(value: unknown): value is Tokens {
  const tokens = value as Tokens | null | undefined;
  return (
    tokens !== null &&
    typeof tokens === "object" &&
    typeof tokens.accessToken === "string" &&
    typeof tokens.refreshToken === "string"
  );
}

export class AccountsClient implements SessionSource {
  private readonly transport: RestClient;
  private readonly options: AccountsClientOptions;

  constructor(transport: RestClient, options: Partial<AccountsClientOptions> = {}) {
    this.transport = transport;
    this.options = {
      storage: options.storage ?? window.localStorage,
      prefix: options.prefix ?? "accounts",
      separator: options.separator ?? ":",
    };
    transport.registerSession(this);
  }

  private key(name: "accessToken" | "refreshToken"): string {
    return `${this.options.prefix}${this.options.separator}${name}`;
  }

  /** The stored pair, or null unless both keys hold a non-empty text. */
  getStoredTokens(): Tokens | null {
    const accessToken = this.options.storage.getItem(this.key("accessToken"));
    const refreshToken = this.options.storage.getItem(this.key("refreshToken"));
    if (!accessToken || !refreshToken) return null;
    return { accessToken, refreshToken };
  }

  private storeTokens(tokens: Tokens): void {
    this.options.storage.setItem(this.key("accessToken"), tokens.accessToken);
    this.options.storage.setItem(this.key("refreshToken"), tokens.refreshToken);
  }

  private removeTokens(): void {
    this.options.storage.removeItem(this.key("accessToken"));
    this.options.storage.removeItem(this.key("refreshToken"));
  }

  /** The current pair, refreshed when only the access token has expired; null when signed out. */
  async refreshSession(): Promise<Tokens | null> {
    const stored = this.getStoredTokens();
    if (!stored) return null;
    try {
      const accessExpired = isTokenExpired(stored.accessToken);
      const refreshExpired = isTokenExpired(stored.refreshToken);
      if (accessExpired && !refreshExpired) {
        const answer = await this.transport.refreshTokens(stored.accessToken, stored.refreshToken);
        if (!answer || !isTokens(answer.tokens)) {
          throw new Error("The refresh answer carries no tokens");
        }
        this.storeTokens(answer.tokens);
        return answer.tokens;
      }
      if (refreshExpired) {
        this.removeTokens();
        return null;
      }
      return stored;
    } catch (error) {
      // Any failure here signs the player out, a network failure during a refresh included.
      this.removeTokens();
      throw error;
    }
  }

  async loginWithService(service: string, params: unknown): Promise<LoginResult> {
    const answer = await this.transport.loginWithService(service, params);
    if (!answer || !isTokens(answer.tokens)) {
      throw new Error("Failed to login");
    }
    this.storeTokens(answer.tokens);
    return answer;
  }

  /** Removes the stored pair without asking the service, which may be out of reach. */
  forgetSession(): void {
    this.removeTokens();
  }

  getUser(): Promise<User | null> {
    return this.transport.getUser();
  }

  /** Tells the service when a pair is stored; the pair goes only once that has succeeded. */
  async logout(): Promise<void> {
    if (this.getStoredTokens()) {
      await this.transport.logout();
    }
    this.removeTokens();
  }
}

export const accountsClient = new AccountsClient(restClient);
