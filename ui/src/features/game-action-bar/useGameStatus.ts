// Whether the game runs, as the native side reports it once a second.
import { useEffect, useState } from "react";
import { listen } from "@/shell";

export function useGameStatus(): { gameRunning: boolean } {
  const [gameRunning, setGameRunning] = useState(false);

  useEffect(() => {
    let released = false;
    let unlisten: (() => void) | undefined;
    listen<unknown>("game_status", (event) => setGameRunning(Boolean(event.payload))).then(
      (stop) => {
        // The bar may have gone before the listener was registered.
        if (released) stop();
        else unlisten = stop;
      },
      (error) => console.error(error),
    );
    return () => {
      released = true;
      unlisten?.();
    };
  }, []);

  return { gameRunning };
}
