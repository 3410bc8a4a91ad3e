// The updater's install step on Windows: the downloaded, verified Windows Installer package is handed to
// msiexec in passive mode (progress shown, no questions), with no further arguments; and the new file
// that the package is downloaded into.
#pragma once
#include <cstdio>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace shell::detail {

// A new file, open for writing and shared with no one; fails with the system's error number, leaving the
// file as it was, when the name is taken (ERROR_FILE_EXISTS).
std::expected<std::FILE*, unsigned long> create_new_file(const std::filesystem::path& path);

// msiexec.exe's path and its arguments for the package.
std::vector<std::wstring> passive_install_command(const std::filesystem::path& package);

// Starts the installer and returns without waiting for it; the program then ends itself.
std::expected<void, std::string> start_passive_install(const std::filesystem::path& package);

}  // namespace shell::detail
