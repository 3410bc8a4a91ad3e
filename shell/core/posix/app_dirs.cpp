// The application's folders on a freedesktop system: resources beside the program (or its installed
// library folder), configuration and data under the XDG base folders, named by the bundle identifier.
#include <cstdlib>

#include "app_core.h"

namespace shell {

std::optional<std::filesystem::path> AppHandle::resource_dir() const {
  if (core_->config.resource_dir) return core_->config.resource_dir;
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  auto dir = exe.parent_path();
  // An installed launcher keeps its resources beside its libraries; a build runs from its own folder.
  auto installed = dir.parent_path() / "lib" / "skarvelion-launcher";
  if (std::filesystem::is_directory(installed / "resources", ec)) return installed;
  return dir;
}

namespace {
std::filesystem::path xdg_dir(const char* variable, const char* fallback) {
  if (const char* v = std::getenv(variable); v && *v == '/') return v;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "/") / fallback;
}
}  // namespace

std::filesystem::path AppHandle::config_dir() const {
  return xdg_dir("XDG_CONFIG_HOME", ".config") / core_->config.identifier;
}

std::filesystem::path AppHandle::data_dir() const {
  return xdg_dir("XDG_DATA_HOME", ".local/share") / core_->config.identifier;
}

}  // namespace shell
