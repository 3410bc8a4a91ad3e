import { screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { httpAnswer, shellDouble } from "@/test/fakeShell";
import { renderWithRouter } from "../../testRouter";
import { ResetPasswordRequestPage } from "./ResetPasswordRequestPage";

vi.mock("@/shell", () => import("@/test/fakeShell"));

// No pause between keystrokes: MUI fields under jsdom are slow enough already.
const user = userEvent.setup({ delay: null });

function renderReset() {
  return renderWithRouter([{ path: "/reset-password", component: ResetPasswordRequestPage }], "/reset-password");
}

const requests = () => shellDouble.callsOf("httpFetch");
const sendButton = () => screen.getByRole("button", { name: "Send email" });

describe("ResetPasswordRequestPage", () => {
  it("shows Email sent after a successful request and sends again on a second press", async () => {
    shellDouble.handle("httpFetch", () => httpAnswer(200, {}));
    renderReset();
    await user.type(await screen.findByLabelText("Email address"), "pilot@example.net{enter}");
    expect(await screen.findByRole("alert")).toHaveTextContent("Email sent");
    expect(requests()).toHaveLength(1);
    expect(requests()[0].url).toMatch(/\/accounts\/password\/sendResetPasswordEmail$/);
    expect(requests()[0].body).toEqual({ type: "Json", payload: { email: "pilot@example.net" } });
    await user.click(sendButton());
    await waitFor(() => expect(requests()).toHaveLength(2));
    expect(screen.getByLabelText("Email address")).toHaveValue("pilot@example.net");
  });

  it("lets the web view refuse an address without an at sign, sending nothing", async () => {
    renderReset();
    await user.type(await screen.findByLabelText("Email address"), "pilot.example.net");
    await user.click(sendButton());
    expect(screen.getByLabelText("Email address")).toBeInvalid();
    expect(requests()).toEqual([]);
    expect(screen.queryByText("Required")).not.toBeInTheDocument();
  });

  it("shows Required for an empty field", async () => {
    renderReset();
    await user.click(await screen.findByRole("button", { name: "Send email" }));
    expect(await screen.findByText("Required")).toBeInTheDocument();
    expect(requests()).toEqual([]);
  });

  it.each([
    ["an error answer shows its message", () => httpAnswer(404, { code: "NOT_FOUND", message: "No such account" }), "No such account"],
    [
      "a transport failure opens an empty alert",
      () => {
        throw "error sending request";
      },
      "",
    ],
  ])("%s", async (_name, answer, text) => {
    shellDouble.handle("httpFetch", answer);
    renderReset();
    await user.type(await screen.findByLabelText("Email address"), "pilot@example.net");
    await user.click(sendButton());
    const alert = await screen.findByRole("alert");
    expect(alert).toHaveTextContent(text === "" ? /^$/ : text);
    expect(sendButton()).toBeEnabled();
  });
});
