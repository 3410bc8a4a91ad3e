// The message bar at the top centre of the window that the signed-out pages use for results.
// It stays until its close button is pressed (an alert without onClose has none); clicks elsewhere
// leave it open.
import Alert, { type AlertColor } from "@mui/material/Alert";
import Snackbar from "@mui/material/Snackbar";

export interface PageAlertProps {
  open: boolean;
  severity: AlertColor;
  message: string;
  onClose?: () => void;
  /** Top margin of the alert in spacing units. */
  marginTop?: number;
}

export function PageAlert({ open, severity, message, onClose, marginTop = 3 }: PageAlertProps) {
  return (
    <Snackbar open={open} anchorOrigin={{ vertical: "top", horizontal: "center" }}>
      <Alert severity={severity} onClose={onClose} sx={{ mt: marginTop }}>
        {message}
      </Alert>
    </Snackbar>
  );
}

/** The message of a failure; the shell's transport failures are plain texts and carry none. */
export function failureMessage(error: unknown): string {
  if (typeof error === "object" && error !== null && "message" in error) {
    const message = (error as { message: unknown }).message;
    return typeof message === "string" ? message : String(message ?? "");
  }
  return "";
}
