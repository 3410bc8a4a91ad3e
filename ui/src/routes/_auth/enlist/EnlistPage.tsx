// The form for a new account. The web view checks the e-mail format and the two required boxes
// first; the form handling then checks the rest, including a passed captcha.
import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import Checkbox from "@mui/material/Checkbox";
import Divider from "@mui/material/Divider";
import FormControlLabel from "@mui/material/FormControlLabel";
import FormHelperText from "@mui/material/FormHelperText";
import Link from "@mui/material/Link";
import Stack from "@mui/material/Stack";
import TextField from "@mui/material/TextField";
import Typography from "@mui/material/Typography";
import { useForm } from "@tanstack/react-form";
import { useNavigate } from "@tanstack/react-router";
import { useState, type ReactNode } from "react";
import { RECAPTCHA_SITE_KEY } from "@/config";
import { PrivacyPolicyReader } from "@/features/privacy-policy/PrivacyPolicyReader";
import { fieldError } from "../formErrors";
import { PageAlert, failureMessage } from "../PageAlert";
import { RouterLink } from "../RouterLink";
import { CaptchaFrame } from "./CaptchaFrame";
import { checkCaptcha } from "./captchaCheck";
import { CALLSIGN_RULES, ENLIST_DEFAULTS, PASSWORD_RULES, validateEnlist, type EnlistValues } from "./rules";

function validate({ value }: { value: EnlistValues }) {
  const fields = validateEnlist(value);
  return Object.keys(fields).length ? { fields } : undefined;
}

function firstError(meta: { errors: unknown[] }): string | undefined {
  return fieldError(meta, true);
}

function RulesDisclosure({ summary, rules }: { summary: string; rules: readonly string[] }) {
  return (
    <Box component="details" sx={{ typography: "body2" }}>
      <Box component="summary" sx={{ cursor: "pointer" }}>
        {summary}
      </Box>
      <Box component="ul" sx={{ my: 1 }}>
        {rules.map((rule) => (
          <li key={rule}>{rule}</li>
        ))}
      </Box>
    </Box>
  );
}

function BoxHint({ children }: { children?: ReactNode }) {
  return <FormHelperText sx={{ ml: 6, mt: 0 }} error={Boolean(children)}>{children}</FormHelperText>;
}

export function EnlistPage() {
  const navigate = useNavigate();
  const [generalError, setGeneralError] = useState<string | null>(null);
  const [policyOpen, setPolicyOpen] = useState(false);

  const form = useForm({
    defaultValues: ENLIST_DEFAULTS,
    validators: { onChange: validate },
    onSubmit: async () => {
      try {
        // Creating the account is not part of the launcher: a valid form only leads home.
        await navigate({ to: "/" });
      } catch (error) {
        setGeneralError(failureMessage(error));
      }
    },
  });

  // Each token starts its own check; the widget's own expiry of a response changes nothing here.
  const onCaptchaToken = (token: string) => {
    void checkCaptcha(token).then((verified) => {
      if (verified !== null) form.setFieldValue("captchaVerified", verified);
    });
  };

  return (
    <>
      <form.Subscribe
        selector={(state) => [state.submissionAttempts > 0, state.fieldMeta.captchaVerified?.errors ?? []] as const}
      >
        {([submitted, captchaErrors]) => {
          const captchaError = fieldError({ errors: captchaErrors }, submitted);
          return (
            // Open exactly while the captcha is unverified after a submit, so it has no close button.
            <PageAlert
              open={Boolean(captchaError)}
              severity="error"
              message={"Human verification: " + (captchaError ?? "")}
              marginTop={5}
            />
          );
        }}
      </form.Subscribe>
      <PageAlert
        open={generalError !== null}
        severity="error"
        message={generalError ?? ""}
        onClose={() => setGeneralError(null)}
        marginTop={5}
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
                Enlist (new account)
              </Typography>
              <Box>
                <form.Field name="username">
                  {(field) => {
                    const error = fieldError(field.state.meta, submitted);
                    return (
                      <TextField
                        id="username"
                        label="Callsign"
                        variant="outlined"
                        fullWidth
                        sx={{ mb: 1 }}
                        value={field.state.value}
                        onChange={(event) => field.handleChange(event.target.value)}
                        error={Boolean(error)}
                        helperText={error}
                      />
                    );
                  }}
                </form.Field>
                <RulesDisclosure summary="Show callsign rules" rules={CALLSIGN_RULES} />
              </Box>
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
              <Box>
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
                        sx={{ mb: 1 }}
                        value={field.state.value}
                        onChange={(event) => field.handleChange(event.target.value)}
                        error={Boolean(error)}
                        helperText={error}
                      />
                    );
                  }}
                </form.Field>
                <RulesDisclosure summary="Show password rules" rules={PASSWORD_RULES} />
              </Box>
              <form.Field name="communityProjectAccepted">
                {(field) => (
                  <Box>
                    <FormControlLabel
                      label="I accept that this is a community project, in no way associated with Vorlan Interactive or Brightmoor Publishing, the companies that developed and published the game."
                      control={
                        <Checkbox
                          // Required on the input itself, so the label carries no asterisk.
                          slotProps={{ input: { required: true } }}
                          color="primary"
                          id="communityProjectAccepted"
                          name="communityProjectAccepted"
                          sx={{ mr: 2 }}
                          checked={field.state.value}
                          onChange={(event) => field.handleChange(event.target.checked)}
                        />
                      }
                    />
                    {/* Shown once the form has been validated, without waiting for a submit. */}
                    <BoxHint>{field.state.value ? undefined : firstError(field.state.meta)}</BoxHint>
                  </Box>
                )}
              </form.Field>
              <form.Field name="personalDataUsageAccepted">
                {(field) => (
                  <Box>
                    <FormControlLabel
                      label={
                        <Typography variant="body1">
                          I accept that my personal data will be used to allow playing the game and optimise
                          performance, according to the{" "}
                          {/* The shell opens no second window, so the policy shows here, in a dialog. */}
                          <Link
                            href="/privacy-policy"
                            onClick={(event) => {
                              event.preventDefault();
                              setPolicyOpen(true);
                            }}
                          >
                            privacy policy
                          </Link>
                          .
                        </Typography>
                      }
                      control={
                        <Checkbox
                          // Required on the input itself, so the label carries no asterisk.
                          slotProps={{ input: { required: true } }}
                          color="primary"
                          id="personalDataUsageAccepted"
                          name="personalDataUsageAccepted"
                          sx={{ mr: 2 }}
                          checked={field.state.value}
                          onChange={(event) => field.handleChange(event.target.checked)}
                        />
                      }
                    />
                    <BoxHint>{field.state.value ? undefined : firstError(field.state.meta)}</BoxHint>
                  </Box>
                )}
              </form.Field>
              <CaptchaFrame siteKey={RECAPTCHA_SITE_KEY} onToken={onCaptchaToken} />
              <Button type="submit" variant="contained" color="primary" size="large" disabled={submitting}>
                Enlist
              </Button>
            </Stack>
          )}
        </form.Subscribe>
      </form>
      <PrivacyPolicyReader open={policyOpen} onClose={() => setPolicyOpen(false)} />
      <Divider sx={{ mt: 3, mb: 2 }} />
      <RouterLink to="/sign-in">Already have an account?</RouterLink>
    </>
  );
}
