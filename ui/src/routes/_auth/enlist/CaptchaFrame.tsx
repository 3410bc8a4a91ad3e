// The captcha widget of the enlist page: the challenge runs in the captcha frame, on an origin of its
// own and sandboxed to scripts on that origin, and its response tokens come back by postMessage. Only
// that frame's window and origin count.
import { useEffect, useRef } from "react";
import { CAPTCHA_FRAME_ORIGIN } from "@/config";

/** The token of a message from the captcha frame, or null for any other message. */
export function captchaTokenFrom(event: MessageEvent, frame: Window | null | undefined, frameOrigin: string): string | null {
  if (!frame || event.source !== frame || event.origin !== frameOrigin) return null;
  const data: unknown = event.data;
  if (typeof data !== "object" || data === null) return null;
  const { kind, token } = data as { kind?: unknown; token?: unknown };
  return kind === "captcha-token" && typeof token === "string" && token !== "" ? token : null;
}

export function captchaFrameAddress(siteKey: string): string {
  const query = new URLSearchParams({ sitekey: siteKey });
  return `${CAPTCHA_FRAME_ORIGIN}/?${query}`;
}

/** The frame runs a third party's script: it keeps its own origin and scripts, and may do nothing else
 * (no navigation of this page, no popups, downloads, forms or dialogs). */
export const CAPTCHA_FRAME_SANDBOX = "allow-scripts allow-same-origin";

export function CaptchaFrame({ siteKey, onToken }: { siteKey: string; onToken(token: string): void }) {
  const frame = useRef<HTMLIFrameElement>(null);
  const latest = useRef(onToken);
  latest.current = onToken;

  useEffect(() => {
    const onMessage = (event: MessageEvent) => {
      const token = captchaTokenFrom(event, frame.current?.contentWindow, CAPTCHA_FRAME_ORIGIN);
      if (token) latest.current(token);
    };
    window.addEventListener("message", onMessage);
    return () => window.removeEventListener("message", onMessage);
  }, []);

  // The normal challenge is 304 × 78 px.
  return (
    <iframe
      ref={frame}
      id="captcha-frame"
      title="Human verification"
      src={captchaFrameAddress(siteKey)}
      sandbox={CAPTCHA_FRAME_SANDBOX}
      width={304}
      height={78}
      style={{ border: 0, display: "block" }}
    />
  );
}
