// The privacy policy for reading only, as the enlist page's link shows it: the consent dialog's text in
// a dialog that "Close", Escape or a click outside it closes. Its surface is opaque: the theme's paper
// colour is translucent, so it lies on the consent dialog's solid layer and the form does not show through.
import Button from "@mui/material/Button";
import Dialog from "@mui/material/Dialog";
import DialogActions from "@mui/material/DialogActions";
import DialogContent from "@mui/material/DialogContent";
import DialogTitle from "@mui/material/DialogTitle";
import Typography from "@mui/material/Typography";
import type { Theme } from "@mui/material/styles";
import { PrivacyPolicy } from "./PrivacyPolicyDialog";

const opaqueSurface = {
  backgroundColor: "#2e2e2e",
  backgroundImage: (theme: Theme) =>
    `linear-gradient(${theme.palette.background.paper}, ${theme.palette.background.paper})`,
};

export function PrivacyPolicyReader({ open, onClose }: { open: boolean; onClose(): void }) {
  return (
    <Dialog
      open={open}
      onClose={onClose}
      scroll="paper"
      maxWidth="medium"
      fullWidth
      aria-labelledby="privacy-policy-title"
      slotProps={{ paper: { sx: opaqueSurface } }}
    >
      <DialogTitle component="div" id="privacy-policy-title">
        <Typography variant="f2">Privacy Policy</Typography>
      </DialogTitle>
      <DialogContent dividers>
        <PrivacyPolicy />
      </DialogContent>
      <DialogActions>
        <Button variant="outlined" onClick={onClose}>
          Close
        </Button>
      </DialogActions>
    </Dialog>
  );
}
