// The home page: greeting, online counts, the beta notice and the promotional video.
import Box from "@mui/material/Box";
import Typography from "@mui/material/Typography";
import { Navigate } from "@tanstack/react-router";
import { Frame, GradientOverlay, Panel } from "@/components";
import { useAuth } from "@/providers/AuthProvider";
import { OnlineStats } from "./OnlineStats";
import { VideoEmbed } from "./VideoEmbed";

export const PROMO_VIDEO = { id: "vorlanTrail", title: "Vorlan: frontline trailer" };

const noticeText = { color: "rgba(255,255,255,0.8)" };

export function HomePage() {
  const { user, loading } = useAuth();
  if (!user && !loading) {
    return <Navigate to="/sign-in" />;
  }
  return (
    <Box sx={{ display: "flex", flexDirection: "column", flexGrow: 1, minHeight: 0 }}>
      <GradientOverlay direction="up" />
      <Box sx={{ pt: 4 }}>
        <Typography variant="f1" component="h1" align="center">
          Welcome,{" "}
          <Box component="span" sx={{ color: "primary.main" }}>
            {user?.username}
          </Box>
        </Typography>
        <Typography variant="h6" align="center">
          THE FRONTLINE IS WAITING
        </Typography>
      </Box>
      <Box sx={{ display: "flex", flexGrow: 1, minHeight: 0, p: 4, gap: 4 }}>
        <Box sx={{ width: 400, flexShrink: 0, display: "flex", flexDirection: "column", gap: 2 }}>
          <Panel title="Online Stats">
            <OnlineStats />
          </Panel>
          <Panel title="BETA NOTICE" titleColor="red">
            <Typography variant="body2" sx={noticeText} gutterBottom>
              {"> Glitches & bugs may happen, please report any issues you might experience"}
            </Typography>
            <Typography variant="body2" sx={noticeText}>
              {"> Player stats / inventories in open beta might not persist into a full launch for technical reasons"}
            </Typography>
          </Panel>
        </Box>
        <Frame sx={{ flexGrow: 1 }}>
          <VideoEmbed videoId={PROMO_VIDEO.id} title={PROMO_VIDEO.title} />
        </Frame>
      </Box>
    </Box>
  );
}
