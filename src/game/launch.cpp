// Launching the game client, the running test, the status check and the status loop.
#include <chrono>
#include <thread>

#include "game.h"

namespace skarvelion_launcher::game {

std::expected<void, std::string> launch_game(GameProcessState& state, const std::string& install_dir,
                                             const std::string& args) {
  auto executable = join_install_path(install_dir, kGameExecutable);
  auto guard = state.lock();
  if (guard.slot()) return std::unexpected(std::string(kAlreadyRunning));
  auto process = platform::start(executable, split_white_space(args));
  if (!process) return std::unexpected(process.error());
  guard.slot() = std::move(*process);
  return {};
}

bool is_game_running(GameProcessState& state) {
  auto guard = state.lock();
  if (!guard.slot()) return false;
  auto exited = guard.slot()->has_exited();
  if (!exited) throw shell::Fault("the game process status cannot be read: " + exited.error());
  return !*exited;
}

void update_game_status(const shell::AppHandle& app) {
  auto& state = app.state<GameProcessState>();
  auto guard = state.lock();
  bool running = false;
  if (auto& slot = guard.slot()) {
    auto exited = slot->has_exited();
    running = exited && !*exited;
    if (!running) slot.reset();  // ended or unreadable: release the record, the process is not touched
  }
  // Hands the event over without waiting for the page: the main thread may be waiting for this lock.
  app.emit_all("game_status", running);
}

void game_status_loop(shell::AppHandle app) {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    update_game_status(app);
  }
}

}  // namespace skarvelion_launcher::game
