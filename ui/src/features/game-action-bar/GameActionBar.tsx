// The strip at the bottom of the main layout: progress on the left, one large button on the right
// that takes the player from choosing a folder through the update to launching the game.
import Box from "@mui/material/Box";
import Button, { type ButtonProps } from "@mui/material/Button";
import LinearProgress from "@mui/material/LinearProgress";
import Typography from "@mui/material/Typography";
import { Frame } from "@/components/Frame";
import { SettingsKey, useGameCredentials, useSetting } from "@/providers/SettingsProvider";
import { chooseActionButton } from "./buttonState";
import { launchGame } from "./launchGame";
import { pickInstallDir } from "./pickInstallDir";
import { useGamePatch } from "./useGamePatch";
import { useGameStatus } from "./useGameStatus";

function ActionButton(props: ButtonProps) {
  return (
    <Button variant="outlined" size="large" fullWidth color="primary" sx={{ whiteSpace: "nowrap" }} {...props} />
  );
}

export function SelectFolderButton() {
  const [installDir, setInstallDir] = useSetting(SettingsKey.INSTALL_DIR);

  const onClick = async () => {
    let folder = installDir;
    if (!folder) {
      try {
        folder = await pickInstallDir();
      } catch {
        // Cancelled or several folders: nothing is stored.
        return;
      }
      setInstallDir(folder).catch((error) => console.error(error));
    }
    console.log("Installing to " + folder);
  };

  return <ActionButton onClick={onClick}>Select client folder</ActionButton>;
}

export function LaunchButton() {
  const [installDir] = useSetting(SettingsKey.INSTALL_DIR);
  const [autoLogin] = useSetting(SettingsKey.AUTO_LOGIN);
  const [skipIntroVids] = useSetting(SettingsKey.SKIP_INTROS);
  const [enableFirstPersonKillcam] = useSetting(SettingsKey.ENABLE_FP_KILLCAM);
  const [customLaunchArguments] = useSetting(SettingsKey.CUSTOM_LAUNCH_ARGS);
  const { gameCredentials } = useGameCredentials();

  const onClick = () => {
    launchGame(installDir, { autoLogin, skipIntroVids, enableFirstPersonKillcam, customLaunchArguments }, gameCredentials).catch(
      (error) => console.error(error),
    );
  };

  return <ActionButton onClick={onClick}>Launch</ActionButton>;
}

export function UpdateButton({ onPress, disabled }: { onPress(): void; disabled?: boolean }) {
  return (
    <ActionButton onClick={onPress} disabled={disabled}>
      Update
    </ActionButton>
  );
}

export function ProgressWithLabel({ value }: { value: number }) {
  return (
    <Box sx={{ display: "flex", alignItems: "center", p: 1, flexGrow: 1 }}>
      <Box sx={{ flexGrow: 1, mr: 1 }}>
        <LinearProgress variant="determinate" value={value} sx={{ height: 10 }} />
      </Box>
      <Box sx={{ minWidth: 35 }}>
        <Typography variant="body2" sx={{ color: "text.secondary" }}>
          {`${Math.round(value)}%`}
        </Typography>
      </Box>
    </Box>
  );
}

export function GameActionBar() {
  const [installDir] = useSetting(SettingsKey.INSTALL_DIR);
  const { ready, canUpdate, installUpdate, status, patchRunning, versionUnreadable, retryVersionRead } = useGamePatch();
  const { gameRunning } = useGameStatus();
  const choice = chooseActionButton({
    installDir,
    versionUnreadable,
    ready,
    canUpdate,
    patched: status.ready,
    gameRunning,
  });

  let button;
  switch (choice.kind) {
    case "selectFolder":
      button = <SelectFolderButton />;
      break;
    case "versionUnreadable":
      button = <ActionButton onClick={retryVersionRead}>Retry</ActionButton>;
      break;
    case "checking":
      button = <ActionButton disabled>Checking</ActionButton>;
      break;
    case "update":
      button = <UpdateButton onPress={() => void installUpdate()} disabled={patchRunning} />;
      break;
    case "running":
      button = <ActionButton disabled>Running</ActionButton>;
      break;
    case "launch":
      button = <LaunchButton />;
      break;
  }

  return (
    <Box sx={{ display: "flex", gap: 2 }}>
      {choice.kind === "versionUnreadable" ? (
        <Typography role="status" variant="body2" sx={{ flexGrow: 1, alignSelf: "center", p: 1, color: "error.main" }}>
          The installed game version could not be read from the client folder.
        </Typography>
      ) : (
        <ProgressWithLabel value={choice.progress} />
      )}
      <Frame>{button}</Frame>
    </Box>
  );
}
