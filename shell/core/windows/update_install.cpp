// The updater's Windows steps: the package is downloaded into the user's temporary folder under a new
// ".msi" name and handed to msiexec in passive mode, which replaces and restarts the program.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <random>

#include "installer.h"
#include "shell/windows_text.h"
#include "update_install.h"

namespace shell::detail {

// CreateFileW's CREATE_NEW, not _wfopen's "x": msvcrt.dll refuses that mode on Windows, and Wine's
// ignores it and empties the file.
std::expected<std::FILE*, unsigned long> create_new_file(const std::filesystem::path& path) {
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(GetLastError());
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    DeleteFileW(path.c_str());
    return std::unexpected(ERROR_TOO_MANY_OPEN_FILES);
  }
  std::FILE* file = _fdopen(fd, "wb");
  if (!file) {
    _close(fd);  // closes the handle too
    DeleteFileW(path.c_str());
    return std::unexpected(ERROR_TOO_MANY_OPEN_FILES);
  }
  return file;
}

std::expected<UpdateFile, std::string> create_update_file(const Config&) {
  wchar_t folder[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, folder);
  if (n == 0 || n > MAX_PATH)
    return std::unexpected("cannot find the temporary folder: " + windows::os_error_text(GetLastError()));
  std::random_device random;
  unsigned long error = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < 100 && error == ERROR_FILE_EXISTS; ++attempt) {
    auto path = std::filesystem::path(folder) / (L"skarvelion-update-" + std::to_wstring(random()) + L".msi");
    auto file = create_new_file(path);
    if (file) return UpdateFile{path, *file};
    error = file.error();
  }
  return std::unexpected("cannot create the download file: " + windows::os_error_text(error));
}

std::expected<void, std::string> install_update(const Config&, const std::filesystem::path& package) {
  return start_passive_install(package);
}

}  // namespace shell::detail
