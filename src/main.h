// Module main: the program's entry, its built-in configuration, the setup hook, the command bridge, the
// report flag, the one-patch-at-a-time flag and the data-usage acceptance listener.
#pragma once
#include <atomic>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace skarvelion_launcher {

inline constexpr const char* kProductName = "Skarvelion Launcher";
inline constexpr const char* kVersion = "0.8.0";
inline constexpr const char* kIdentifier = "net.skarvelion.launcher";
inline constexpr const char* kApiHost = SKARVELION_API_HOST;

// Whether the service has accepted a hardware report in this run.
struct HardwareIdState {
  std::atomic<bool> accepted{false};
};

// Whether a patch runs: the native side applies one patch at a time, whatever the page does (a page that
// signs out and in again has lost its own guard).
struct PatchRunState {
  std::atomic<bool> running{false};
};

inline constexpr std::string_view kPatchAlreadyRunning = "A patch is already being applied";

// The page's files, compiled into the program.
std::span<const shell::Asset> embedded_assets();

// The built-in configuration (window, assets, updater, scopes, shell-open rule).
shell::Config built_in_config();

// The entry: builds the shell and runs it until the program ends.
void launcher_main();

// The setup hook: starts the game-status loop and listens for "eula-accepted" on the window "main".
std::expected<void, std::string> setup_app(shell::AppHandle& app);

// The command handler for the five commands.
void dispatch_command(shell::CommandMessage message);

// The "eula-accepted" listener body: returns at once, the report runs as a task of its own. The
// service's address is a parameter so that tests can point the report at a local server.
void on_eula_accepted(const shell::AppHandle& app, const std::shared_ptr<shell::Window>& window,
                      const shell::Event& event, std::string_view api_host = kApiHost);

// The hardware report: collects and sends the inventory; once the service accepts it, "refresh-user" goes
// to the page and the flag is set. Blocks its thread.
void hardware_report_task(std::string token, std::shared_ptr<shell::Window> window, shell::AppHandle app,
                          std::string api_host);

}  // namespace skarvelion_launcher
