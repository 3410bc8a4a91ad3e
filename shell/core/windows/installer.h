// The updater's install step on Windows: the downloaded, verified Windows Installer package is handed to
// msiexec in passive mode (progress shown, no questions), with no further arguments.
#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace shell::detail {

// msiexec.exe's path and its arguments for the package.
std::vector<std::wstring> passive_install_command(const std::filesystem::path& package);

// Starts the installer and returns without waiting for it; the program then ends itself.
std::expected<void, std::string> start_passive_install(const std::filesystem::path& package);

}  // namespace shell::detail
