// Records of the service web API that the page reads.

export interface Tokens {
  accessToken: string;
  refreshToken: string;
}

/** The signed-in player as the service sent it; the pages read only these fields. */
export interface User {
  username?: string;
  personalDataUsageAccepted?: boolean;
  DeactivatedAt?: unknown;
  [field: string]: unknown;
}

export interface LoginResult {
  tokens: Tokens;
  user: User;
  [field: string]: unknown;
}

export interface ServerStats {
  onlineServers: number;
  onlinePlayers: number;
}

export interface GameUpdate {
  url: string;
  version?: string;
}
