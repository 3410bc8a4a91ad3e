// The session provider: first user read, "eula-accepted" on the change to accepted, sign-out.
import { act, render, renderHook, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
vi.mock("@/shell", () => import("@/test/fakeShell"));
import { httpAnswer, serveAccounts, type AccountsRoutes } from "@/test/accountsService";
import { shellDouble } from "@/test/fakeShell";
import { makeJwt, storeTokenPair, storedTokenPair } from "@/test/tokens";
import { AuthProvider, useAuth, type AuthContextValue } from "./AuthProvider";

function renderSession(routes: AccountsRoutes) {
  const seen = serveAccounts(routes);
  const session: { current: AuthContextValue | null } = { current: null };
  function Probe() {
    const auth = useAuth();
    session.current = auth;
    return <div data-testid="state">{JSON.stringify({ loading: auth.loading, user: auth.user ?? "absent" })}</div>;
  }
  render(
    <AuthProvider>
      <Probe />
    </AuthProvider>,
  );
  const state = () => JSON.parse(screen.getByTestId("state").textContent!);
  return { seen, session, state };
}

const eulaEvents = () => shellDouble.callsOf("emit").filter((e) => e.event === "eula-accepted");

describe("AuthProvider", () => {
  it("starts signed out: reads the user with an empty Authorization and sends no eula-accepted", async () => {
    const { seen, state } = renderSession({ user: () => httpAnswer(200, null) });
    expect(state()).toEqual({ loading: true, user: "absent" });
    await waitFor(() => expect(state()).toEqual({ loading: false, user: "absent" }));
    expect(seen).toEqual([expect.objectContaining({ route: "user", headers: expect.objectContaining({ Authorization: "" }) })]);
    expect(eulaEvents()).toEqual([]);
  });

  it("refreshes an expired access token before the first user read and uses the new one", async () => {
    storeTokenPair(makeJwt(-10), makeJwt(3600));
    const fresh = { accessToken: makeJwt(60, { n: 2 }), refreshToken: makeJwt(7200, { n: 2 }) };
    const { seen, state } = renderSession({
      refreshTokens: () => httpAnswer(200, { tokens: fresh }),
      user: () => httpAnswer(200, { username: "Kestrel", personalDataUsageAccepted: false }),
    });
    await waitFor(() => expect(state().user).toMatchObject({ username: "Kestrel" }));
    expect(seen.map((r) => r.route)).toEqual(["refreshTokens", "user"]);
    expect(seen[0].headers.Authorization).toBeUndefined();
    expect(seen[1].headers.Authorization).toBe(`Bearer ${fresh.accessToken}`);
    expect(storedTokenPair()).toEqual([fresh.accessToken, fresh.refreshToken]);
  });

  it("reads the user without a token when the refresh token has expired", async () => {
    storeTokenPair(makeJwt(-10), makeJwt(-1));
    const { seen, state } = renderSession({ user: () => httpAnswer(200, null) });
    await waitFor(() => expect(state().loading).toBe(false));
    expect(seen.map((r) => [r.route, r.headers.Authorization])).toEqual([["user", ""]]);
    expect(storedTokenPair()).toEqual([null, null]);
  });

  it("stays loading when the first user read fails", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const { state } = renderSession({ user: () => httpAnswer(500, "down") });
    await waitFor(() => expect(error).toHaveBeenCalled());
    expect(state()).toEqual({ loading: true, user: "absent" });
  });

  it.each<[string, () => ReturnType<typeof httpAnswer>, string]>([
    ["an error answer", () => httpAnswer(500, "down"), "refused"],
    ["an error answer with a code", () => httpAnswer(401, { code: "EXPIRED", message: "no" }), "refused"],
    ["no answer", () => {
      throw "error sending request for url";
    }, "unreachable"],
  ])("tells why the first user read failed after %s", async (_name, answer, kind) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { session } = renderSession({ user: answer });
    await waitFor(() => expect(session.current?.firstReadFailure).toBe(kind));
    expect(session.current?.loading).toBe(true);
  });

  it("records no failure of a later re-read once the first one succeeded", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    let fail = false;
    const { session, state } = renderSession({ user: () => (fail ? httpAnswer(500, "down") : httpAnswer(200, null)) });
    await waitFor(() => expect(state().loading).toBe(false));
    fail = true;
    await waitFor(() => expect(shellDouble.listenerCount("refresh-user")).toBe(1));
    await act(async () => shellDouble.sendEvent("refresh-user", null));
    await waitFor(() => expect(error).toHaveBeenCalled());
    expect(session.current?.firstReadFailure).toBeUndefined();
    expect(state()).toEqual({ loading: false, user: "absent" });
  });

  it("emits one eula-accepted per change to accepted: none on a refresh-user re-read, one more after sign-out and sign-in", async () => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    const access = makeJwt(600);
    storeTokenPair(access, makeJwt(3600));
    const accepted = { username: "Kestrel", personalDataUsageAccepted: true };
    const fresh = { accessToken: makeJwt(900, { n: 2 }), refreshToken: makeJwt(7200, { n: 2 }) };
    const { seen, session, state } = renderSession({
      user: () => httpAnswer(200, accepted),
      logout: () => httpAnswer(200, {}),
      "password/authenticate": () => httpAnswer(200, { tokens: fresh, user: accepted }),
    });
    await waitFor(() => expect(eulaEvents()).toEqual([{ event: "eula-accepted", payload: { token: access } }]));

    await waitFor(() => expect(shellDouble.listenerCount("refresh-user")).toBe(1));
    await act(async () => shellDouble.sendEvent("refresh-user", null));
    await waitFor(() => expect(seen.filter((r) => r.route === "user")).toHaveLength(2));
    await act(() => new Promise((resolve) => setTimeout(resolve, 30)));
    expect(eulaEvents()).toHaveLength(1);

    await act(() => session.current!.logout());
    expect(state()).toEqual({ loading: false, user: "absent" });
    await act(() => session.current!.signInWithService("password", { user: { email: "k@x.y" }, password: "pw" }));
    await waitFor(() => expect(eulaEvents()).toHaveLength(2));
    expect(eulaEvents()[1].payload).toEqual({ token: fresh.accessToken });
  });

  it("emits eula-accepted after a successful acceptance re-read", async () => {
    storeTokenPair(makeJwt(600), makeJwt(3600));
    let acceptedNow = false;
    vi.stubGlobal("fetch", vi.fn(async () => {
      acceptedNow = true;
      return new Response("{}");
    }));
    const { session, state } = renderSession({
      user: () => httpAnswer(200, { username: "K", personalDataUsageAccepted: acceptedNow }),
    });
    await waitFor(() => expect(state().loading).toBe(false));
    expect(eulaEvents()).toEqual([]);
    await act(() => session.current!.acceptDataUsage());
    await waitFor(() => expect(eulaEvents()).toHaveLength(1));
  });

  it("writes the console line and changes nothing when the acceptance fails", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    vi.stubGlobal("fetch", vi.fn(async () => new Response("not json")));
    const { seen, session, state } = renderSession({
      user: () => httpAnswer(200, { username: "K", personalDataUsageAccepted: false }),
    });
    await waitFor(() => expect(state().loading).toBe(false));
    await act(() => session.current!.acceptDataUsage());
    expect(error).toHaveBeenCalledWith("somethin went wrong when accepting the uela", expect.anything());
    expect(seen.filter((r) => r.route === "user")).toHaveLength(1);
  });

  it("keeps the pair and the user when logout fails", async () => {
    const pair = [makeJwt(600), makeJwt(3600)] as const;
    storeTokenPair(...pair);
    const { session, state } = renderSession({
      user: () => httpAnswer(200, { username: "K", personalDataUsageAccepted: false }),
      logout: () => {
        throw "offline";
      },
    });
    await waitFor(() => expect(state().loading).toBe(false));
    await act(async () => {
      await expect(session.current!.logout()).rejects.toBe("offline");
    });
    expect(storedTokenPair()).toEqual(pair);
    expect(state().user).toMatchObject({ username: "K" });
  });

  it.each<[string, (session: AuthContextValue) => Promise<unknown> | void]>([
    ["a sign-out", (session) => session.logout()],
    ["forgetting the session", (session) => session.forgetSession()],
  ])("keeps the player signed out when a user read begun before %s answers after it", async (_name, signOut) => {
    storeTokenPair(makeJwt(600), makeJwt(3600));
    const user = { username: "K", personalDataUsageAccepted: false };
    let answerLate: ((answer: ReturnType<typeof httpAnswer>) => void) | null = null;
    const { seen, session, state } = renderSession({
      user: () => (seen.length === 1 ? httpAnswer(200, user) : new Promise((resolve) => (answerLate = resolve))),
      logout: () => httpAnswer(200, {}),
    });
    await waitFor(() => expect(state().user).toMatchObject({ username: "K" }));
    await waitFor(() => expect(shellDouble.listenerCount("refresh-user")).toBe(1));
    await act(async () => shellDouble.sendEvent("refresh-user", null));
    await waitFor(() => expect(answerLate).not.toBeNull());
    await act(async () => {
      await signOut(session.current!);
    });
    expect(state()).toEqual({ loading: false, user: "absent" });
    await act(async () => {
      answerLate!(httpAnswer(200, user));
      await new Promise((resolve) => setTimeout(resolve, 30));
    });
    expect(state()).toEqual({ loading: false, user: "absent" });
  });

  it("fails a sign-in without changing the state", async () => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    const { session, state } = renderSession({
      user: () => httpAnswer(200, null),
      "password/authenticate": () => httpAnswer(400, { code: "INVALID", message: "Invalid credentials" }),
    });
    await waitFor(() => expect(state().loading).toBe(false));
    await act(async () => {
      await expect(session.current!.signInWithService("password", {})).rejects.toThrow("Invalid credentials");
    });
    expect(state()).toEqual({ loading: false, user: "absent" });
  });

  it("releases the refresh-user listener when it goes", async () => {
    serveAccounts({ user: () => httpAnswer(200, null) });
    const { unmount } = render(<AuthProvider />);
    await waitFor(() => expect(shellDouble.listenerCount("refresh-user")).toBe(1));
    unmount();
    expect(shellDouble.listenerCount("refresh-user")).toBe(0);
  });

  it("refuses useAuth outside the provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => renderHook(() => useAuth())).toThrow("You should only use this within <AuthProvider> call tree");
  });
});
