// The root route's component: the theme, the baseline styles, the consent dialog and, for the
// whole window, the deactivated screen, the loading screen or the routed page.
import CssBaseline from "@mui/material/CssBaseline";
import { ThemeProvider } from "@mui/material/styles";
import { Outlet } from "@tanstack/react-router";
import { PrivacyPolicyDialog } from "@/features/privacy-policy/PrivacyPolicyDialog";
import { useMinimumLoading } from "@/hooks/useMinimumLoading";
import { useAuth } from "@/providers/AuthProvider";
import { DeactivatedScreen } from "@/screens/DeactivatedScreen";
import { LoadingScreen } from "@/screens/LoadingScreen";
import { launcherTheme } from "@/theme/launcherTheme";

export function RootLayout() {
  const { loading, user } = useAuth();
  const showLoading = useMinimumLoading(loading ?? false, 2000);

  let screen;
  if (user && user.DeactivatedAt) {
    screen = <DeactivatedScreen />;
  } else if (showLoading) {
    screen = <LoadingScreen />;
  } else {
    screen = <Outlet />;
  }

  return (
    <ThemeProvider theme={launcherTheme}>
      <CssBaseline />
      <PrivacyPolicyDialog />
      {screen}
    </ThemeProvider>
  );
}
