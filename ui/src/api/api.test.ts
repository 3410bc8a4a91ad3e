// The service clients: error answers, the token pair's life and the web view's own fetch.
import { beforeEach, describe, expect, it, vi } from "vitest";
vi.mock("@/shell", () => import("@/test/fakeShell"));
import { httpAnswer, serveAccounts } from "@/test/accountsService";
import { shellDouble } from "@/test/fakeShell";
import { makeJwt, storeTokenPair, storedTokenPair } from "@/test/tokens";
import { API_HOST } from "@/config";
import { accountsClient } from "./accountsClient";
import { authorizedFetch, getGameUpdate, putAcceptDataUsage } from "./authorizedFetch";
import { isTokenExpired } from "./jwt";
import { ApiError, restClient } from "./restClient";

function b64url(bytes: number[]): string {
  return btoa(String.fromCharCode(...bytes)).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

describe("RestClient answers", () => {
  it.each([
    ["a text message", { code: "BAD_PASSWORD", message: "Wrong password" }, "Wrong password"],
    ["a number message, kept as its text", { code: 7, message: 42 }, "42"],
    ["a boolean message", { code: "X", message: false }, "false"],
    ["no message", { code: "X" }, ""],
  ])("fails with ApiError carrying the answer's code and %s", async (_name, data, message) => {
    serveAccounts({ "password/authenticate": () => httpAnswer(401, data) });
    const failure = await restClient.loginWithService("password", { user: { email: "a@b.c" }, password: "x" }).catch((e) => e);
    expect(failure).toBeInstanceOf(ApiError);
    expect(failure).toMatchObject({ message, code: data.code });
  });

  it.each([
    ["a plain-text body", 500, "Internal oops", "500 - Internal oops"],
    ["a JSON string", 502, "down", "502 - down"],
    ["JSON null", 503, null, "503 - null"],
    ["a number", 400, 42, "400 - 42"],
    ["an object with a zero code and a message text", 400, { code: 0, message: "m" }, "m"],
    ["an object with a message text and no code", 403, { message: "Forbidden here" }, "Forbidden here"],
    ["an object without a message", 403, { error: "x" }, '403 - {"error":"x"}'],
    ["an object whose message is not a text", 422, { message: 5 }, '422 - {"message":5}'],
    ["an object with an empty message", 400, { message: "" }, '400 - {"message":""}'],
    ["a list", 599, [1, 2], "599 - [1,2]"],
  ])("builds the message for %s", async (_name, status, data, message) => {
    serveAccounts({ "password/sendResetPasswordEmail": () => httpAnswer(status, data) });
    const failure = await restClient.sendResetPasswordEmail("a@b.c").catch((e: Error) => e);
    expect(failure).not.toBeInstanceOf(ApiError);
    expect((failure as Error).message).toBe(message);
  });

  it("gives a 2xx answer as it came, an empty body being an empty record", async () => {
    serveAccounts({ "password/sendResetPasswordEmail": () => httpAnswer(200, {}) });
    await expect(restClient.sendResetPasswordEmail("a@b.c")).resolves.toEqual({});
  });

  it("fails when the bridge gives no answer, and passes a transport failure on as the shell's text", async () => {
    shellDouble.handle("httpFetch", () => undefined);
    await expect(restClient.sendResetPasswordEmail("a@b.c")).rejects.toThrow("Server did not return a response");
    shellDouble.handle("httpFetch", () => {
      throw "error sending request for url";
    });
    await expect(restClient.sendResetPasswordEmail("a@b.c")).rejects.toBe("error sending request for url");
  });

  it("posts JSON to the accounts route with the content type and logs each sign-in call", async () => {
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    const seen = serveAccounts({ "password/authenticate": () => httpAnswer(200, {}) });
    await restClient.loginWithService("password", { user: { email: "e@x.y" }, password: "pä ss" });
    expect(seen).toEqual([
      {
        route: "password/authenticate",
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: { user: { email: "e@x.y" }, password: "pä ss" },
      },
    ]);
    expect(shellDouble.callsOf("httpFetch")[0].url).toBe(`${API_HOST}/accounts/password/authenticate`);
    expect(log).toHaveBeenCalledWith("[RestClient] Hello, loginWithService");
  });
});

describe("token expiry test", () => {
  const now = 1_700_000_000_000;
  const token = (payload: string | number[]) =>
    `h.${typeof payload === "string" ? b64url([...new TextEncoder().encode(payload)]) : b64url(payload)}.s`;

  it.each([
    ["exp before now", token(`{"exp":${now / 1000 - 1}}`), true],
    ["exp after now", token(`{"exp":${now / 1000 + 1}}`), false],
    ["exp a fraction before now", token(`{"exp":${now / 1000 - 0.5}}`), true],
    ["exp exactly now", token(`{"exp":${now / 1000}}`), false],
    ["no exp", token(`{"sub":"x"}`), false],
    // 16 bytes of payload need "==" at the end in base64, 17 need "="; a token may carry them.
    ["a payload with its padding", `h.${btoa('{"exp":1,"n":""}')}.s`, true],
    ["a payload with one padding character", `h.${btoa('{"exp":1,"n":"a"}')}.s`, true],
    // "~~~" gives the bytes 0xfb/0xff that need the url-safe alphabet.
    ["url-safe alphabet", token(`{"n":"~~~?","exp":1}`), true],
    // 0xe9 alone is not UTF-8; read one byte per character it is still JSON.
    ["a payload that is not UTF-8", token([...new TextEncoder().encode('{"n":"'), 0xe9, ...new TextEncoder().encode('","exp":1}')]), true],
  ])("%s", (_name, jwt, expired) => {
    expect(isTokenExpired(jwt, now)).toBe(expired);
  });

  it.each([
    ["not a JWT", "opaque"],
    ["a length leaving 1 after division by 4", "h.abcde.s"],
    ["characters outside base64url", "h.ab+/.s"],
    ["padding that does not fill the last group", "h.abcdef=.s"],
    ["padding inside the text", "h.ab=cd.s"],
    ["too much padding", "h.ab===.s"],
    ["a payload that is not JSON", `h.${b64url([...new TextEncoder().encode("nope")])}.s`],
  ])("fails to decode %s", (_name, jwt) => {
    expect(() => isTokenExpired(jwt, now)).toThrow();
  });
});

describe("refreshSession", () => {
  it("gives nothing and asks nothing without a complete pair", async () => {
    window.localStorage.setItem("accounts:accessToken", makeJwt(60));
    window.localStorage.setItem("accounts:refreshToken", "");
    await expect(accountsClient.refreshSession()).resolves.toBeNull();
    expect(shellDouble.callsOf("httpFetch")).toEqual([]);
  });

  it("keeps a valid pair without asking", async () => {
    const pair = [makeJwt(60), makeJwt(3600)] as const;
    storeTokenPair(...pair);
    await expect(accountsClient.refreshSession()).resolves.toEqual({ accessToken: pair[0], refreshToken: pair[1] });
    expect(shellDouble.callsOf("httpFetch")).toEqual([]);
  });

  it("refreshes an expired access token with the stored pair and no Authorization, then stores the new pair", async () => {
    const old = [makeJwt(-10), makeJwt(3600)] as const;
    const fresh = { accessToken: makeJwt(60, { n: 2 }), refreshToken: makeJwt(7200, { n: 2 }) };
    storeTokenPair(...old);
    const seen = serveAccounts({ refreshTokens: () => httpAnswer(200, { tokens: fresh }) });
    await expect(accountsClient.refreshSession()).resolves.toEqual(fresh);
    expect(seen).toEqual([
      {
        route: "refreshTokens",
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: { accessToken: old[0], refreshToken: old[1] },
      },
    ]);
    expect(storedTokenPair()).toEqual([fresh.accessToken, fresh.refreshToken]);
  });

  it("signs out when the refresh token has expired", async () => {
    storeTokenPair(makeJwt(-10), makeJwt(-5));
    await expect(accountsClient.refreshSession()).resolves.toBeNull();
    expect(storedTokenPair()).toEqual([null, null]);
    expect(shellDouble.callsOf("httpFetch")).toEqual([]);
  });

  it.each([
    ["the network is down", () => {
      throw "error sending request";
    }],
    ["the answer has no tokens", () => httpAnswer(200, {})],
    ["the service refuses", () => httpAnswer(401, { code: 1, message: "expired" })],
  ])("removes both keys and fails when %s", async (_name, answer) => {
    storeTokenPair(makeJwt(-10), makeJwt(3600));
    serveAccounts({ refreshTokens: answer });
    await expect(accountsClient.refreshSession()).rejects.toBeDefined();
    expect(storedTokenPair()).toEqual([null, null]);
  });

  it("removes both keys when a stored token cannot be decoded", async () => {
    storeTokenPair("garbage", makeJwt(3600));
    await expect(accountsClient.refreshSession()).rejects.toThrow();
    expect(storedTokenPair()).toEqual([null, null]);
  });

  it("fails an authorized call whose refresh failed, without sending it", async () => {
    storeTokenPair(makeJwt(-10), makeJwt(3600));
    const seen = serveAccounts({
      refreshTokens: () => {
        throw "offline";
      },
      user: () => httpAnswer(200, { username: "x" }),
    });
    await expect(accountsClient.getUser()).rejects.toBe("offline");
    expect(seen.map((r) => r.route)).toEqual(["refreshTokens"]);
  });
});

describe("sign-in and sign-out of the accounts client", () => {
  it.each([
    ["an empty record", {}],
    ["JSON null", null],
  ])("refuses %s as a sign-in answer with 'Failed to login' and stores nothing", async (_name, data) => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    serveAccounts({ "password/authenticate": () => httpAnswer(200, data) });
    await expect(accountsClient.loginWithService("password", {})).rejects.toThrow("Failed to login");
    expect(storedTokenPair()).toEqual([null, null]);
  });

  it("sends logout with the bearer token before removing the pair", async () => {
    const access = makeJwt(60);
    storeTokenPair(access, makeJwt(3600));
    let pairDuringLogout: unknown;
    const seen = serveAccounts({
      logout: () => {
        pairDuringLogout = storedTokenPair();
        return httpAnswer(200, {});
      },
    });
    await accountsClient.logout();
    expect(seen[0]).toMatchObject({ route: "logout", headers: { Authorization: `Bearer ${access}` }, body: {} });
    expect(pairDuringLogout).toEqual([access, expect.any(String)]);
    expect(storedTokenPair()).toEqual([null, null]);
  });

  it("keeps the pair when logout fails", async () => {
    const pair = [makeJwt(60), makeJwt(3600)] as const;
    storeTokenPair(...pair);
    serveAccounts({ logout: () => httpAnswer(500, "boom") });
    await expect(accountsClient.logout()).rejects.toThrow("500 - boom");
    expect(storedTokenPair()).toEqual(pair);
  });
});

describe("authorizedFetch", () => {
  let fetchMock: ReturnType<typeof vi.fn>;
  beforeEach(() => {
    fetchMock = vi.fn(async (_url: string, _init?: RequestInit) => new Response('{"ok":1}', { status: 200 }));
    vi.stubGlobal("fetch", fetchMock);
  });

  it("sends the bearer token and Accept, and the request's own fields unchanged", async () => {
    const access = makeJwt(60);
    storeTokenPair(access, makeJwt(3600));
    await putAcceptDataUsage();
    expect(fetchMock).toHaveBeenCalledWith(`${API_HOST}/user/acceptDataUsage`, {
      method: "PUT",
      headers: { Authorization: `Bearer ${access}`, Accept: "application/json" },
    });
  });

  it("sends an empty Authorization without a session and GET by default", async () => {
    await authorizedFetch("/stats");
    expect(fetchMock.mock.calls[0][1]).toEqual({ method: "GET", headers: { Authorization: "", Accept: "application/json" } });
  });

  it("gives a JSON error body as the answer (a 404 update check is no update)", async () => {
    fetchMock.mockResolvedValueOnce(new Response('{"message":"none"}', { status: 404 }));
    await expect(getGameUpdate("0.0.0")).resolves.toEqual({ message: "none" });
    expect(fetchMock.mock.calls[0][0]).toBe(`${API_HOST}/game-update/0.0.0`);
  });

  it("fails on a body that is not JSON, the empty body included", async () => {
    fetchMock.mockResolvedValueOnce(new Response("", { status: 200 }));
    await expect(authorizedFetch("/stats")).rejects.toThrow();
  });

  it("asks nothing for an empty or absent version", async () => {
    await expect(getGameUpdate("")).resolves.toBeNull();
    await expect(getGameUpdate(undefined)).resolves.toBeNull();
    expect(fetchMock).not.toHaveBeenCalled();
  });
});
