// A titled card in a Frame; the title is shown in capitals of the player's locale.
import type { ReactNode } from "react";
import Box from "@mui/material/Box";
import Paper from "@mui/material/Paper";
import Typography from "@mui/material/Typography";
import { Frame } from "./Frame";

export interface PanelProps {
  children?: ReactNode;
  title: string;
  titleColor?: string;
}

export function Panel({ children, title, titleColor }: PanelProps) {
  return (
    <Frame sx={{ flexGrow: 1 }}>
      <Paper sx={{ height: "100%", background: "rgba(0,0,0,0.4)", border: "1px solid #343434" }}>
        <Box sx={{ background: "rgba(0,0,0,0.1)", p: 2 }}>
          <Typography variant="subtitle1" sx={{ color: titleColor ?? "text.primary" }}>
            {title.toLocaleUpperCase()}
          </Typography>
        </Box>
        <Box sx={{ p: 2 }}>{children}</Box>
      </Paper>
    </Frame>
  );
}
