// A darkening gradient behind the content: dark at the top, or at the bottom with direction "up".
import Box from "@mui/material/Box";

export interface GradientOverlayProps {
  direction?: "up" | "down";
  height?: string;
  position?: "fixed" | "absolute" | "relative" | "static" | "sticky";
}

export function GradientOverlay({ direction, height = "100%", position = "fixed" }: GradientOverlayProps) {
  const towards = direction === "up" ? "to top" : "to bottom";
  return (
    <Box sx={{ position, top: 0, left: 0, width: "100%", height: "100%", zIndex: -1 }}>
      <Box
        data-testid="gradient-overlay-layer"
        sx={{
          position: "absolute",
          top: 0,
          left: 0,
          width: "100%",
          height,
          background: `linear-gradient(${towards}, rgba(0,0,0,0.8), transparent)`,
        }}
      />
    </Box>
  );
}
