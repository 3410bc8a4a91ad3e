// The full-window loading screen: the looping loading video on black.
import Box from "@mui/material/Box";
import { loadingAnimB } from "@/assets";

export function LoadingScreen() {
  return (
    <Box
      data-testid="loading-screen"
      sx={{ bgcolor: "#000", width: "100vw", height: "100vh", display: "flex", justifyContent: "center" }}
    >
      {/* defaultMuted also sets the muted attribute, which the web view's autoplay rule looks at. */}
      <video
        id="loading-animation"
        autoPlay
        loop
        muted
        width={512}
        ref={(video) => {
          if (video) video.defaultMuted = true;
        }}
      >
        <source src={loadingAnimB} type="video/webm" />
        Your browser does not support the video tag.
      </video>
    </Box>
  );
}
