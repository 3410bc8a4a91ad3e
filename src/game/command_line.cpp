// The game's command line: the executable's path below the game client folder, and the argument string
// split at white space. No shell state is involved, so the Windows build compiles and tests it too.
#include "game.h"

namespace skarvelion_launcher::game {

std::filesystem::path join_install_path(std::string_view install_dir, std::string_view relative) {
  // An empty folder leaves the relative path, resolved against the working folder.
  auto utf8 = [](std::string_view s) { return std::filesystem::path(std::u8string(s.begin(), s.end())); };
#ifdef _WIN32
  // Spelled out rather than path's operator/, which takes any character before a colon for a drive.
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  bool bare_drive = install_dir.size() == 2 && letter(install_dir[0]) && install_dir[1] == ':';
  std::string joined(install_dir);
  if (!install_dir.empty() && install_dir.back() != '\\' && install_dir.back() != '/' && !bare_drive) joined += '\\';
  joined += relative;
  return utf8(joined);
#else
  // path's operator/ is the POSIX join: a separator only where the folder lacks one.
  return utf8(install_dir) / utf8(relative);
#endif
}

namespace {

// The length of the UTF-8 encoded White_Space character at the start of s, or 0.
std::size_t white_space_at(std::string_view s) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.empty()) return 0;
  unsigned char c = b(0);
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
  if (s.size() >= 2 && c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;  // U+0085, U+00A0
  if (s.size() < 3) return 0;
  unsigned char c1 = b(1), c2 = b(2);
  if (c == 0xE1 && c1 == 0x9A && c2 == 0x80) return 3;  // U+1680
  if (c == 0xE2 && c1 == 0x80 && ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF))
    return 3;                                            // U+2000..U+200A, U+2028, U+2029, U+202F
  if (c == 0xE2 && c1 == 0x81 && c2 == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && c1 == 0x80 && c2 == 0x80) return 3;  // U+3000
  return 0;
}

}  // namespace

std::vector<std::string> split_white_space(std::string_view text) {
  // UTF-8 is self-synchronising: a lead byte never matches inside another character, so matching the
  // encoded separators byte-wise finds exactly those characters.
  std::vector<std::string> pieces;
  std::size_t piece_start = 0, i = 0;
  while (i < text.size()) {
    if (std::size_t n = white_space_at(text.substr(i))) {
      if (i > piece_start) pieces.emplace_back(text.substr(piece_start, i - piece_start));
      i += n;
      piece_start = i;
    } else {
      ++i;
    }
  }
  if (i > piece_start) pieces.emplace_back(text.substr(piece_start, i - piece_start));
  return pieces;
}

}  // namespace skarvelion_launcher::game
