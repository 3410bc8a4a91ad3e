// The updater's platform steps: a new file for the downloaded package, and handing a verified package to
// the system. On POSIX the package is the new program, which replaces the running one and is started; on
// Windows it is a Windows Installer package, which msiexec installs in passive mode.
#pragma once
#include <cstdio>
#include <expected>
#include <filesystem>
#include <string>

#include "shell/config.h"

namespace shell::detail {

struct UpdateFile {
  std::filesystem::path path;
  std::FILE* file = nullptr;  // open for writing; the caller closes it
};

// A new, empty file that no other program has opened.
std::expected<UpdateFile, std::string> create_update_file(const Config& config);

// Installs the verified package. After a success the program ends itself at once.
std::expected<void, std::string> install_update(const Config& config, const std::filesystem::path& package);

}  // namespace shell::detail
