// Asks the page's own origin whether a captcha response token is valid.
export const CAPTCHA_VERIFY_PATH = "/api/recaptcha/verify/v2";

/** true for a truthy `success`, false when the request or its JSON fails, null when the answer says no. */
export async function checkCaptcha(token: string): Promise<boolean | null> {
  try {
    const response = await fetch(CAPTCHA_VERIFY_PATH, {
      method: "POST",
      headers: { Accept: "application/json", "Content-Type": "application/json" },
      body: JSON.stringify({ response: token }),
    });
    const answer: unknown = await response.json();
    return typeof answer === "object" && answer !== null && Boolean((answer as { success?: unknown }).success)
      ? true
      : null;
  } catch {
    return false;
  }
}
