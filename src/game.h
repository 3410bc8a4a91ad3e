// Module game: the game process record, launching and watching the game client, the "game_status" loop
// and the installed-version file.
#pragma once
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "shell/shell.h"

namespace skarvelion_launcher::game {

inline constexpr std::string_view kGameExecutable = "Binaries/Win32/VorlanGame-Win32-Shipping.exe";
inline constexpr std::string_view kVersionFile = "skarvelion-version.txt";
inline constexpr std::string_view kAlreadyRunning = "Game is already running";
inline constexpr std::string_view kNoVersion = "null";
inline constexpr std::string_view kReadError = "An error occured while reading";
inline constexpr std::string_view kWriteError = "An error occurred while writing the new version";

// The managed lock around the one game process the launcher started. A holder that faults while it holds
// the lock leaves it poisoned; every later lock is then a fault.
class GameProcessState {
public:
  class Guard {
  public:
    std::optional<platform::Process>& slot() { return state_.slot_; }
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

  private:
    friend class GameProcessState;
    explicit Guard(GameProcessState& state);
    GameProcessState& state_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_entry_;
  };

  // Takes the lock; throws shell::Fault when it is poisoned.
  Guard lock();

private:
  std::mutex mutex_;
  bool poisoned_ = false;                  // under mutex_
  std::optional<platform::Process> slot_;  // under mutex_
};

// "installDir" joined with a relative path by this platform's rule: a separator between the two unless the
// folder is empty or already ends with one.
std::filesystem::path join_install_path(std::string_view install_dir, std::string_view relative);

// Splits at every Unicode White_Space character; no empty pieces, no quoting.
std::vector<std::string> split_white_space(std::string_view text);

// Command "launch_game": starts the game executable under install_dir with args split at white space.
std::expected<void, std::string> launch_game(GameProcessState& state, const std::string& install_dir,
                                             const std::string& args);

// Command "is_game_running": whether the held process still runs; never changes the slot.
bool is_game_running(GameProcessState& state);

// One status check: releases an ended (or unreadable) process and emits "game_status" to every page.
void update_game_status(const shell::AppHandle& app);

// A status check one second after the start and one second after each check ended, for the whole run.
// Blocks its thread for good: run it on a thread of its own.
[[noreturn]] void game_status_loop(shell::AppHandle app);

// Command "get_skarvelion_version": the installed-version file's text, "null" without one.
std::expected<std::string, std::string> get_skarvelion_version(const std::string& install_dir);

// Command "update_skarvelion_version": writes the text as the whole file.
std::expected<void, std::string> update_skarvelion_version(const std::string& install_dir,
                                                           const std::string& new_version);

}  // namespace skarvelion_launcher::game
