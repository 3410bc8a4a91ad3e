// JWTs for tests: only the payload matters to the page.
function base64url(text: string): string {
  const bytes = new TextEncoder().encode(text);
  let binary = "";
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

/** A token whose `exp` lies the given number of seconds from now (negative: already expired). */
export function makeJwt(expiresInSeconds: number | null, extra: Record<string, unknown> = {}): string {
  const payload: Record<string, unknown> = { sub: "player-1", ...extra };
  if (expiresInSeconds !== null) payload.exp = Math.floor(Date.now() / 1000) + expiresInSeconds;
  return `${base64url(JSON.stringify({ alg: "HS256", typ: "JWT" }))}.${base64url(JSON.stringify(payload))}.sig`;
}

export function storeTokenPair(accessToken: string, refreshToken: string): void {
  window.localStorage.setItem("accounts:accessToken", accessToken);
  window.localStorage.setItem("accounts:refreshToken", refreshToken);
}

export function storedTokenPair(): [string | null, string | null] {
  return [window.localStorage.getItem("accounts:accessToken"), window.localStorage.getItem("accounts:refreshToken")];
}
