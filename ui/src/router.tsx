// The page's routes. Pathless layout routes ("/_auth", "/_default") add no path segment; the
// guards redirect from inside their components.
import { Outlet, createRootRoute, createRoute, createRouter, type RouterHistory } from "@tanstack/react-router";
import { DefaultLayout } from "@/layouts/DefaultLayout";
import { RootLayout } from "@/layouts/RootLayout";
import { AuthGuard } from "@/routes/_auth/AuthGuard";
import { EnlistPage } from "@/routes/_auth/enlist/EnlistPage";
import { ResetPasswordRequestPage } from "@/routes/_auth/reset-password/ResetPasswordRequestPage";
import { SignInPage } from "@/routes/_auth/sign-in/SignInPage";
import { HomePage } from "@/routes/_default/index/HomePage";
import { SettingsPage } from "@/routes/_default/settings/SettingsPage";

export const rootRoute = createRootRoute({ component: RootLayout });

export const AuthRoute = createRoute({ getParentRoute: () => rootRoute, id: "_auth", component: AuthGuard });
export const AuthSignInRoute = createRoute({ getParentRoute: () => AuthRoute, path: "/sign-in", component: SignInPage });
export const AuthResetPasswordRoute = createRoute({
  getParentRoute: () => AuthRoute,
  path: "/reset-password",
  component: ResetPasswordRequestPage,
});
export const AuthEnlistRoute = createRoute({ getParentRoute: () => AuthRoute, path: "/enlist", component: EnlistPage });

function DefaultRouteComponent() {
  return (
    <DefaultLayout>
      <Outlet />
    </DefaultLayout>
  );
}

export const DefaultRoute = createRoute({ getParentRoute: () => rootRoute, id: "_default", component: DefaultRouteComponent });
export const DefaultIndexRoute = createRoute({ getParentRoute: () => DefaultRoute, path: "/", component: HomePage });
export const DefaultSettingsRoute = createRoute({
  getParentRoute: () => DefaultRoute,
  path: "/settings",
  component: SettingsPage,
});

export const routeTree = rootRoute.addChildren([
  AuthRoute.addChildren([AuthSignInRoute, AuthResetPasswordRoute, AuthEnlistRoute]),
  DefaultRoute.addChildren([DefaultIndexRoute, DefaultSettingsRoute]),
]);

/** The router with its default options; tests pass a memory history. */
export function createAppRouter(history?: RouterHistory) {
  return createRouter({ routeTree, history });
}

export const router = createAppRouter();

declare module "@tanstack/react-router" {
  interface Register {
    router: typeof router;
  }
}
