import { act, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { renderWithRouter } from "../../testRouter";
import { EnlistPage } from "./EnlistPage";

vi.mock("@/shell", () => import("@/test/fakeShell"));

// The provider's widget stands in as a button that hands over a response token.
const widget = vi.hoisted(() => ({ props: null as null | Record<string, unknown> }));
vi.mock("react-google-recaptcha", () => ({
  default: (props: { onChange(token: string | null): void }) => {
    widget.props = props;
    return (
      <button type="button" onClick={() => props.onChange("captcha-token")}>
        pass the challenge
      </button>
    );
  },
}));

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

    await user.click(screen.getByRole("button", { name: "pass the challenge" }));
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
    await user.click(screen.getByRole("button", { name: "pass the challenge" }));
    await waitFor(() => expect(fetchMock).toHaveBeenCalledTimes(1));
    await user.click(enlistButton());
    expect(await screen.findByRole("alert")).toHaveTextContent("Human verification: Required");
    expect(router.state.location.pathname).toBe("/enlist");
  });

  it("gives the widget the dark normal challenge with the built-in site key, and ignores an expired response", async () => {
    renderEnlist();
    await screen.findByLabelText("Callsign");
    expect(widget.props).toMatchObject({ sitekey: "MISSING-KEY", theme: "dark", size: "normal" });
    act(() => (widget.props!.onChange as (token: string | null) => void)(null));
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it("links to the sign-in page", async () => {
    const { router } = renderEnlist();
    await user.click(await screen.findByRole("link", { name: "Already have an account?" }));
    await waitFor(() => expect(router.state.location.pathname).toBe("/sign-in"));
  });
});
