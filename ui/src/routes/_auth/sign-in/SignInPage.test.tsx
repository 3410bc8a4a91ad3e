import { act, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { ApiError } from "@/api";
import { shellDouble } from "@/test/fakeShell";
import { fakeAuth, renderWithRouter, setWindowWidth } from "../../testRouter";
import { AuthGuard } from "../AuthGuard";
import { SignInPage } from "./SignInPage";

vi.mock("@/shell", () => import("@/test/fakeShell"));

// No pause between keystrokes: MUI fields under jsdom are slow enough already.
const user = userEvent.setup({ delay: null });

function renderSignIn(auth = fakeAuth()) {
  const view = renderWithRouter([{ path: "/sign-in", component: SignInPage }], "/sign-in", { auth });
  return { ...view, auth };
}

const emailField = () => screen.getByLabelText("Email");
const passwordField = () => screen.getByLabelText("Password");
const signInButton = () => screen.getByRole("button", { name: "Sign in" });

describe("SignInPage", () => {
  it("shows Required under both empty fields, sends nothing, and clears an error as soon as its field is typed in", async () => {
    const { auth } = renderSignIn();
    await user.click(await screen.findByRole("button", { name: "Sign in" }));
    expect(await screen.findAllByText("Required")).toHaveLength(2);
    expect(auth.signInWithService).not.toHaveBeenCalled();
    await user.type(emailField(), "p");
    expect(screen.getAllByText("Required")).toHaveLength(1);
    expect(passwordField()).toHaveAccessibleDescription("Required");
    await user.type(passwordField(), "hunter22");
    expect(screen.queryByText("Required")).not.toBeInTheDocument();
    await user.click(signInButton());
    await waitFor(() => expect(auth.signInWithService).toHaveBeenCalledTimes(1));
  });

  it("submits on Enter in the password field only", async () => {
    const { auth } = renderSignIn();
    await user.type(await screen.findByLabelText("Email"), "pilot@example.net{enter}");
    expect(auth.signInWithService).not.toHaveBeenCalled();
    expect(screen.queryByText("Required")).not.toBeInTheDocument();
    await user.type(passwordField(), "hunter22{enter}");
    await waitFor(() => expect(auth.signInWithService).toHaveBeenCalledTimes(1));
  });

  it("signs in with the typed values, stores them as the game credentials and goes to /", async () => {
    const { auth, router } = renderSignIn();
    await user.type(await screen.findByLabelText("Email"), "Pilot@Example.net");
    await user.type(passwordField(), "pässwörd 😀");
    await user.click(signInButton());
    await waitFor(() => expect(router.state.location.pathname).toBe("/"));
    expect(auth.signInWithService).toHaveBeenCalledWith("password", {
      user: { email: "Pilot@Example.net" },
      password: "pässwörd 😀",
    });
    expect(shellDouble.callsOf("credentials.store")).toEqual([
      { credentials: { login: "Pilot@Example.net", password: "pässwörd 😀" } },
    ]);
  });

  it("disables the button while signing in, then shows the failure in an alert that stays until closed", async () => {
    let fail!: (error: unknown) => void;
    const auth = fakeAuth({
      signInWithService: vi.fn(() => new Promise<never>((_resolve, reject) => (fail = reject))),
    });
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    renderSignIn(auth);
    await user.type(await screen.findByLabelText("Email"), "pilot@example.net");
    await user.type(passwordField(), "wrong-password");
    await user.click(signInButton());
    await waitFor(() => expect(signInButton()).toBeDisabled());
    await user.type(passwordField(), "{enter}");
    expect(auth.signInWithService).toHaveBeenCalledTimes(1);
    await act(async () => fail(new ApiError("Invalid credentials", "BAD_LOGIN")));
    await waitFor(() => expect(signInButton()).toBeEnabled());
    expect(screen.getByRole("alert")).toHaveTextContent("Invalid credentials");
    await user.click(emailField());
    expect(screen.getByRole("alert")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Close" }));
    await waitFor(() => expect(screen.queryByRole("alert")).not.toBeInTheDocument());
    expect(shellDouble.callsOf("credentials.store")).toEqual([]);
  });

  it("shows no alert for a transport failure without a message, only the console line", async () => {
    const auth = fakeAuth({ signInWithService: vi.fn(async () => Promise.reject("error sending request")) });
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    renderSignIn(auth);
    await user.type(await screen.findByLabelText("Email"), "pilot@example.net");
    await user.type(passwordField(), "hunter22");
    await user.click(signInButton());
    await waitFor(() => expect(error).toHaveBeenCalledWith("error sending request"));
    expect(signInButton()).toBeEnabled();
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
  });
});

describe("AuthGuard", () => {
  it.each([
    ["a signed-in player goes to /", fakeAuth({ user: { username: "Pilot" } }), "/"],
    ["a signed-out player sees the page", fakeAuth(), "/sign-in"],
    ["a player whose first read still runs sees the page", fakeAuth({ user: { username: "Pilot" }, loading: true }), "/sign-in"],
  ])("%s", async (_name, auth, path) => {
    const { router } = renderWithRouter([{ path: "/sign-in", component: SignInPage }], "/sign-in", { auth, layout: AuthGuard });
    await waitFor(() => expect(router.state.location.pathname).toBe(path));
    if (path === "/sign-in") expect(await screen.findByRole("button", { name: "Sign in" })).toBeInTheDocument();
  });
});

describe("AuthLayout", () => {
  it.each([
    [1280, "MuiPaper-outlined"],
    [500, "MuiPaper-elevation"],
  ])("at %i px frames the page in a %s paper", async (width, kind) => {
    setWindowWidth(width);
    renderWithRouter([{ path: "/sign-in", component: SignInPage }], "/sign-in", { layout: AuthGuard });
    const title = await screen.findByText("Sign in", { selector: "h3" });
    expect(title.closest(".MuiPaper-root")).toHaveClass(kind);
  });
});
