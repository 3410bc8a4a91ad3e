// The system's temporary folder, as the platform names it (not checked to exist: creating something in it
// reports that).
#pragma once
#include <filesystem>
#include <string>

namespace skarvelion_launcher::platform {

std::filesystem::path system_temp_dir();

// Six random letters and digits, for the names of temporary files and folders.
std::string random_name_suffix();

// A path as error texts show it: in double quotes, with backslashes and quotes escaped.
std::string quoted_path(const std::filesystem::path& path);

}  // namespace skarvelion_launcher::platform
