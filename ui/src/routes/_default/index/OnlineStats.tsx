// The service's online counts; empty cells until the first answer.
import Box from "@mui/material/Box";
import Typography from "@mui/material/Typography";
import { useQuery } from "@tanstack/react-query";
import { getStats } from "@/api";

// The Windows web view's "GrayText"; the system colour of WebKitGTK is a light-theme
// rgba(0,0,0,0.4) that cannot be read on the dark page.
const GRAY_TEXT = "#6d6d6d";

function StatRow({ value, label, caption }: { value: unknown; label: string; caption: string }) {
  return (
    <Box sx={{ display: "flex", gap: 3, alignItems: "center" }}>
      <Typography variant="h2" sx={{ width: 100, color: "primary.main" }}>
        {value === undefined || value === null ? "" : String(value)}
      </Typography>
      <Box>
        <Typography variant="h5">{label}</Typography>
        <Typography variant="body2" sx={{ color: GRAY_TEXT }}>
          {caption}
        </Typography>
      </Box>
    </Box>
  );
}

export function OnlineStats() {
  const { data } = useQuery({ queryKey: ["stats"], queryFn: getStats });
  return (
    <Box sx={{ display: "flex", flexDirection: "column", gap: 2 }}>
      <StatRow value={data?.onlineServers} label="GAMESERVERS" caption="ACROSS 3 REGIONS" />
      <StatRow value={data?.onlinePlayers} label="PLAYERS" caption="IN-MATCH" />
    </Box>
  );
}
