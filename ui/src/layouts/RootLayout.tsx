// The root route's component: the theme, the baseline styles, the consent dialog and, for the
// whole window, the deactivated screen, the loading screen (with what went wrong when the first user
// read failed) or the routed page.
import CssBaseline from "@mui/material/CssBaseline";
import { ThemeProvider } from "@mui/material/styles";
import { Outlet } from "@tanstack/react-router";
import { useEffect, useState } from "react";
import { PrivacyPolicyDialog } from "@/features/privacy-policy/PrivacyPolicyDialog";
import { useMinimumLoading } from "@/hooks/useMinimumLoading";
import { useAuth } from "@/providers/AuthProvider";
import { DeactivatedScreen } from "@/screens/DeactivatedScreen";
import { FirstReadFailureNotice } from "@/screens/FirstReadFailureNotice";
import { LoadingScreen } from "@/screens/LoadingScreen";
import { launcherTheme } from "@/theme/launcherTheme";

const MINIMUM_LOADING_MS = 2000;

/** True once `ms` have passed since the first render. */
function useTimePassed(ms: number): boolean {
  const [passed, setPassed] = useState(false);
  useEffect(() => {
    const timer = setTimeout(() => setPassed(true), ms);
    return () => clearTimeout(timer);
  }, [ms]);
  return passed;
}

export function RootLayout() {
  const { loading, user, firstReadFailure } = useAuth();
  const showLoading = useMinimumLoading(loading ?? false, MINIMUM_LOADING_MS);
  const minimumPassed = useTimePassed(MINIMUM_LOADING_MS);

  let screen;
  if (user && user.DeactivatedAt) {
    screen = <DeactivatedScreen />;
  } else if (showLoading) {
    screen = (
      <>
        <LoadingScreen />
        {firstReadFailure && minimumPassed && <FirstReadFailureNotice failure={firstReadFailure} />}
      </>
    );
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
