// The launcher's one theme: dark palette, the five window-width breakpoints, square corners, the
// display variants f1/f2 and the component overrides. RootLayout provides it.
import type { CSSProperties } from "react";
import { createTheme, responsiveFontSizes } from "@mui/material/styles";
import furoreWoff from "@/assets/Furore-webfont.woff";

declare module "@mui/material/styles" {
  interface BreakpointOverrides {
    xs: false;
    sm: false;
    md: false;
    lg: false;
    xl: false;
    compact: true;
    medium: true;
    expanded: true;
    large: true;
    ultrawide: true;
  }
  interface TypographyVariants {
    f1: CSSProperties;
    f2: CSSProperties;
  }
  interface TypographyVariantsOptions {
    f1?: CSSProperties;
    f2?: CSSProperties;
  }
}

declare module "@mui/material/Typography" {
  interface TypographyPropsVariantOverrides {
    f1: true;
    f2: true;
  }
}

const display = (fontSize: string): CSSProperties => ({
  fontFamily: '"Furore"',
  fontWeight: 400,
  fontSize,
  lineHeight: "1.1em",
  textTransform: "uppercase",
  textShadow: "2px 2px 0 rgba(0,0,0,0.8)",
});

const tabBorder = "1px solid rgba(255,255,255, 0.2)";

// Global additions after the toolkit's baseline: the display face and the scroll bars.
const baselineAdditions = `
@font-face {
  font-family: "Furore";
  font-style: normal;
  font-weight: normal;
  font-display: block;
  src: local("Furore"), local("Furoreregular"), url(${furoreWoff}) format("woff");
}
*::-webkit-scrollbar { width: 12px; height: 12px; }
*::-webkit-scrollbar-track { background: #2c2c2c; }
*::-webkit-scrollbar-thumb { background-color: #888; border-radius: 6px; border: 3px solid #2c2c2c; }
*::-webkit-scrollbar-thumb:hover { background-color: #555; }
* { scrollbar-width: thin; scrollbar-color: #888 #2c2c2c; }
`;

const baseTheme = createTheme({
  breakpoints: {
    values: { compact: 600, medium: 840, expanded: 1200, large: 1600, ultrawide: 2560 },
  },
  shape: { borderRadius: 0 },
  palette: {
    mode: "dark",
    primary: { light: "#82fbfa", main: "#91bfb4", dark: "#53aa95" },
    secondary: { main: "#f7c739" },
    info: { main: "#00a2d6" },
    error: { main: "rgb(141, 31, 18)" },
    warning: { main: "rgb(222, 103, 44)" },
    background: { paper: "rgba(0, 5, 5, 0.8)", default: "#121212" },
    divider: "rgba(255, 255, 255, 0.2)",
  },
  typography: {
    fontFamily: '"Monda", sans-serif',
    f1: display("2.3rem"),
    f2: display("1.8rem"),
  },
  components: {
    MuiCssBaseline: { styleOverrides: baselineAdditions },
    MuiTypography: {
      defaultProps: { variantMapping: { f1: "h2", f2: "h3" } },
      styleOverrides: {
        gutterBottom: { marginBottom: "0.8em" },
        body1: { fontWeight: 500 },
        h4: { paddingTop: "0 !important" },
      },
    },
    MuiPaper: {
      styleOverrides: {
        root: { backgroundImage: "none" },
        outlined: { border: "1px solid #303634" },
      },
    },
    MuiButton: { styleOverrides: { root: { fontWeight: 700 } } },
    MuiTabs: {
      styleOverrides: {
        root: { height: "100%" },
        scroller: { height: "100%" },
        list: { height: "100%" },
      },
    },
    MuiTab: {
      styleOverrides: {
        root: {
          fontWeight: 700,
          minWidth: 0,
          paddingLeft: 24,
          paddingRight: 24,
          borderLeft: tabBorder,
          "&:last-of-type": { borderRight: tabBorder },
        },
      },
    },
    MuiAvatar: { styleOverrides: { root: { borderRadius: 0 } } },
    MuiLink: {
      defaultProps: { underline: "hover" },
      styleOverrides: { root: { cursor: "pointer" } },
    },
    MuiMenuItem: { styleOverrides: { root: { minHeight: 36 } } },
  },
});

// The toolkit's responsive font-size step (factor 2, all standard variants). Its default
// breakpoint names do not exist in this theme, so it yields one size per variant; giving it no
// breakpoints yields the same sizes without media queries on undefined widths.
export const launcherTheme = responsiveFontSizes(baseTheme, { breakpoints: [] });
