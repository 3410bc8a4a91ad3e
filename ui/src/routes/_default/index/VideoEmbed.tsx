// A 16:9 box with an embedded video of the public video service.
import Box from "@mui/material/Box";

export const VIDEO_EMBED_BASE = "https://www.youtube-nocookie.com/embed/";

// The player runs its own scripts on its own origin (its storage, media and full screen need that) and
// gets nothing more: no navigation of our page, no modal dialogs or printing, no pointer lock, no forms,
// no popups (the shell opens no window anyway), no downloads. Full screen comes from allowFullScreen.
export const VIDEO_SANDBOX = "allow-scripts allow-same-origin";

export function VideoEmbed({ videoId, title }: { videoId: string; title: string }) {
  return (
    <Box sx={{ position: "relative", height: 0, pb: "56.25%", overflow: "hidden" }}>
      <Box
        component="iframe"
        width="853"
        height="480"
        src={VIDEO_EMBED_BASE + videoId}
        title={title}
        sandbox={VIDEO_SANDBOX}
        allow="accelerometer; autoplay; clipboard-write; encrypted-media; gyroscope; picture-in-picture; web-share;"
        allowFullScreen
        referrerPolicy="strict-origin-when-cross-origin"
        sx={{ position: "absolute", top: 0, left: 0, width: "100%", height: "100%", border: 0 }}
      />
    </Box>
  );
}
