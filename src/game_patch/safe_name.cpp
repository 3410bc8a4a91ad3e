// The safe entry name rule, the one place that decides whether an archive
// name may be used as a path below a folder.
#include "game_patch.h"

#include <string>

namespace skarvelion_launcher::game_patch {

bool is_safe_entry_name(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return false;
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return false;
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    return false;
  long depth = 0;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    if (part == "..") {
      if (depth == 0) return false;
      --depth;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return true;
}

std::optional<std::filesystem::path> safe_entry_path(std::string_view name) {
  if (!is_safe_entry_name(name)) return std::nullopt;
  // From UTF-8, so that Windows gets the right wide name.
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

}  // namespace skarvelion_launcher::game_patch
