// The safe entry name rule.
#include <gtest/gtest.h>

#include <string>

#include "game_patch.h"

using skarvelion_launcher::game_patch::is_safe_entry_name;
using skarvelion_launcher::game_patch::safe_entry_path;

// A name is refused when it is absolute or UNC, starts with a letter and a colon, holds a NUL, or
// has a .. that climbs above its start; backslash counts as a separator, and . or empty segments
// leave the depth unchanged.
TEST(SafeEntryName, Table) {
  const std::pair<std::string, bool> rows[] = {
      {"", true},
      {"client_files/", true},
      {"client_files/a/b/c.txt", true},
      {"a\\b\\c.txt", true},
      {"a/../b", true},
      {"a/b/../../c", true},
      {"./a", true},
      {"a//b", true},
      {"a/./../b", true},
      {"a:b", false},
      {"1:/x", true},
      {"..", false},
      {"../a", false},
      {"a/../../b", false},
      {"a\\..\\..\\b", false},
      {"./../a", false},
      {"/etc/passwd", false},
      {"\\Windows", false},
      {"\\\\server\\share\\x", false},
      {"//server/share", false},
      {"C:/x", false},
      {"c:x", false},
      {"Z:", false},
      {std::string("a\0b", 3), false},
      {"client_files/../x", true},
      {"client_files/../../x", false},
  };
  for (const auto& [name, safe] : rows) {
    EXPECT_EQ(is_safe_entry_name(name), safe) << name;
    // safe_entry_path gives a path exactly for the names the check accepts.
    EXPECT_EQ(safe_entry_path(name).has_value(), safe) << name;
  }
  // Used exactly as written, not simplified.
  EXPECT_EQ(safe_entry_path("a/./b/../c")->string(), "a/./b/../c");
}
