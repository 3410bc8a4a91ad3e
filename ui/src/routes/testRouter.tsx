// Test helper: renders screens under a memory router with a stand-in session and the real
// settings provider over the shell double.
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
import { ThemeProvider, createTheme } from "@mui/material/styles";
import type { ComponentType } from "react";
import { vi } from "vitest";
import { AuthContext, type AuthContextValue } from "@/providers/AuthProvider";
import { SettingsProvider } from "@/providers/SettingsProvider";

export function fakeAuth(overrides: Partial<AuthContextValue> = {}): AuthContextValue {
  return {
    user: null,
    loading: false,
    signInWithService: vi.fn(async () => ({ username: "Pilot" })),
    logout: vi.fn(async () => undefined),
    fetchUser: vi.fn(async () => undefined),
    acceptDataUsage: vi.fn(async () => undefined),
    ...overrides,
  };
}

// The launcher's breakpoints, so that layouts can test their widths.
const testTheme = createTheme({
  breakpoints: { values: { compact: 600, medium: 840, expanded: 1200, large: 1600, ultrawide: 2560 } as never },
});

export interface RouteSpec {
  path: string;
  component: ComponentType;
}

/** Renders `pages` (and a stand-in page for every other path) at `initialPath`. */
export function renderWithRouter(
  pages: RouteSpec[],
  initialPath: string,
  auth: AuthContextValue = fakeAuth(),
  layout?: ComponentType,
) {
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
    <ThemeProvider theme={testTheme}>
      <QueryClientProvider client={queryClient}>
        <SettingsProvider>
          <AuthContext.Provider value={auth}>
            <RouterProvider router={router} />
          </AuthContext.Provider>
        </SettingsProvider>
      </QueryClientProvider>
    </ThemeProvider>,
  );
  return { ...view, router, queryClient };
}
