// The updater's Windows steps: the package is downloaded into the user's temporary folder under a new
// ".msi" name and handed to msiexec in passive mode, which replaces and restarts the program.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <random>

#include "installer.h"
#include "update_install.h"

namespace shell::detail {

std::expected<UpdateFile, std::string> create_update_file(const Config&) {
  wchar_t folder[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, folder);
  if (n == 0 || n > MAX_PATH)
    return std::unexpected("cannot find the temporary folder (os error " + std::to_string(GetLastError()) + ")");
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto path = std::filesystem::path(folder) / (L"skarvelion-update-" + std::to_wstring(random()) + L".msi");
    // "x": fails when the name is taken, so the file is ours alone.
    if (std::FILE* file = _wfopen(path.c_str(), L"wbx")) return UpdateFile{path, file};
    if (errno != EEXIST) break;
  }
  return std::unexpected("cannot create the download file (os error " + std::to_string(errno) + ")");
}

std::expected<void, std::string> install_update(const Config&, const std::filesystem::path& package) {
  return start_passive_install(package);
}

}  // namespace shell::detail
