// Placeholder until the game module lands.
#include <chrono>
#include <thread>

#include "game.h"

namespace skarvelion_launcher::game {

void game_status_loop(shell::AppHandle app) {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    app.emit_all("game_status", false);
  }
}

}  // namespace skarvelion_launcher::game
