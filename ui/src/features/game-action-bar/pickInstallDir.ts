// The folder dialog for the game client folder.
import { openDialog } from "@/shell";

export const FOLDER_DIALOG_TITLE = "Select Vorlan Client directory";

/** The chosen folder; fails when the player picks several folders or cancels. */
export async function pickInstallDir(): Promise<string> {
  const answer = await openDialog({ directory: true, multiple: false, title: FOLDER_DIALOG_TITLE });
  if (Array.isArray(answer)) {
    throw new Error("Cannot select multiple directories");
  }
  if (typeof answer !== "string") {
    throw new Error("You need to select an install directory to install the game");
  }
  return answer;
}
