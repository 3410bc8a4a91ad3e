// The privacy policy for reading only, as the enlist page's link shows it: the consent dialog's text in
// a dialog that "Close", Escape or a click outside it closes.
import Button from "@mui/material/Button";
import Dialog from "@mui/material/Dialog";
import DialogActions from "@mui/material/DialogActions";
import DialogContent from "@mui/material/DialogContent";
import DialogTitle from "@mui/material/DialogTitle";
import Typography from "@mui/material/Typography";
import { PrivacyPolicy } from "./PrivacyPolicyDialog";

export function PrivacyPolicyReader({ open, onClose }: { open: boolean; onClose(): void }) {
  return (
    <Dialog open={open} onClose={onClose} scroll="paper" maxWidth="medium" fullWidth aria-labelledby="privacy-policy-title">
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
