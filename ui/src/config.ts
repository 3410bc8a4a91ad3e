// Build-time constants of the page. The native build passes the same service host it compiles in.
export const API_HOST: string = import.meta.env.VITE_API_HOST || "https://api.skarvelion.net/api";

export const RECAPTCHA_SITE_KEY: string = import.meta.env.VITE_RECAPTCHA_SITE_KEY || "MISSING-KEY";

/** The origin of the captcha frame (captcha.html), which the shell serves apart from the page's own. */
export const CAPTCHA_FRAME_ORIGIN: string = import.meta.env.VITE_CAPTCHA_FRAME_ORIGIN || "skarvelion://captcha";
