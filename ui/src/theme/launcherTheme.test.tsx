// A few facts of the launcher's look that screens rely on.
import { render, screen } from "@testing-library/react";
import Avatar from "@mui/material/Avatar";
import Button from "@mui/material/Button";
import Link from "@mui/material/Link";
import Menu from "@mui/material/Menu";
import MenuItem from "@mui/material/MenuItem";
import Paper from "@mui/material/Paper";
import Typography from "@mui/material/Typography";
import { ThemeProvider } from "@mui/material/styles";
import type { ReactNode } from "react";
import { describe, expect, it } from "vitest";
import { GradientOverlay, MarkdownView, Panel } from "@/components";
import { launcherTheme } from "./launcherTheme";

const themed = (node: ReactNode) => render(<ThemeProvider theme={launcherTheme}>{node}</ThemeProvider>);

describe("launcherTheme", () => {
  it("has exactly the five window-width breakpoints", () => {
    expect(launcherTheme.breakpoints.keys).toEqual(["compact", "medium", "expanded", "large", "ultrawide"]);
    expect(launcherTheme.breakpoints.values).toEqual({
      compact: 600,
      medium: 840,
      expanded: 1200,
      large: 1600,
      ultrawide: 2560,
    });
  });

  it("halves the heading sizes above 1rem and keeps the others", () => {
    const sizes = Object.fromEntries(
      (["h1", "h2", "h3", "h4", "h5", "h6", "subtitle1", "body1", "body2", "caption"] as const).map((v) => [
        v,
        launcherTheme.typography[v].fontSize,
      ]),
    );
    expect(sizes).toEqual({
      h1: "3.5rem",
      h2: "2.375rem",
      h3: "2rem",
      h4: "1.5625rem",
      h5: "1.25rem",
      h6: "1.125rem",
      subtitle1: "1rem",
      body1: "1rem",
      body2: "0.875rem",
      caption: "0.75rem",
    });
  });

  it.each(["f1", "f2"] as const)("draws %s in capitals with a dark shadow 2px right and down", (variant) => {
    themed(<Typography variant={variant}>Privacy Policy</Typography>);
    const heading = screen.getByText("Privacy Policy");
    expect(heading).toHaveStyle({
      textTransform: "uppercase",
      textShadow: "2px 2px 0 rgba(0,0,0,0.8)",
      fontFamily: '"Furore"',
    });
  });

  it("gives buttons, papers, avatars and menus square corners", () => {
    themed(
      <>
        <Button variant="outlined">Logout</Button>
        <Paper data-testid="paper" />
        <Avatar data-testid="avatar" />
        <Menu open anchorEl={document.body} slotProps={{ paper: { "data-testid": "menu" } as object }}>
          <MenuItem>Settings</MenuItem>
        </Menu>
      </>,
    );
    for (const element of [
      screen.getByRole("button", { name: "Logout", hidden: true }),
      screen.getByTestId("paper"),
      screen.getByTestId("avatar"),
      screen.getByTestId("menu"),
    ]) {
      expect(getComputedStyle(element).borderRadius).toMatch(/^0(px)?$/);
    }
  });

  it("underlines links only under the pointer", () => {
    themed(<Link href="/x">Enlist</Link>);
    expect(screen.getByText("Enlist")).toHaveStyle({ textDecoration: "none", cursor: "pointer" });
  });
});

describe("shared components", () => {
  it("shows a Panel's title in capitals", () => {
    themed(<Panel title="Online Stats">12</Panel>);
    expect(screen.getByText("ONLINE STATS")).toBeInTheDocument();
  });

  it.each([
    // "to bottom" is the gradient's own default direction, so the style leaves it out.
    ["the default", undefined, "linear-gradient(rgba(0, 0, 0, 0.8), transparent)"],
    ["up", "up" as const, "linear-gradient(to top, rgba(0, 0, 0, 0.8), transparent)"],
  ])("darkens from the top, or from the bottom going up: %s", (_name, direction, gradient) => {
    themed(<GradientOverlay direction={direction} />);
    expect(getComputedStyle(screen.getByTestId("gradient-overlay-layer")).background).toContain(gradient);
  });

  it("renders CommonMark with the launcher's elements and no extensions", () => {
    themed(<MarkdownView content={"# Title\n\n## Rights\n\n**Bold** text [site](https://example.org)\n\n- one\n- two\n\n| a | b |\n|---|---|\n| 1 | 2 |"} />);
    expect(screen.getByRole("heading", { level: 1, name: "Title" })).toHaveStyle({ textTransform: "uppercase" });
    expect(screen.getByRole("heading", { level: 3, name: "Rights" })).toBeInTheDocument();
    expect(screen.getByRole("link", { name: "site" })).toHaveAttribute("href", "https://example.org");
    expect(screen.getAllByRole("listitem")).toHaveLength(2);
    // Tables are an extension, so they stay text.
    expect(screen.queryByRole("table")).toBeNull();
  });
});
