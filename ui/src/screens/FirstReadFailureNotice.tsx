// Stands over the loading screen when the first read of the user failed: what happened, "Retry",
// which reads the user again, and "Sign in again", which drops the stored session for the sign-in page.
import Button from "@mui/material/Button";
import Dialog from "@mui/material/Dialog";
import DialogActions from "@mui/material/DialogActions";
import DialogContent from "@mui/material/DialogContent";
import DialogContentText from "@mui/material/DialogContentText";
import DialogTitle from "@mui/material/DialogTitle";
import { useNavigate } from "@tanstack/react-router";
import { useState } from "react";
import { useAuth, type FirstReadFailure } from "@/providers/AuthProvider";

export const FIRST_READ_FAILURE_TEXT: Record<FirstReadFailure, string> = {
  unreachable: "The Skarvelion service cannot be reached. Check your connection, then retry.",
  refused: "The Skarvelion service did not accept your stored session. Sign in again, or retry.",
};

export function FirstReadFailureNotice({ failure }: { failure: FirstReadFailure }) {
  const { fetchUser, forgetSession } = useAuth();
  const navigate = useNavigate();
  const [reading, setReading] = useState(false);

  const retry = () => {
    setReading(true);
    fetchUser()
      .catch((error) => console.error(error))
      .finally(() => setReading(false));
  };

  const signInAgain = () => {
    forgetSession();
    navigate({ to: "/sign-in" }).catch((error) => console.error(error));
  };

  return (
    // No onClose: the player goes on through one of the two buttons.
    <Dialog open aria-labelledby="first-read-failure-title">
      <DialogTitle id="first-read-failure-title">Cannot sign you in</DialogTitle>
      <DialogContent>
        <DialogContentText>{FIRST_READ_FAILURE_TEXT[failure]}</DialogContentText>
      </DialogContent>
      <DialogActions>
        <Button variant="outlined" onClick={retry} disabled={reading}>
          Retry
        </Button>
        <Button variant="outlined" onClick={signInAgain}>
          Sign in again
        </Button>
      </DialogActions>
    </Dialog>
  );
}
