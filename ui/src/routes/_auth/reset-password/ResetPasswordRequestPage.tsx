// Asks the service to send a password-reset link. A form element, so the web view checks the
// e-mail format before the form handling runs.
import Button from "@mui/material/Button";
import Divider from "@mui/material/Divider";
import Stack from "@mui/material/Stack";
import TextField from "@mui/material/TextField";
import Typography from "@mui/material/Typography";
import type { AlertColor } from "@mui/material/Alert";
import { useForm } from "@tanstack/react-form";
import { useState } from "react";
import { restClient } from "@/api";
import { fieldError } from "../formErrors";
import { PageAlert, failureMessage } from "../PageAlert";
import { RouterLink } from "../RouterLink";

function validateReset({ value }: { value: { email: string } }) {
  return value.email ? undefined : { fields: { email: "Required" } };
}

export function ResetPasswordRequestPage() {
  const [alert, setAlert] = useState<{ severity: AlertColor; message: string } | null>(null);

  const form = useForm({
    defaultValues: { email: "" },
    validators: { onChange: validateReset },
    onSubmit: async ({ value }) => {
      try {
        await restClient.sendResetPasswordEmail(value.email);
        setAlert({ severity: "success", message: "Email sent" });
      } catch (error) {
        // Opens even without a message.
        setAlert({ severity: "error", message: failureMessage(error) });
      }
    },
  });

  return (
    <>
      <PageAlert
        open={alert !== null}
        severity={alert?.severity ?? "error"}
        message={alert?.message ?? ""}
        onClose={() => setAlert(null)}
      />
      <form
        onSubmit={(event) => {
          event.preventDefault();
          void form.handleSubmit();
        }}
      >
        <form.Subscribe selector={(state) => [state.submissionAttempts > 0, state.isSubmitting] as const}>
          {([submitted, submitting]) => (
            <Stack spacing={3}>
              <Typography variant="f2" gutterBottom>
                Reset your password
              </Typography>
              <Typography variant="body2">
                Please enter the email address you used to enlist so we can send you a link to reset your password:
              </Typography>
              <form.Field name="email">
                {(field) => {
                  const error = fieldError(field.state.meta, submitted);
                  return (
                    <TextField
                      id="email"
                      label="Email address"
                      type="email"
                      variant="outlined"
                      fullWidth
                      value={field.state.value}
                      onChange={(event) => field.handleChange(event.target.value)}
                      error={Boolean(error)}
                      helperText={error}
                    />
                  );
                }}
              </form.Field>
              <Button type="submit" variant="contained" color="primary" size="large" disabled={submitting}>
                Send email
              </Button>
            </Stack>
          )}
        </form.Subscribe>
      </form>
      <Divider sx={{ mt: 3, mb: 2 }} />
      <RouterLink to="/sign-in">Sign in</RouterLink>
    </>
  );
}
