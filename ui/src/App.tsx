// The application root: the providers, outermost first, around the router.
import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { RouterProvider } from "@tanstack/react-router";
import { AuthProvider } from "@/providers/AuthProvider";
import { SettingsProvider } from "@/providers/SettingsProvider";
import { queryClient as defaultQueryClient } from "@/queryClient";
import { router as defaultRouter } from "@/router";

export interface AppProps {
  router?: typeof defaultRouter;
  queryClient?: QueryClient;
}

export function App({ router = defaultRouter, queryClient = defaultQueryClient }: AppProps) {
  return (
    <QueryClientProvider client={queryClient}>
      <SettingsProvider>
        <AuthProvider>
          <RouterProvider router={router} />
        </AuthProvider>
      </SettingsProvider>
    </QueryClientProvider>
  );
}
