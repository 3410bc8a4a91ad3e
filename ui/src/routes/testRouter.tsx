// Test helper: renders screens under a memory router with the launcher theme, a stand-in (or the
// real) session and the real settings provider over the shell double, at a chosen window width.
import { render } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import {
  Outlet,
  RouterProvider,
  createMemoryHistory,
  createRootRoute,
  createRoute,
  createRouter,
  type AnyRoute,
} from "@tanstack/react-router";
import { ThemeProvider } from "@mui/material/styles";
import type { FunctionComponent } from "react";
import { vi } from "vitest";
import { AuthContext, AuthProvider, type AuthContextValue } from "@/providers/AuthProvider";
import { SettingsProvider } from "@/providers/SettingsProvider";
import { launcherTheme } from "@/theme/launcherTheme";

export function fakeAuth(overrides: Partial<AuthContextValue> = {}): AuthContextValue {
  return {
    user: null,
    loading: false,
    signInWithService: vi.fn(async () => ({ username: "Pilot" })),
    logout: vi.fn(async () => undefined),
    fetchUser: vi.fn(async () => undefined),
    acceptDataUsage: vi.fn(async () => undefined),
    forgetSession: vi.fn(),
    ...overrides,
  };
}

export interface RouteSpec {
  path: string;
  component: FunctionComponent;
}

export interface RenderOptions {
  /** A stand-in session, or "real" for the real provider over the shell double. */
  auth?: AuthContextValue | "real";
  /** A pathless layout route around the pages. */
  layout?: FunctionComponent;
}

/** Renders `pages` (and a stand-in page for every other path) at `initialPath`. */
export function renderWithRouter(pages: RouteSpec[], initialPath: string, options: RenderOptions = {}) {
  const { auth = fakeAuth(), layout } = options;
  // jsdom has no scrolling; the router restores the scroll position on every navigation.
  window.scrollTo = (() => undefined) as typeof window.scrollTo;
  const rootRoute = createRootRoute({ component: Outlet });
  const parent: AnyRoute = layout
    ? createRoute({ getParentRoute: () => rootRoute, id: "_layout", component: layout })
    : rootRoute;
  const known = new Set(pages.map((page) => page.path));
  const standIns = ["/", "/sign-in", "/reset-password", "/enlist", "/settings"]
    .filter((path) => !known.has(path))
    .map((path) => ({ path, component: () => <div>{`stand-in page ${path}`}</div> }));
  const children = [...pages, ...standIns].map((page) =>
    createRoute({ getParentRoute: () => parent, path: page.path, component: page.component }),
  );
  const routeTree = layout
    ? rootRoute.addChildren([(parent as AnyRoute).addChildren(children)])
    : rootRoute.addChildren(children);
  const router = createRouter({ routeTree, history: createMemoryHistory({ initialEntries: [initialPath] }) });
  const queryClient = new QueryClient();
  const view = render(
    <ThemeProvider theme={launcherTheme}>
      <QueryClientProvider client={queryClient}>
        <SettingsProvider>
          {auth === "real" ? (
            <AuthProvider>
              <RouterProvider router={router} />
            </AuthProvider>
          ) : (
            <AuthContext.Provider value={auth}>
              <RouterProvider router={router} />
            </AuthContext.Provider>
          )}
        </SettingsProvider>
      </QueryClientProvider>
    </ThemeProvider>,
  );
  return { ...view, router, queryClient };
}

// jsdom has no media queries: answer the theme's min-width/max-width queries for a chosen width.
export function setWindowWidth(width: number) {
  const matches = (query: string) =>
    [...query.matchAll(/\((min|max)-width:\s*([\d.]+)px\)/g)].every(([, kind, px]) =>
      kind === "min" ? width >= Number(px) : width <= Number(px),
    );
  window.matchMedia = ((query: string) => ({
    matches: matches(query),
    media: query,
    onchange: null,
    addListener: () => undefined,
    removeListener: () => undefined,
    addEventListener: () => undefined,
    removeEventListener: () => undefined,
    dispatchEvent: () => false,
  })) as typeof window.matchMedia;
}
