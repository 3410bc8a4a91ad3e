// Launching the game client, the running test, the status check and the status loop.
#include <chrono>
#include <thread>

#include "game.h"

namespace skarvelion_launcher::game {

std::filesystem::path join_install_path(std::string_view install_dir, std::string_view relative) {
  // path's operator/ is this platform's join: it adds a separator only where the folder lacks one, and an
  // empty folder leaves the relative path, resolved against the working folder.
  auto utf8 = [](std::string_view s) { return std::filesystem::path(std::u8string(s.begin(), s.end())); };
  return utf8(install_dir) / utf8(relative);
}

namespace {

// The length of the UTF-8 encoded White_Space character at the start of s, or 0.
std::size_t white_space_at(std::string_view s) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.empty()) return 0;
  unsigned char c = b(0);
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
  if (s.size() >= 2 && c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;  // U+0085, U+00A0
  if (s.size() < 3) return 0;
  unsigned char c1 = b(1), c2 = b(2);
  if (c == 0xE1 && c1 == 0x9A && c2 == 0x80) return 3;  // U+1680
  if (c == 0xE2 && c1 == 0x80 && ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF))
    return 3;                                            // U+2000..U+200A, U+2028, U+2029, U+202F
  if (c == 0xE2 && c1 == 0x81 && c2 == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && c1 == 0x80 && c2 == 0x80) return 3;  // U+3000
  return 0;
}

}  // namespace

std::vector<std::string> split_white_space(std::string_view text) {
  // UTF-8 is self-synchronising: a lead byte never matches inside another character, so matching the
  // encoded separators byte-wise finds exactly those characters.
  std::vector<std::string> pieces;
  std::size_t piece_start = 0, i = 0;
  while (i < text.size()) {
    if (std::size_t n = white_space_at(text.substr(i))) {
      if (i > piece_start) pieces.emplace_back(text.substr(piece_start, i - piece_start));
      i += n;
      piece_start = i;
    } else {
      ++i;
    }
  }
  if (i > piece_start) pieces.emplace_back(text.substr(piece_start, i - piece_start));
  return pieces;
}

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
