// The signed-out pages scroll inside this box; the window body itself never scrolls.
import Box from "@mui/material/Box";
import type { ReactNode } from "react";

export function ScrollBox({ children }: { children?: ReactNode }) {
  return <Box sx={{ position: "relative", height: "100%", overflowY: "auto" }}>{children}</Box>;
}
