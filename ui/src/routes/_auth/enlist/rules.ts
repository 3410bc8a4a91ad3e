// Callsign and password rules of a new account, and the enlist form's validation.

export const CALLSIGN_RULES = [
  "callsign 1st character must be alphanumeric",
  "callsign middle characters must be alphanumeric or underscore",
  "callsign last character must be alphanumeric",
  "callsign is 4-32 characters",
] as const;

// Also refuses two "_" in a row, which the shown rules do not mention.
export const CALLSIGN_PATTERN = /^(?=.{4,32}$)(?!_)(?!.*_{2})[a-zA-Z0-9_]+(?<!_)$/;

export const PASSWORD_RULES = ["password is at least 10 characters"] as const;

export function isValidCallsign(value: unknown): boolean {
  return typeof value === "string" && value !== "" && value.trim() !== "" && CALLSIGN_PATTERN.test(value);
}

// Counted in UTF-16 code units, as the string length gives them.
export function isValidPassword(value: unknown): boolean {
  return typeof value === "string" && value.length >= 10;
}

export interface EnlistValues {
  username: string;
  email: string;
  password: string;
  communityProjectAccepted: boolean;
  personalDataUsageAccepted: boolean;
  captchaVerified: boolean;
}

export const ENLIST_DEFAULTS: EnlistValues = {
  username: "",
  email: "",
  password: "",
  communityProjectAccepted: false,
  personalDataUsageAccepted: false,
  captchaVerified: false,
};

export type EnlistErrors = Partial<Record<keyof EnlistValues, string>>;

// The data-usage box gets no error here: the web view's own check of required boxes covers it.
export function validateEnlist(values: EnlistValues): EnlistErrors {
  const errors: EnlistErrors = {};
  if (!values.username) errors.username = "Required";
  else if (!isValidCallsign(values.username)) errors.username = "Invalid callsign";
  if (!values.email) errors.email = "Required";
  if (!values.password) errors.password = "Required";
  else if (!isValidPassword(values.password)) errors.password = "Invalid password";
  if (!values.communityProjectAccepted) errors.communityProjectAccepted = "Required";
  if (!values.captchaVerified) errors.captchaVerified = "Required";
  return errors;
}
