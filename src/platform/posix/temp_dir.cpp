// The temporary folder on POSIX: TMPDIR when set, else /tmp.
#include <cstdlib>

#include "platform/temp_dir.h"

namespace skarvelion_launcher::platform {

std::filesystem::path system_temp_dir() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? std::filesystem::path(dir) : std::filesystem::path("/tmp");
}

}  // namespace skarvelion_launcher::platform
