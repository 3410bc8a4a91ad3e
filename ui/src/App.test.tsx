// The application root: which screen stands when, the consent dialog and the routes.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { QueryClient } from "@tanstack/react-query";
import { createMemoryHistory } from "@tanstack/react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
vi.mock("@/shell", () => import("@/test/fakeShell"));

// The screens behind the routes are stood in for, with the guards their pages have.
vi.mock("@/routes/_auth/AuthGuard", async () => {
  const { Navigate, Outlet } = await import("@tanstack/react-router");
  const { useAuth } = await import("@/providers/AuthProvider");
  return {
    AuthGuard: () => {
      const { user, loading } = useAuth();
      return user && !loading ? <Navigate to="/" /> : <Outlet />;
    },
  };
});
vi.mock("@/routes/_default/index/HomePage", async () => {
  const { Navigate } = await import("@tanstack/react-router");
  const { useAuth } = await import("@/providers/AuthProvider");
  return {
    HomePage: () => {
      const { user, loading } = useAuth();
      return !user && !loading ? <Navigate to="/sign-in" /> : <div>home page</div>;
    },
  };
});
vi.mock("@/routes/_auth/sign-in/SignInPage", () => ({ SignInPage: () => <div>sign-in page</div> }));
vi.mock("@/routes/_auth/reset-password/ResetPasswordRequestPage", () => ({ ResetPasswordRequestPage: () => <div>reset page</div> }));
vi.mock("@/routes/_auth/enlist/EnlistPage", () => ({ EnlistPage: () => <div>enlist page</div> }));
vi.mock("@/routes/_default/settings/SettingsPage", () => ({ SettingsPage: () => <div>settings page</div> }));
vi.mock("@/layouts/DefaultLayout", () => ({ DefaultLayout: ({ children }: { children?: unknown }) => <>{children}</> }));

import { httpAnswer, serveAccounts } from "@/test/accountsService";
import { shellDouble } from "@/test/fakeShell";
import { makeJwt, storeTokenPair, storedTokenPair } from "@/test/tokens";
import { App } from "./App";
import { createAppRouter, routeTree } from "./router";

type UserAnswer = Record<string, unknown> | null;

function startApp({ user, readMs = 300, path = "/" }: { user: () => UserAnswer; readMs?: number; path?: string }) {
  if (user() !== null) storeTokenPair(makeJwt(3600), makeJwt(7200));
  serveAccounts({
    user: async () => {
      await new Promise((resolve) => setTimeout(resolve, readMs));
      return httpAnswer(200, user());
    },
  });
  const router = createAppRouter(createMemoryHistory({ initialEntries: [path] }));
  render(<App router={router} queryClient={new QueryClient()} />);
  return router;
}

const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const loadingShown = () => document.getElementById("loading-animation") !== null;
const dialog = () => screen.queryByRole("dialog");

const active = { username: "Kestrel", personalDataUsageAccepted: true };

describe("RootLayout", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    window.scrollTo = (() => undefined) as typeof window.scrollTo;
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("keeps the loading video for 2000 ms after a quick user read, then shows the home page", async () => {
    startApp({ user: () => active, readMs: 300 });
    await advance(0);
    expect(loadingShown()).toBe(true);
    const video = document.getElementById("loading-animation") as HTMLVideoElement;
    expect(video).toHaveAttribute("width", "512");
    expect([video.autoplay, video.loop, video.muted]).toEqual([true, true, true]);
    await advance(1999);
    expect(loadingShown()).toBe(true);
    await advance(1);
    expect(loadingShown()).toBe(false);
    expect(screen.getByText("home page")).toBeInTheDocument();
    expect(dialog()).toBeNull();
  });

  it("keeps the loading video for as long as a slow user read and shows the page at once after it", async () => {
    startApp({ user: () => active, readMs: 5000 });
    await advance(4999);
    expect(loadingShown()).toBe(true);
    await advance(1);
    expect(screen.getByText("home page")).toBeInTheDocument();
  });

  it("shows the deactivated screen as soon as the user is read, under the dialog when not accepted", async () => {
    startApp({ user: () => ({ username: "Gone", DeactivatedAt: "2026-11-02", personalDataUsageAccepted: false }) });
    await advance(300);
    expect(screen.getByText("This account has been deactivated!")).toBeInTheDocument();
    expect(loadingShown()).toBe(false);
    expect(dialog()).toBeInTheDocument();
  });

  it("signs out from the deactivated screen and lands on the sign-in page", async () => {
    let user: UserAnswer = { username: "Gone", DeactivatedAt: 1, personalDataUsageAccepted: true };
    const router = startApp({ user: () => user });
    shellDouble.handle("httpFetch", async ({ url }) => {
      if (url.endsWith("/logout")) {
        user = null;
        return httpAnswer(200, {});
      }
      return httpAnswer(200, user);
    });
    await advance(2000);
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Logout" }));
    });
    await advance(0);
    expect(router.state.location.pathname).toBe("/sign-in");
    expect(screen.getByText("sign-in page")).toBeInTheDocument();
  });

  it("ends a signed-out start on /sign-in after 2000 ms through the home page's redirect", async () => {
    const router = startApp({ user: () => null, readMs: 100 });
    await advance(1999);
    expect(loadingShown()).toBe(true);
    await advance(1);
    expect(router.state.location.pathname).toBe("/sign-in");
    expect(screen.getByText("sign-in page")).toBeInTheDocument();
  });

  it("shows the privacy dialog over the loading video as soon as an unaccepted user is read", async () => {
    startApp({ user: () => ({ username: "New", personalDataUsageAccepted: false }) });
    await advance(299);
    expect(dialog()).toBeNull();
    await advance(1);
    expect(dialog()).toBeInTheDocument();
    expect(screen.getByText("Privacy Policy")).toBeInTheDocument();
    expect(loadingShown()).toBe(true);
  });

  describe("when the first user read fails", () => {
    const notice = () => screen.queryByRole("dialog", { name: "Cannot sign you in" });
    const failingRead = (fail: () => never | ReturnType<typeof httpAnswer>) => {
      let answer: () => UserAnswer | "fail" = () => "fail";
      storeTokenPair(makeJwt(3600), makeJwt(7200));
      serveAccounts({ user: async () => (answer() === "fail" ? fail() : httpAnswer(200, answer() as UserAnswer)) });
      const router = createAppRouter(createMemoryHistory({ initialEntries: ["/"] }));
      render(<App router={router} queryClient={new QueryClient()} />);
      return { router, answerWith: (user: UserAnswer) => (answer = () => user) };
    };
    const unreachable = () => {
      throw "error sending request for url (https://api.example/api/accounts/user)";
    };
    const refused = () => httpAnswer(401, { code: "INVALID_TOKEN", message: "Token rejected" });

    beforeEach(() => vi.spyOn(console, "error").mockImplementation(() => {}));

    it.each([
      ["the service cannot be reached", unreachable, "The Skarvelion service cannot be reached."],
      ["the service refuses the stored session", refused, "did not accept your stored session"],
    ])("says so over the loading screen after the minimum time when %s, and Retry reads the user again", async (_name, fail, text) => {
      const { answerWith } = failingRead(fail);
      await advance(1999);
      expect(notice()).toBeNull();
      await advance(1);
      expect(notice()).toHaveTextContent(text);
      expect(loadingShown()).toBe(true);

      await act(async () => fireEvent.click(screen.getByRole("button", { name: "Retry" })));
      await advance(0);
      expect(notice()).toBeInTheDocument();
      answerWith(active);
      await act(async () => fireEvent.click(screen.getByRole("button", { name: "Retry" })));
      await advance(0);
      expect(notice()).toBeNull();
      expect(screen.getByText("home page")).toBeInTheDocument();
    });

    it("removes the stored session on Sign in again and goes to the sign-in page", async () => {
      const { router } = failingRead(refused);
      await advance(2000);
      await act(async () => fireEvent.click(screen.getByRole("button", { name: "Sign in again" })));
      await advance(0);
      expect(storedTokenPair()).toEqual([null, null]);
      expect(router.state.location.pathname).toBe("/sign-in");
      expect(screen.getByText("sign-in page")).toBeInTheDocument();
      expect(notice()).toBeNull();
    });

    it("leads on after a refresh-user whose read succeeds", async () => {
      const { answerWith } = failingRead(unreachable);
      await advance(2000);
      expect(notice()).toBeInTheDocument();
      answerWith(active);
      await act(async () => shellDouble.sendEvent("refresh-user", null));
      await advance(0);
      expect(notice()).toBeNull();
      expect(screen.getByText("home page")).toBeInTheDocument();
    });
  });

  it('shows "Not Found" for a path that no route matches', async () => {
    startApp({ user: () => null, path: "/no-such-page" });
    await advance(2000);
    expect(screen.getByText("Not Found")).toBeInTheDocument();
  });
});

describe("PrivacyPolicyDialog", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    window.scrollTo = (() => undefined) as typeof window.scrollTo;
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  function startUnaccepted(acceptance: () => Promise<Response>) {
    let accepted = false;
    const fetchMock = vi.fn(async () => {
      const answer = await acceptance();
      accepted = true;
      return answer;
    });
    vi.stubGlobal("fetch", fetchMock);
    startApp({ user: () => ({ username: "New", personalDataUsageAccepted: accepted }), readMs: 10 });
    return fetchMock;
  }

  it("closes after Accept once the re-read user shows the acceptance", async () => {
    const fetchMock = startUnaccepted(async () => new Response("{}"));
    await advance(2000);
    expect(dialog()).toBeInTheDocument();
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Accept" }));
    });
    // The re-read, then the dialog's closing transition.
    await advance(20);
    await advance(1000);
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect(dialog()).toBeNull();
    expect(shellDouble.callsOf("emit")).toContainEqual(expect.objectContaining({ event: "eula-accepted" }));
  });

  it("stays open when the service is down, and Accept can be pressed again", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const fetchMock = startUnaccepted(async () => {
      throw new TypeError("Failed to fetch");
    });
    await advance(2000);
    for (let press = 0; press < 2; press++) {
      await act(async () => {
        fireEvent.click(screen.getByRole("button", { name: "Accept" }));
      });
      await advance(20);
    }
    expect(fetchMock).toHaveBeenCalledTimes(2);
    expect(error).toHaveBeenCalledWith("somethin went wrong when accepting the uela", expect.any(TypeError));
    expect(dialog()).toBeInTheDocument();
  });

  it("closes the window on Decline and sends nothing to the service", async () => {
    const fetchMock = startUnaccepted(async () => new Response("{}"));
    await advance(2000);
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Decline" }));
    });
    expect(shellDouble.windowClosed).toBe(true);
    expect(fetchMock).not.toHaveBeenCalled();
    expect(shellDouble.store.size).toBe(0);
  });

  it("ignores Escape and clicks outside the content", async () => {
    startUnaccepted(async () => new Response("{}"));
    await advance(2000);
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    const backdrop = document.querySelector(".MuiBackdrop-root");
    if (backdrop) fireEvent.click(backdrop);
    await advance(500);
    expect(dialog()).toBeInTheDocument();
  });
});

describe("route tree", () => {
  it("names the routes by their ids", () => {
    const ids = Object.keys((createAppRouter(createMemoryHistory()) as { routesById: object }).routesById).sort();
    expect(ids).toEqual(
      ["__root__", "/_auth", "/_auth/sign-in", "/_auth/reset-password", "/_auth/enlist", "/_default", "/_default/", "/_default/settings"].sort(),
    );
    expect(routeTree.id).toBe("__root__");
  });
});
