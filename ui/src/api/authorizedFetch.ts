// The service routes outside the accounts family, sent with the web view's own fetch and the
// access token as a bearer token.
import { API_HOST } from "@/config";
import { accountsClient } from "./accountsClient";
import type { GameUpdate, ServerStats } from "./types";

export interface AuthorizedRequest extends Omit<RequestInit, "headers"> {
  headers?: Record<string, string>;
}

/** Gives the parsed JSON body whatever the status; a body that is not JSON fails the call. */
export async function authorizedFetch<T = unknown>(path: string, request: AuthorizedRequest = {}): Promise<T> {
  const tokens = await accountsClient.refreshSession();
  const response = await fetch(`${API_HOST}${path}`, {
    ...request,
    method: request.method ?? "GET",
    headers: {
      Authorization: tokens ? `Bearer ${tokens.accessToken}` : "",
      Accept: "application/json",
      ...request.headers,
    },
  });
  return (await response.json()) as T;
}

export function getStats(): Promise<ServerStats> {
  return authorizedFetch<ServerStats>("/stats");
}

export function putAcceptDataUsage(): Promise<unknown> {
  return authorizedFetch("/user/acceptDataUsage", { method: "PUT" });
}

/** The update offered for the installed version; nothing is asked without a version. */
export async function getGameUpdate(version?: string | null): Promise<GameUpdate | null> {
  if (!version) return null;
  return authorizedFetch<GameUpdate>(`/game-update/${version}`);
}
