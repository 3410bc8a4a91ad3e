// The framed single column of the signed-out pages; below the compact width it fills the window.
import Box from "@mui/material/Box";
import Container from "@mui/material/Container";
import Paper from "@mui/material/Paper";
import useMediaQuery from "@mui/material/useMediaQuery";
import type { Theme } from "@mui/material/styles";
import type { ReactNode } from "react";
import { BackgroundStyles } from "@/components/BackgroundStyles";
import { Frame } from "@/components/Frame";
import { GradientOverlay } from "@/components/GradientOverlay";

export function AuthLayout({ children }: { children?: ReactNode }) {
  const wide = useMediaQuery((theme: Theme) => theme.breakpoints.up("compact"));
  return (
    <>
      <BackgroundStyles />
      <GradientOverlay />
      <Container disableGutters maxWidth={false} sx={wide ? { maxWidth: 600, px: 2 } : undefined}>
        <Box sx={wide ? { px: 4, py: 6 } : { px: 0, py: 2 }}>
          <Frame>
            <Paper variant={wide ? "outlined" : "elevation"} sx={wide ? { p: 8 } : { px: 2, py: 4 }}>
              {children}
            </Paper>
          </Frame>
        </Box>
      </Container>
    </>
  );
}
