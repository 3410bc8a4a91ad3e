import { describe, expect, it } from "vitest";
import { CALLSIGN_PATTERN, ENLIST_DEFAULTS, isValidCallsign, isValidPassword, validateEnlist } from "./rules";

describe("isValidCallsign", () => {
  it.each([
    ["ab_c", true],
    ["Pilot7", true],
    ["a".repeat(32), true],
    ["abc", false],
    ["a".repeat(33), false],
    ["_abcd", false],
    ["abcd_", false],
    ["ab__cd", false],
    ["ab cd", false],
    [" abcd", false],
    ["abcd ", false],
    ["abcé", false],
    ["", false],
    ["    ", false],
  ])("%j -> %s", (value, valid) => {
    expect(isValidCallsign(value)).toBe(valid);
  });

  it("keeps the pattern free of flags", () => {
    expect(CALLSIGN_PATTERN.flags).toBe("");
    expect(CALLSIGN_PATTERN.source).toBe("^(?=.{4,32}$)(?!_)(?!.*_{2})[a-zA-Z0-9_]+(?<!_)$");
  });
});

describe("isValidPassword", () => {
  it.each([
    ["123456789", false],
    ["1234567890", true],
    ["", false],
    // Five astral characters are ten UTF-16 code units.
    ["😀😀😀😀😀", true],
    ["😀😀😀😀", false],
  ])("%j -> %s", (value, valid) => {
    expect(isValidPassword(value)).toBe(valid);
  });
});

describe("validateEnlist", () => {
  const valid = {
    ...ENLIST_DEFAULTS,
    username: "Pilot_7",
    email: "pilot@example.net",
    password: "long-enough-pw",
    communityProjectAccepted: true,
    captchaVerified: true,
  };

  it("gives no error for valid values, whatever the data-usage box", () => {
    expect(validateEnlist(valid)).toEqual({});
  });

  it("gives Required for every empty field at the start", () => {
    expect(validateEnlist(ENLIST_DEFAULTS)).toEqual({
      username: "Required",
      email: "Required",
      password: "Required",
      communityProjectAccepted: "Required",
      captchaVerified: "Required",
    });
  });

  it.each([
    ["username", "ab", "Invalid callsign"],
    ["password", "123456789", "Invalid password"],
  ] as const)("%s %j gives %s", (field, value, error) => {
    expect(validateEnlist({ ...valid, [field]: value })).toEqual({ [field]: error });
  });
});
