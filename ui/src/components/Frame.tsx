// A box with a 1 px white dot in each corner, drawn over its children without catching the pointer.
import type { ReactNode } from "react";
import Box from "@mui/material/Box";
import type { SxProps, Theme } from "@mui/material/styles";

const corners = [
  { top: 0, left: 0 },
  { top: 0, right: 0 },
  { bottom: 0, left: 0 },
  { bottom: 0, right: 0 },
];

export interface FrameProps {
  children?: ReactNode;
  sx?: SxProps<Theme>;
}

export function Frame({ children, sx }: FrameProps) {
  return (
    <Box sx={[{ position: "relative" }, ...(Array.isArray(sx) ? sx : [sx])]}>
      {children}
      <Box aria-hidden data-frame-dots sx={{ position: "absolute", inset: 0, pointerEvents: "none" }}>
        {corners.map((corner, index) => (
          <Box
            key={index}
            sx={{ position: "absolute", width: "1px", height: "1px", bgcolor: "common.white", ...corner }}
          />
        ))}
      </Box>
    </Box>
  );
}
