// The setup hook: starts the game-status loop and listens for "eula-accepted" on the window "main". Kept
// apart from the entry so that tests can run it on a shell without a desktop.
#include "game.h"
#include "main.h"

namespace skarvelion_launcher {

std::expected<void, std::string> setup_app(shell::AppHandle& app) {
  shell::AppHandle status_app = app;
  app.runtime().spawn_blocking([status_app] { game::game_status_loop(status_app); });

  auto main_window = app.get_window("main");
  if (!main_window) throw shell::Fault("the window \"main\" is missing");
  auto window = std::make_shared<shell::Window>(*main_window);
  shell::AppHandle listener_app = app;
  window->listen("eula-accepted",
                 [listener_app, window](const shell::Event& event) { on_eula_accepted(listener_app, window, event); });
  return {};
}

}  // namespace skarvelion_launcher
