// The signed-in state that every screen reads through useAuth: sign-in and sign-out, the user
// re-read on "refresh-user", "eula-accepted" once the player has accepted the data usage, and why
// the first user read failed.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { accountsClient } from "@/api/accountsClient";
import { putAcceptDataUsage } from "@/api/authorizedFetch";
import { ApiError, ServiceAnswerError } from "@/api/restClient";
import type { User } from "@/api/types";
import { emit, listen } from "@/shell";

/** Why the first read of the user failed: no answer from the service, or an error answer. */
export type FirstReadFailure = "unreachable" | "refused";

export interface AuthState {
  loading: boolean;
  user?: User | null;
  /** Set while `loading` when a read of the user failed; a later success clears it. */
  failure?: FirstReadFailure;
}

function failureKind(error: unknown): FirstReadFailure {
  // The shell's transport failures are plain texts; the service's error answers are errors.
  return error instanceof ApiError || error instanceof ServiceAnswerError ? "refused" : "unreachable";
}

export interface AuthContextValue {
  user?: User | null;
  loading: boolean;
  signInWithService(service: string, params: unknown): Promise<User>;
  logout(): Promise<void>;
  fetchUser(): Promise<void>;
  acceptDataUsage(): Promise<void>;
  /** Why the first user read failed, while the loading screen still stands. */
  firstReadFailure?: FirstReadFailure;
  /** Removes the stored session and leaves the player signed out. */
  forgetSession(): void;
}

export const AuthContext = createContext<AuthContextValue | null>(null);

export function AuthProvider({ children }: { children?: ReactNode }) {
  const [state, setState] = useState<AuthState>({ loading: true });
  // Counts sign-ins and sign-outs. A read of the user that began before one of them answers for a session
  // that is over: a read still under way when the player signs out must not sign the user in again.
  const sessionChanges = useRef(0);
  const changeSession = useCallback((user: User | null | undefined) => {
    sessionChanges.current++;
    setState({ loading: false, user });
  }, []);

  const fetchUser = useCallback(async () => {
    const begun = sessionChanges.current;
    try {
      const user = await accountsClient.getUser();
      if (sessionChanges.current === begun) setState({ loading: false, user });
    } catch (error) {
      // Only a read that the first one is still waiting for is recorded; later failures change nothing.
      if (sessionChanges.current === begun)
        setState((current) => (current.loading ? { ...current, failure: failureKind(error) } : current));
      throw error;
    }
  }, []);

  // First read of the user. A failure leaves `loading` true; the root shows the failure over the loading
  // screen with a way on.
  useEffect(() => {
    fetchUser().catch((error) => console.error(error));
  }, [fetchUser]);

  useEffect(() => {
    let released = false;
    let unlisten: (() => void) | undefined;
    listen("refresh-user", () => {
      fetchUser().catch((error) => console.error(error));
    }).then(
      (stop) => {
        if (released) stop();
        else unlisten = stop;
      },
      (error) => console.error(error),
    );
    return () => {
      released = true;
      unlisten?.();
    };
  }, [fetchUser]);

  // "eula-accepted" goes out only when the acceptance flag changes to true, so a re-read of the
  // same accepted user sends nothing.
  const acceptedBefore = useRef<boolean | undefined>(undefined);
  useEffect(() => {
    const accepted = state.user ? state.user.personalDataUsageAccepted : undefined;
    if (accepted === acceptedBefore.current) return;
    acceptedBefore.current = accepted;
    if (accepted !== true) return;
    accountsClient
      .refreshSession()
      .then((tokens) => (tokens ? emit("eula-accepted", { token: tokens.accessToken }) : undefined))
      .catch(() => undefined);
  }, [state]);

  const signInWithService = useCallback(async (service: string, params: unknown) => {
    const result = await accountsClient.loginWithService(service, params);
    changeSession(result.user);
    return result.user;
  }, [changeSession]);

  const logout = useCallback(async () => {
    await accountsClient.logout();
    changeSession(undefined);
  }, [changeSession]);

  const acceptDataUsage = useCallback(async () => {
    try {
      await putAcceptDataUsage();
      await fetchUser();
    } catch (error) {
      console.error("somethin went wrong when accepting the uela", error);
    }
  }, [fetchUser]);

  const forgetSession = useCallback(() => {
    accountsClient.forgetSession();
    changeSession(undefined);
  }, [changeSession]);

  const value = useMemo<AuthContextValue>(
    () => ({
      user: state.user,
      loading: state.loading,
      signInWithService,
      logout,
      fetchUser,
      acceptDataUsage,
      firstReadFailure: state.loading ? state.failure : undefined,
      forgetSession,
    }),
    [state, signInWithService, logout, fetchUser, acceptDataUsage, forgetSession],
  );

  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}

export function useAuth(): AuthContextValue {
  const context = useContext(AuthContext);
  if (!context) {
    throw new Error("You should only use this within <AuthProvider> call tree");
  }
  return context;
}
