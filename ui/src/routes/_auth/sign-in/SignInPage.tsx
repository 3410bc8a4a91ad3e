// Sign-in with e-mail address and password. There is no form element, so the web view makes no
// checks of its own and only Enter in the password field submits.
import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import Stack from "@mui/material/Stack";
import TextField from "@mui/material/TextField";
import Typography from "@mui/material/Typography";
import { useForm } from "@tanstack/react-form";
import { useNavigate } from "@tanstack/react-router";
import { useState, type KeyboardEvent } from "react";
import { useAuth } from "@/providers/AuthProvider";
import { useGameCredentials } from "@/providers/SettingsProvider";
import { fieldError } from "../formErrors";
import { PageAlert, failureMessage } from "../PageAlert";
import { RouterLink } from "../RouterLink";

interface SignInValues {
  email: string;
  password: string;
}

function validateSignIn({ value }: { value: SignInValues }) {
  const fields: Partial<Record<keyof SignInValues, string>> = {};
  if (!value.email) fields.email = "Required";
  if (!value.password) fields.password = "Required";
  return Object.keys(fields).length ? { fields } : undefined;
}

export function SignInPage() {
  const { signInWithService } = useAuth();
  const { setGameCredentials } = useGameCredentials();
  const navigate = useNavigate();
  const [alert, setAlert] = useState<string | null>(null);

  const form = useForm({
    defaultValues: { email: "", password: "" } as SignInValues,
    validators: { onChange: validateSignIn },
    onSubmit: async ({ value }) => {
      try {
        await signInWithService("password", { user: { email: value.email }, password: value.password });
      } catch (error) {
        console.error(error);
        const message = failureMessage(error);
        if (message) setAlert(message);
        return;
      }
      // The credentials are kept for the game's own sign-in; their failures do not stop this one.
      void setGameCredentials({ login: value.email, password: value.password });
      await navigate({ to: "/" });
    },
  });

  const submitOnEnter = (event: KeyboardEvent) => {
    // The button is disabled while a sign-in runs; Enter must not start a second one either.
    if (event.key === "Enter" && !form.state.isSubmitting) void form.handleSubmit();
  };

  return (
    <>
      <PageAlert open={alert !== null} severity="error" message={alert ?? ""} onClose={() => setAlert(null)} />
      <form.Subscribe selector={(state) => [state.submissionAttempts > 0, state.isSubmitting] as const}>
        {([submitted, submitting]) => (
          <Stack spacing={3}>
            <Typography variant="f2" gutterBottom>
              Sign in
            </Typography>
            <form.Field name="email">
              {(field) => {
                const error = fieldError(field.state.meta, submitted);
                return (
                  <TextField
                    id="email"
                    label="Email"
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
            <form.Field name="password">
              {(field) => {
                const error = fieldError(field.state.meta, submitted);
                return (
                  <TextField
                    id="password"
                    label="Password"
                    type="password"
                    variant="outlined"
                    fullWidth
                    value={field.state.value}
                    onChange={(event) => field.handleChange(event.target.value)}
                    onKeyUp={submitOnEnter}
                    error={Boolean(error)}
                    helperText={error}
                  />
                );
              }}
            </form.Field>
            <Box sx={{ display: "flex", gap: 3, alignItems: "center", justifyContent: "space-between" }}>
              <Button
                variant="contained"
                color="primary"
                size="large"
                fullWidth
                disabled={submitting}
                onClick={() => void form.handleSubmit()}
              >
                Sign in
              </Button>
              <RouterLink to="/reset-password" sx={{ textAlign: "right", flexShrink: 0 }}>
                Lost your password?
              </RouterLink>
            </Box>
          </Stack>
        )}
      </form.Subscribe>
    </>
  );
}
