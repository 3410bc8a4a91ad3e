import { act, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { renderWithRouter } from "../../testRouter";
import { EnlistPage } from "./EnlistPage";

vi.mock("@/shell", () => import("@/test/fakeShell"));

// The captcha frame's window stands in for the challenge: a passed challenge is its message.
function frameWindow(): Window {
  const frame = document.getElementById("captcha-frame") as HTMLIFrameElement;
  return frame.contentWindow!;
}

function messageFrom(source: Window | null, origin: string, data: unknown) {
  act(() => {
    window.dispatchEvent(new MessageEvent("message", { data, origin, source }));
  });
}

const passChallenge = (token = "captcha-token") =>
  messageFrom(frameWindow(), "skarvelion://captcha", { kind: "captcha-token", token });

// No pause between keystrokes: MUI fields under jsdom are slow enough already.
const user = userEvent.setup({ delay: null });

let captchaAnswer: () => Promise<unknown>;
const fetchMock = vi.fn(async (_url: string, _init?: RequestInit) => ({ json: () => captchaAnswer() }));

beforeEach(() => {
  fetchMock.mockClear();
  vi.stubGlobal("fetch", fetchMock);
  captchaAnswer = async () => ({ success: true });
});

afterEach(() => vi.unstubAllGlobals());

function renderEnlist() {
  return renderWithRouter([{ path: "/enlist", component: EnlistPage }], "/enlist");
}

async function fillValidFields() {
  await user.type(await screen.findByLabelText("Callsign"), "Pilot_7");
  await user.type(screen.getByLabelText("Email address"), "pilot@example.net");
  await user.type(screen.getByLabelText("Password"), "long-enough-pw");
}

const communityBox = () => screen.getByRole("checkbox", { name: /community project/ });
const dataUsageBox = () => screen.getByRole("checkbox", { name: /personal data/ });
const enlistButton = () => screen.getByRole("button", { name: "Enlist" });

describe("EnlistPage", () => {
  it("shows Required in the community box's hint as soon as the form is first validated, but not in the data-usage one", async () => {
    renderEnlist();
    await user.type(await screen.findByLabelText("Callsign"), "P");
    expect(screen.getAllByText("Required")).toHaveLength(1);
    expect(communityBox().closest("div.MuiBox-root")).toHaveTextContent("Required");
    expect(dataUsageBox().closest("div.MuiBox-root")).not.toHaveTextContent("Required");
    await user.click(communityBox());
    expect(screen.queryByText("Required")).not.toBeInTheDocument();
  });

  it("stops at the web view's own check of the data-usage box, showing no field error", async () => {
    renderEnlist();
    await fillValidFields();
    await user.click(communityBox());
    await user.click(enlistButton());
    expect(dataUsageBox()).toBeInvalid();
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
    expect(screen.queryByText("Human verification: Required")).not.toBeInTheDocument();
  });

  it("shows the field errors after a submit that passes the web view's checks", async () => {
    renderEnlist();
    await user.type(await screen.findByLabelText("Callsign"), "_bad");
    await user.type(screen.getByLabelText("Email address"), "pilot@example.net");
    await user.type(screen.getByLabelText("Password"), "123456789");
    await user.click(communityBox());
    await user.click(dataUsageBox());
    await user.click(enlistButton());
    expect(await screen.findByText("Invalid callsign")).toBeInTheDocument();
    expect(screen.getByText("Invalid password")).toBeInTheDocument();
    expect(screen.getByRole("alert")).toHaveTextContent("Human verification: Required");
  });

  it("opens the captcha alert for an unverified captcha, and goes to / once the captcha check succeeds", async () => {
    const { router } = renderEnlist();
    await fillValidFields();
    await user.click(communityBox());
    await user.click(dataUsageBox());
    await user.click(enlistButton());
    expect(await screen.findByRole("alert")).toHaveTextContent("Human verification: Required");
    expect(router.state.location.pathname).toBe("/enlist");

    passChallenge();
    await waitFor(() => expect(screen.queryByRole("alert")).not.toBeInTheDocument());
    expect(fetchMock).toHaveBeenCalledWith("/api/recaptcha/verify/v2", {
      method: "POST",
      headers: { Accept: "application/json", "Content-Type": "application/json" },
      body: JSON.stringify({ response: "captcha-token" }),
    });
    await user.click(enlistButton());
    await waitFor(() => expect(router.state.location.pathname).toBe("/"));
  });

  it.each<[string, () => Promise<unknown>]>([
    ["an answer that is not JSON", async () => Promise.reject(new SyntaxError("Unexpected token '<'"))],
    ["an answer without success", async () => ({ success: false })],
  ])("keeps the captcha unverified after %s", async (_name, answer) => {
    captchaAnswer = answer;
    const { router } = renderEnlist();
    await fillValidFields();
    await user.click(communityBox());
    await user.click(dataUsageBox());
    passChallenge();
    await waitFor(() => expect(fetchMock).toHaveBeenCalledTimes(1));
    await user.click(enlistButton());
    expect(await screen.findByRole("alert")).toHaveTextContent("Human verification: Required");
    expect(router.state.location.pathname).toBe("/enlist");
  });

  it("frames the challenge on the captcha origin with the built-in site key, sandboxed to scripts on that origin", async () => {
    renderEnlist();
    await screen.findByLabelText("Callsign");
    const frame = document.getElementById("captcha-frame") as HTMLIFrameElement;
    const address = new URL(frame.src);
    expect(`${address.protocol}//${address.host}`).toBe("skarvelion://captcha");
    expect([...address.searchParams.keys()]).toEqual(["sitekey"]);
    expect(address.searchParams.get("sitekey")).toBe("MISSING-KEY");
    expect(frame.getAttribute("sandbox")).toBe("allow-scripts allow-same-origin");
  });

  it("starts one captcha check per token from the frame, and ignores every other message", async () => {
    renderEnlist();
    await screen.findByLabelText("Callsign");
    const other = window.open() ?? window;
    messageFrom(window, "skarvelion://captcha", { kind: "captcha-token", token: "own-window" });
    messageFrom(other, "skarvelion://captcha", { kind: "captcha-token", token: "other-window" });
    messageFrom(frameWindow(), "skarvelion://localhost", { kind: "captcha-token", token: "other-origin" });
    messageFrom(frameWindow(), "https://provider.example", { kind: "captcha-token", token: "provider-origin" });
    messageFrom(frameWindow(), "skarvelion://captcha", { kind: "something-else", token: "other-kind" });
    messageFrom(frameWindow(), "skarvelion://captcha", "captcha-token");
    messageFrom(frameWindow(), "skarvelion://captcha", { kind: "captcha-token", token: "" });
    expect(fetchMock).not.toHaveBeenCalled();

    passChallenge("first");
    passChallenge("second");
    await waitFor(() => expect(fetchMock).toHaveBeenCalledTimes(2));
    expect(fetchMock.mock.calls.map(([, init]) => init?.body)).toEqual([
      JSON.stringify({ response: "first" }),
      JSON.stringify({ response: "second" }),
    ]);
  });

  it("gives the captcha alert no close button, so it cannot touch the general alert", async () => {
    renderEnlist();
    await fillValidFields();
    await user.click(communityBox());
    await user.click(dataUsageBox());
    await user.click(enlistButton());
    const alert = await screen.findByRole("alert");
    expect(alert).toHaveTextContent("Human verification: Required");
    expect(within(alert).queryByRole("button")).not.toBeInTheDocument();
  });

  it("shows the privacy policy in a dialog that closes again, without toggling the box", async () => {
    const { router } = renderEnlist();
    await user.click(await screen.findByRole("link", { name: "privacy policy" }));
    const dialog = await screen.findByRole("dialog", { name: "Privacy Policy" });
    expect(dialog).toHaveTextContent("Your data protection rights");
    // an opaque surface: the form must not show through the policy's text
    expect(getComputedStyle(dialog).backgroundColor).toBe("rgb(46, 46, 46)");
    expect(router.state.location.pathname).toBe("/enlist");
    await user.click(within(dialog).getByRole("button", { name: "Close" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
    expect(dataUsageBox()).not.toBeChecked();
  });

  it("links to the sign-in page", async () => {
    const { router } = renderEnlist();
    await user.click(await screen.findByRole("link", { name: "Already have an account?" }));
    await waitFor(() => expect(router.state.location.pathname).toBe("/sign-in"));
  });
});
