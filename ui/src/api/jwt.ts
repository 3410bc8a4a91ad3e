// Expiry test of a JWT, read from its payload's `exp` claim (seconds since the epoch).

// The alphabet, then the "=" padding that a payload may carry or leave out.
const BASE64URL = /^([A-Za-z0-9_-]*)(={0,2})$/;

function decodeBase64Url(text: string): Uint8Array {
  const match = BASE64URL.exec(text);
  const body = match?.[1] ?? "";
  const padding = match?.[2] ?? "";
  if (!match || body.length % 4 === 1 || (padding && (body.length + padding.length) % 4 !== 0)) {
    throw new Error("Invalid base64url text in token");
  }
  const padded = body.replace(/-/g, "+").replace(/_/g, "/") + "=".repeat((4 - (body.length % 4)) % 4);
  const binary = atob(padded);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

function bytesToText(bytes: Uint8Array): string {
  try {
    return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    // Not UTF-8: one character per byte.
    let text = "";
    for (const byte of bytes) text += String.fromCharCode(byte);
    return text;
  }
}

/** True when the token's `exp` lies before now; throws when the token cannot be decoded. */
export function isTokenExpired(token: string, nowMs: number = Date.now()): boolean {
  const parts = token.split(".");
  if (parts.length < 2) {
    throw new Error("Invalid token: not a JWT");
  }
  const payload = JSON.parse(bytesToText(decodeBase64Url(parts[1])));
  if (payload === null || typeof payload !== "object") {
    throw new Error("Invalid token: payload is not an object");
  }
  const exp = (payload as { exp?: unknown }).exp;
  if (exp === undefined) return false;
  return Number(exp) < nowMs / 1000;
}
