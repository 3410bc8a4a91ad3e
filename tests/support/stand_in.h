// A temporary game client folder whose game executable is the stand-in (a script on Linux, a helper
// program on Windows): it records its argument vector and runs until told to stop.
#pragma once
#ifdef _WIN32
#include <windows.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "eventually.h"

namespace skarvelion_launcher::testing {

namespace fs = std::filesystem;

inline fs::path make_temp_dir() {
  std::random_device random;
  for (;;) {
    auto path = fs::temp_directory_path() / ("skarvelion-test-" + std::to_string(random()));
    if (fs::create_directory(path)) return path;
  }
}

// The stand-in game's own file.
inline fs::path stand_in_game_program() {
#ifdef _WIN32
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return fs::path(self).parent_path() / L"stand_in_game.exe";
#else
  return SKARVELION_SOURCE_DIR "/tests/game/stand_in_game.sh";
#endif
}

struct TempDir {
  fs::path path = make_temp_dir();
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

struct StandInGame {
  TempDir dir;
  fs::path root = dir.path;
  fs::path bin = root / "Binaries" / "Win32";

  StandInGame() {
    fs::create_directories(bin);
    fs::copy_file(stand_in_game_program(), bin / "VorlanGame-Win32-Shipping.exe");
    fs::permissions(bin / "VorlanGame-Win32-Shipping.exe", fs::perms::owner_all | fs::perms::group_read |
                                                               fs::perms::group_exec);
  }

  // While set, a started game keeps running; clearing it lets the game end within about 50 ms.
  void keep_running(bool on) {
    if (on)
      std::ofstream(bin / "keep-running").put('1');
    else
      fs::remove(bin / "keep-running");
  }

  // The argument vector of the last start, once the game has recorded it; nullopt after the timeout.
  std::optional<std::vector<std::string>> recorded_args(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (!fs::exists(bin / "argv")) {
      if (std::chrono::steady_clock::now() > until) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::stringstream text;
    {
      // Closed before the removal below, which Windows refuses for an open file.
      std::ifstream file(bin / "argv", std::ios::binary);
      text << file.rdbuf();
    }
    std::vector<std::string> args;
    std::string s = text.str(), piece;
    for (char c : s) {
      if (c == '\0') {
        args.push_back(piece);
        piece.clear();
      } else {
        piece.push_back(c);
      }
    }
    fs::remove(bin / "argv");
    return args;
  }
};

}  // namespace skarvelion_launcher::testing
