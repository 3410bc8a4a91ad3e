// The game client folder and the launch options. Every change is stored at once; there is no save button.
import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import FormControlLabel from "@mui/material/FormControlLabel";
import FormGroup from "@mui/material/FormGroup";
import Paper from "@mui/material/Paper";
import Switch from "@mui/material/Switch";
import TextField from "@mui/material/TextField";
import Typography from "@mui/material/Typography";
import { Frame, GradientOverlay } from "@/components";
import { pickInstallDir } from "@/features/game-action-bar/pickInstallDir";
import { SettingsKey, useSetting } from "@/providers/SettingsProvider";

type SwitchKey = SettingsKey.AUTO_LOGIN | SettingsKey.SKIP_INTROS | SettingsKey.ENABLE_FP_KILLCAM;

function store(write: Promise<void>) {
  write.catch((error) => console.error(error));
}

function SettingSwitch({ settingKey, label }: { settingKey: SwitchKey; label: string }) {
  const [value, setValue] = useSetting(settingKey);
  const shown = value === true;
  return (
    <FormControlLabel
      label={label}
      control={<Switch checked={shown} onChange={() => store(setValue(!shown))} />}
    />
  );
}

export function SettingsPage() {
  const [installDir, setInstallDir] = useSetting(SettingsKey.INSTALL_DIR);
  const [customArgs, setCustomArgs] = useSetting(SettingsKey.CUSTOM_LAUNCH_ARGS);

  const selectFolder = () => {
    pickInstallDir().then(
      (folder) => store(setInstallDir(folder)),
      () => {
        // A cancelled dialog leaves the folder as it was.
      },
    );
  };

  return (
    <Box sx={{ display: "flex", flexDirection: "column", flexGrow: 1, minHeight: 0 }}>
      <GradientOverlay direction="up" />
      <Box sx={{ display: "flex", flexDirection: "column", flexGrow: 1, minHeight: 0, p: 4, gap: 2 }}>
        <Typography variant="f1">Settings</Typography>
        <Frame sx={{ flexGrow: 1 }}>
          <Paper sx={{ height: "100%", p: 2 }}>
            <Typography variant="h3" sx={{ mt: 1, pb: 1 }}>
              General
            </Typography>
            <Box sx={{ display: "flex", pt: 2, gap: 1 }}>
              <TextField
                name="installDir"
                label="Vorlan Client folder"
                helperText="This folder should contain 3 folders: Binaries, Engine & VorlanGame"
                value={installDir ?? ""}
                onChange={(event) => store(setInstallDir(event.target.value))}
                sx={{ width: 600 }}
              />
              <Button variant="outlined" onClick={selectFolder} sx={{ height: 56 }}>
                Select folder
              </Button>
            </Box>
            <Typography variant="h3" sx={{ mt: 4, pb: 1 }}>
              Game
            </Typography>
            <FormGroup>
              <SettingSwitch settingKey={SettingsKey.AUTO_LOGIN} label="Login automatically" />
              <SettingSwitch settingKey={SettingsKey.SKIP_INTROS} label="Skip intro videos" />
              <SettingSwitch settingKey={SettingsKey.ENABLE_FP_KILLCAM} label="Enable First-Person Killcam" />
            </FormGroup>
            <TextField
              name="customLaunchArgs"
              label="Custom launch arguments"
              helperText="CAUTION: Only use this if you know what you are doing!"
              value={customArgs ?? ""}
              onChange={(event) => store(setCustomArgs(event.target.value))}
              sx={{ width: 600, mt: 2 }}
            />
          </Paper>
        </Frame>
      </Box>
    </Box>
  );
}
