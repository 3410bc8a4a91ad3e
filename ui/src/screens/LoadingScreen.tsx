// The full-window loading screen: the looping loading video on black.
import Box from "@mui/material/Box";
import { loadingAnimB } from "@/assets";
import { usePlayableMediaUrl } from "@/hooks/usePlayableMediaUrl";

export function LoadingScreen() {
  const video = usePlayableMediaUrl(loadingAnimB);
  return (
    <Box
      data-testid="loading-screen"
      sx={{ bgcolor: "#000", width: "100vw", height: "100vh", display: "flex", justifyContent: "center" }}
    >
      {/* defaultMuted also sets the muted attribute, which the web view's autoplay rule looks at. */}
      <video
        key={video ?? "pending"}
        id="loading-animation"
        autoPlay
        loop
        muted
        width={512}
        ref={(video) => {
          if (video) video.defaultMuted = true;
        }}
      >
        {video && <source src={video} type="video/webm" />}
        Your browser does not support the video tag.
      </video>
    </Box>
  );
}
