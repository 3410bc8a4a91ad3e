// The signed-in frame: header with logo, navigation tabs and account menu, the page, and the game
// action bar at the bottom. The tabs sit in the header from the medium width on, else in a second row.
import AppBar from "@mui/material/AppBar";
import Box from "@mui/material/Box";
import Tab from "@mui/material/Tab";
import Tabs from "@mui/material/Tabs";
import Toolbar from "@mui/material/Toolbar";
import useMediaQuery from "@mui/material/useMediaQuery";
import type { Theme } from "@mui/material/styles";
import { Outlet, createLink, useLocation } from "@tanstack/react-router";
import { useState, type ReactNode } from "react";
import logo from "@/assets/logo.png";
import { BackgroundStyles, Frame, GradientOverlay } from "@/components";
import { GameActionBar } from "@/features/game-action-bar/GameActionBar";
import { AccountMenu } from "./AccountMenu";

export const NAV_TABS = [
  { label: "Main", path: "/" },
  { label: "Settings", path: "/settings" },
] as const;

/** The first tab whose path matches: itself and everything below it, except "/" which matches only "/". */
export function tabForLocation(pathname: string): number | false {
  const index = NAV_TABS.findIndex(({ path }) =>
    path === "/" ? pathname === "/" : pathname === path || pathname.startsWith(path + "/"),
  );
  return index < 0 ? false : index;
}

const RouterTab = createLink(Tab);

export type NavPath = (typeof NAV_TABS)[number]["path"];

export function NavTab({ label, path, ...tabProps }: { label: string; path: NavPath; value?: number }) {
  return (
    <RouterTab
      {...tabProps}
      label={label}
      to={path}
      onClick={() => console.log("You clicked a tab.")}
      sx={(theme: Theme) => ({
        "&.Mui-selected": {
          filter: `drop-shadow(0 0 4px ${theme.palette.primary.light})`,
          position: "relative",
          "&::after": {
            content: '""',
            position: "absolute",
            inset: 0,
            opacity: 0.1,
            boxShadow: `inset 0 -24px 1em 0.1em ${theme.palette.primary.dark}`,
            pointerEvents: "none",
          },
        },
      })}
    />
  );
}

function NavTabs({ value, onChange, fullWidth }: { value: number | false; onChange(value: number): void; fullWidth?: boolean }) {
  return (
    <Tabs
      value={value}
      onChange={(_event, next: number) => onChange(next)}
      variant={fullWidth ? "fullWidth" : "standard"}
      centered={!fullWidth}
      slotProps={{
        indicator: {
          sx: (theme: Theme) => ({
            background: `radial-gradient(at bottom center, ${theme.palette.primary.dark} 29%, transparent 100%)`,
          }),
        },
      }}
      sx={
        fullWidth
          ? { "& .MuiTab-root:first-of-type": { borderLeft: "none" }, "& .MuiTab-root:last-of-type": { borderRight: "none" } }
          : undefined
      }
    >
      {NAV_TABS.map((tab, index) => (
        <NavTab key={tab.path} label={tab.label} path={tab.path} value={index} />
      ))}
    </Tabs>
  );
}

export function DefaultLayout({ children }: { children?: ReactNode }) {
  const medium = useMediaQuery((theme: Theme) => theme.breakpoints.up("medium"));
  const expanded = useMediaQuery((theme: Theme) => theme.breakpoints.up("expanded"));
  const { pathname } = useLocation();
  // Chosen once from the location; afterwards only a pick in either bar changes it.
  const [tab, setTab] = useState<number | false>(() => tabForLocation(pathname));

  return (
    <Box sx={{ display: "flex", flexDirection: "column", height: "100%" }}>
      <BackgroundStyles />
      <AppBar position="static" elevation={8} sx={{ bgcolor: "black", backgroundImage: "none" }}>
        {/* The dense variant has no width-dependent heights of its own; the minimum is set here. */}
        <Toolbar variant="dense" sx={{ minHeight: 64, px: expanded ? 3 : 2 }}>
          <Box component="img" src={logo} alt="Logo" sx={{ height: 40 }} />
          {medium ? (
            <Box sx={{ flexGrow: 1, px: 2, alignSelf: "stretch", display: "flex", justifyContent: "center" }}>
              <NavTabs value={tab} onChange={setTab} />
            </Box>
          ) : (
            <Box sx={{ flexGrow: 1 }} />
          )}
          <Box sx={{ width: medium ? 196 : "auto", display: "flex", justifyContent: "flex-end" }}>
            <AccountMenu />
          </Box>
        </Toolbar>
        {!medium && (
          <Frame sx={{ borderTop: 1, borderColor: "divider" }}>
            <NavTabs value={tab} onChange={setTab} fullWidth />
          </Frame>
        )}
      </AppBar>
      <Box
        sx={{
          flexGrow: 1,
          minHeight: 0,
          display: "flex",
          flexDirection: "column",
          overflow: "hidden",
          background: "radial-gradient(rgba(255,255,255,0.1) 0.25px, transparent 0.25px)",
          backgroundSize: "5px 5px",
        }}
      >
        <GradientOverlay />
        {children ?? <Outlet />}
        <Box sx={{ p: 4, pt: 2 }}>
          <GameActionBar />
        </Box>
      </Box>
    </Box>
  );
}
