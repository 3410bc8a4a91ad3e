// The system's temporary folder, as the platform names it (not checked to exist: creating something in it
// reports that).
#pragma once
#include <filesystem>

namespace skarvelion_launcher::platform {

std::filesystem::path system_temp_dir();

}  // namespace skarvelion_launcher::platform
