// The application's folders on Windows: resources beside the program; the configuration (the settings
// store) in the roaming application-data folder and the web view's data in the local one, each in a folder
// named by the bundle identifier.
#include <windows.h>
#include <shlobj.h>

#include "app_core.h"
#include "shell/fault.h"

namespace shell {

namespace {
std::filesystem::path known_folder(REFKNOWNFOLDERID id) {
  wchar_t* path = nullptr;
  HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
  std::filesystem::path folder = SUCCEEDED(result) ? std::filesystem::path(path) : std::filesystem::path();
  CoTaskMemFree(path);
  // Every user has these folders; a system that names none is broken.
  if (folder.empty()) throw Fault("the system names no application-data folder");
  return folder;
}

std::filesystem::path identifier_path(const std::string& identifier) {
  return std::filesystem::path(std::u8string(identifier.begin(), identifier.end()));
}
}  // namespace

std::optional<std::filesystem::path> AppHandle::resource_dir() const {
  if (core_->config.resource_dir) return core_->config.resource_dir;
  std::wstring exe(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
    if (n == 0) return std::nullopt;
    if (n < exe.size()) {
      exe.resize(n);
      break;
    }
    exe.resize(exe.size() * 2);
  }
  return std::filesystem::path(exe).parent_path();
}

std::filesystem::path AppHandle::config_dir() const {
  return known_folder(FOLDERID_RoamingAppData) / identifier_path(core_->config.identifier);
}

std::filesystem::path AppHandle::data_dir() const {
  return known_folder(FOLDERID_LocalAppData) / identifier_path(core_->config.identifier);
}

}  // namespace shell
