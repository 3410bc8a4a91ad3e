// The page's clients of the service web API.
export { ApiError, RestClient, restClient } from "./restClient";
export type { RestRequest, ExtraHeaders } from "./restClient";
export { AccountsClient, accountsClient } from "./accountsClient";
export { authorizedFetch, getStats, putAcceptDataUsage, getGameUpdate } from "./authorizedFetch";
export { isTokenExpired } from "./jwt";
export type { GameUpdate, LoginResult, ServerStats, Tokens, User } from "./types";
