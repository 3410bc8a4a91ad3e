// Names and shown paths of temporary files and folders, the same on every platform.
#include <random>
#include <string_view>

#include "platform/files.h"
#include "platform/temp_dir.h"

namespace skarvelion_launcher::platform {

std::string random_name_suffix() {
  static constexpr std::string_view kChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 rng(std::random_device{}());
  std::uniform_int_distribution<std::size_t> pick(0, kChars.size() - 1);
  std::string s(6, ' ');
  for (char& c : s) c = kChars[pick(rng)];
  return s;
}

std::string quoted_path(const std::filesystem::path& path) {
  std::string out = "\"";
  for (char c : path_to_utf8(path)) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace skarvelion_launcher::platform
