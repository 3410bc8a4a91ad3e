// The consent dialog a signed-in player must answer: "Accept" records the acceptance with the
// service, "Decline" closes the window and so ends the program. Nothing else closes it.
import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import Dialog from "@mui/material/Dialog";
import DialogContent from "@mui/material/DialogContent";
import DialogTitle from "@mui/material/DialogTitle";
import Typography from "@mui/material/Typography";
import { Frame, MarkdownView } from "@/components";
import { useAuth } from "@/providers/AuthProvider";
import { closeWindow } from "@/shell";
import { PRIVACY_POLICY_TEXT } from "./privacyPolicyText";

export function PrivacyPolicy() {
  return <MarkdownView content={PRIVACY_POLICY_TEXT} />;
}

export function PrivacyPolicyDialog() {
  const { loading, user, acceptDataUsage } = useAuth();
  const open = !loading && !!user && user.personalDataUsageAccepted !== true;

  return (
    // No onClose: Escape and clicks outside the content do nothing.
    <Dialog fullScreen open={open} sx={{ backgroundColor: "#2e2e2e" }}>
      <DialogTitle component="div">
        <Typography variant="f1">Privacy Policy</Typography>
      </DialogTitle>
      <DialogContent>
        <Frame sx={{ height: "100%" }}>
          <Box sx={{ border: "1px solid #333", height: "100%", overflowY: "auto", p: 2 }}>
            <PrivacyPolicy />
          </Box>
        </Frame>
      </DialogContent>
      <Box sx={{ display: "flex", justifyContent: "center", gap: 2, pb: 3 }}>
        <Button variant="outlined" onClick={() => void acceptDataUsage()}>
          Accept
        </Button>
        <Button variant="outlined" onClick={() => closeWindow().catch((error) => console.error(error))}>
          Decline
        </Button>
      </Box>
    </Dialog>
  );
}
