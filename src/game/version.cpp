// The installed-version file: read as it is stored, written whole; fixed texts, never the system's error.
#include <fstream>
#include <system_error>

#include "game.h"

namespace skarvelion_launcher::game {

namespace {

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    char32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      n = 1, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

}  // namespace

std::expected<std::string, std::string> get_skarvelion_version(const std::string& install_dir) {
  auto path = join_install_path(install_dir, kVersionFile);
  std::error_code ec;
  (void)std::filesystem::status(path, ec);
  if (ec) return std::string(kNoVersion);

  // A folder opens as a stream on POSIX but reads nothing; it is an error like any other read failure.
  if (std::filesystem::is_directory(path, ec) || ec) return std::unexpected(std::string(kReadError));
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::unexpected(std::string(kReadError));
  std::string text;
  char buffer[4096];
  while (file.read(buffer, sizeof buffer) || file.gcount() > 0)
    text.append(buffer, static_cast<std::size_t>(file.gcount()));
  if (file.bad() || !valid_utf8(text)) return std::unexpected(std::string(kReadError));
  return text;
}

std::expected<void, std::string> update_skarvelion_version(const std::string& install_dir,
                                                           const std::string& new_version) {
  auto path = join_install_path(install_dir, kVersionFile);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return std::unexpected(std::string(kWriteError));
  file.write(new_version.data(), static_cast<std::streamsize>(new_version.size()));
  file.close();
  if (!file) return std::unexpected(std::string(kWriteError));
  return {};
}

}  // namespace skarvelion_launcher::game
