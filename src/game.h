// Module game: the game process record and the game-status loop.
#pragma once
#include <mutex>

#include "shell/shell.h"

namespace skarvelion_launcher::game {

struct GameProcessState {
  std::mutex mutex;
};

// Runs for the whole run: every second emits "game_status" to every window's page.
[[noreturn]] void game_status_loop(shell::AppHandle app);

}  // namespace skarvelion_launcher::game
