import { screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { HomePage } from "@/routes/_default/index/HomePage";
import { SettingsPage } from "@/routes/_default/settings/SettingsPage";
import { fakeAuth, renderWithRouter, setWindowWidth, type RenderOptions } from "@/routes/testRouter";
import { serveAccounts, httpAnswer } from "@/test/accountsService";
import { shellDouble } from "@/test/fakeShell";
import { makeJwt, storeTokenPair, storedTokenPair } from "@/test/tokens";
import { DefaultLayout, tabForLocation } from "./DefaultLayout";

vi.mock("@/shell", () => import("@/test/fakeShell"));

// No pause between keystrokes: MUI fields under jsdom are slow enough already.
const user = userEvent.setup({ delay: null });

const pilot = { username: "Pilot_7", personalDataUsageAccepted: true };
const pages = [
  { path: "/", component: HomePage },
  { path: "/settings", component: SettingsPage },
];

function renderLayout(path: string, auth: RenderOptions["auth"] = fakeAuth({ user: pilot })) {
  return renderWithRouter(pages, path, { auth, layout: DefaultLayout });
}

let statsAnswer: () => Promise<unknown>;

beforeEach(() => {
  statsAnswer = () => new Promise(() => undefined);
  vi.stubGlobal(
    "fetch",
    vi.fn(async () => ({ json: () => statsAnswer() })),
  );
  setWindowWidth(1280);
});

afterEach(() => vi.unstubAllGlobals());

describe("tabForLocation", () => {
  it.each([
    ["/", 0],
    ["/settings", 1],
    ["/settings/more", 1],
    ["/settingsx", false],
    ["/enlist", false],
  ] as const)("%s selects %s", (path, tab) => {
    expect(tabForLocation(path)).toBe(tab);
  });
});

describe("DefaultLayout", () => {
  it.each([
    [1280, "in the toolbar", true],
    [700, "in a second row", true],
    [500, "in a second row", false],
  ])("at %i px puts the tabs %s and shows the callsign: %s", async (width, place, callsign) => {
    setWindowWidth(width);
    renderLayout("/settings");
    const tabs = await screen.findByRole("tablist");
    const toolbar = tabs.closest(".MuiToolbar-root");
    if (place === "in the toolbar") expect(toolbar).not.toBeNull();
    else expect(toolbar).toBeNull();
    const header = screen.getByRole("banner");
    if (callsign) expect(within(header).getByText("Pilot_7")).toBeInTheDocument();
    else expect(within(header).queryByText("Pilot_7")).not.toBeInTheDocument();
    expect(within(header).getByAltText("Logo")).toBeInTheDocument();
  });

  it("starts with Settings selected on /settings, and a tab click logs and follows its link", async () => {
    const log = vi.spyOn(console, "log").mockImplementation(() => undefined);
    const { router } = renderLayout("/settings");
    expect(await screen.findByRole("tab", { name: "Settings" })).toHaveAttribute("aria-selected", "true");
    await user.click(screen.getByRole("tab", { name: "Main" }));
    await waitFor(() => expect(router.state.location.pathname).toBe("/"));
    expect(screen.getByRole("tab", { name: "Main" })).toHaveAttribute("aria-selected", "true");
    expect(log).toHaveBeenCalledWith("You clicked a tab.");
  });

  it("offers Enlist and Sign in to a signed-out player behind the hover title", async () => {
    const { router } = renderLayout("/settings", fakeAuth());
    await user.click(await screen.findByRole("button", { name: "You are not signed in" }));
    const menu = await screen.findByRole("menu");
    expect(within(menu).getAllByRole("menuitem").map((item) => item.textContent)).toEqual([
      "Enlist (new account)",
      "Sign in",
    ]);
    await user.click(within(menu).getByRole("menuitem", { name: "Enlist (new account)" }));
    await waitFor(() => expect(router.state.location.pathname).toBe("/enlist"));
  });

  it("signs out from the home page and ends on /sign-in", async () => {
    storeTokenPair(makeJwt(3600), makeJwt(7200));
    const seen = serveAccounts({
      user: () => httpAnswer(200, pilot),
      logout: () => httpAnswer(200, {}),
    });
    const { router } = renderLayout("/", "real");
    await user.click(await screen.findByRole("button", { name: /Pilot_7/ }));
    await user.click(await screen.findByRole("menuitem", { name: "Sign out" }));
    await waitFor(() => expect(router.state.location.pathname).toBe("/sign-in"));
    expect(seen.map((request) => request.route)).toContain("logout");
    expect(storedTokenPair()).toEqual([null, null]);
  });
});

describe("HomePage", () => {
  it("greets the player and shows empty cells until the statistics answer", async () => {
    let answer!: (stats: unknown) => void;
    statsAnswer = () => new Promise((resolve) => (answer = resolve));
    renderLayout("/");
    expect(await screen.findByRole("heading", { level: 1 })).toHaveTextContent("Welcome, Pilot_7");
    const servers = screen.getByText("GAMESERVERS").parentElement!.previousElementSibling!;
    const players = screen.getByText("PLAYERS").parentElement!.previousElementSibling!;
    expect(servers).toHaveTextContent(/^$/);
    expect(players).toHaveTextContent(/^$/);
    await waitFor(() => expect(answer).toBeDefined());
    answer({ onlineServers: 12, onlinePlayers: 345 });
    await waitFor(() => expect(servers).toHaveTextContent("12"));
    expect(players).toHaveTextContent("345");
    expect(screen.getByText("ONLINE STATS")).toBeInTheDocument();
    expect(screen.getByTitle("Vorlan: frontline trailer")).toHaveAttribute(
      "referrerpolicy",
      "strict-origin-when-cross-origin",
    );
  });

  it("embeds the video in a sandbox of scripts on the player's own origin, with full screen and its permissions", async () => {
    renderLayout("/");
    const frame = await screen.findByTitle("Vorlan: frontline trailer");
    expect(frame.tagName).toBe("IFRAME");
    const attributes = Object.fromEntries(
      ["src", "width", "height", "sandbox", "allow", "allowfullscreen", "referrerpolicy"].map((name) => [
        name,
        frame.getAttribute(name),
      ]),
    );
    expect(attributes).toEqual({
      src: "https://www.youtube-nocookie.com/embed/vorlanTrail",
      width: "853",
      height: "480",
      sandbox: "allow-scripts allow-same-origin",
      allow: "accelerometer; autoplay; clipboard-write; encrypted-media; gyroscope; picture-in-picture; web-share;",
      allowfullscreen: "",
      referrerpolicy: "strict-origin-when-cross-origin",
    });
  });

  it("sends a signed-out player to /sign-in", async () => {
    const { router } = renderLayout("/", fakeAuth());
    await waitFor(() => expect(router.state.location.pathname).toBe("/sign-in"));
  });
});

describe("SettingsPage", () => {
  it("shows a fresh installation with Login automatically on and the other switches off", async () => {
    renderLayout("/settings");
    expect(await screen.findByRole("switch", { name: "Login automatically" })).toBeChecked();
    expect(screen.getByRole("switch", { name: "Skip intro videos" })).not.toBeChecked();
    expect(screen.getByRole("switch", { name: "Enable First-Person Killcam" })).not.toBeChecked();
  });

  it("stores each switch as the opposite of what it shows", async () => {
    renderLayout("/settings");
    await user.click(await screen.findByRole("switch", { name: "Login automatically" }));
    await user.click(screen.getByRole("switch", { name: "Skip intro videos" }));
    await waitFor(() => expect(shellDouble.store.get("skipIntroVids")).toBe(true));
    expect(shellDouble.store.get("autoLogin")).toBe(false);
    expect(screen.getByRole("switch", { name: "Login automatically" })).not.toBeChecked();
  });

  it("stores the empty text when the folder field is cleared, and the bar asks for a folder again", async () => {
    shellDouble.store.set("installDir", "C:/Games/Vorlan");
    shellDouble.handle("get_skarvelion_version", () => "1.2.3");
    renderLayout("/settings");
    const field = await screen.findByRole("textbox", { name: "Vorlan Client folder" });
    await waitFor(() => expect(field).toHaveValue("C:/Games/Vorlan"));
    await user.clear(field);
    await waitFor(() => expect(shellDouble.store.get("installDir")).toBe(""));
    expect(await screen.findByRole("button", { name: "Select client folder" })).toBeInTheDocument();
    expect(shellDouble.ops((op) => op === "store.save").length).toBeGreaterThan(0);
  });

  it("replaces a folder that is already set with Select folder, and keeps it on a cancelled dialog", async () => {
    shellDouble.store.set("installDir", "C:/Old");
    shellDouble.handle("openDialog", () => "D:/New");
    renderLayout("/settings");
    const field = await screen.findByRole("textbox", { name: "Vorlan Client folder" });
    await waitFor(() => expect(field).toHaveValue("C:/Old"));
    await user.click(screen.getByRole("button", { name: "Select folder" }));
    await waitFor(() => expect(field).toHaveValue("D:/New"));
    expect(shellDouble.store.get("installDir")).toBe("D:/New");
    shellDouble.handle("openDialog", () => null);
    await user.click(screen.getByRole("button", { name: "Select folder" }));
    await waitFor(() => expect(shellDouble.callsOf("openDialog")).toHaveLength(2));
    expect(field).toHaveValue("D:/New");
  });

  it("stores the custom arguments as typed", async () => {
    renderLayout("/settings");
    await user.type(await screen.findByRole("textbox", { name: "Custom launch arguments" }), " -windowed  -log");
    await waitFor(() => expect(shellDouble.store.get("customLaunchArguments")).toBe(" -windowed  -log"));
  });
});
