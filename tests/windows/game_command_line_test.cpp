// The game's executable path by the Windows join rule, and the argument splitting, built for Windows.
#include <gtest/gtest.h>

#include "game.h"

namespace game = skarvelion_launcher::game;

namespace {

TEST(WindowsGameCommandLine, JoinsByTheWindowsRule) {
  struct Case {
    const char* folder;
    const wchar_t* joined;
  } cases[] = {
      {"C:\\Games\\Vorlan", L"C:\\Games\\Vorlan\\Binaries/Win32/VorlanGame-Win32-Shipping.exe"},
      {"C:\\Games\\Vorlan\\", L"C:\\Games\\Vorlan\\Binaries/Win32/VorlanGame-Win32-Shipping.exe"},
      {"C:/Games/Vorlan/", L"C:/Games/Vorlan/Binaries/Win32/VorlanGame-Win32-Shipping.exe"},
      {"C:\\", L"C:\\Binaries/Win32/VorlanGame-Win32-Shipping.exe"},
      // A bare drive names that drive's current folder: no separator is put in.
      {"C:", L"C:Binaries/Win32/VorlanGame-Win32-Shipping.exe"},
      {"z:", L"z:Binaries/Win32/VorlanGame-Win32-Shipping.exe"},
      // Only an ASCII letter makes a drive.
      {"1:", L"1:\\Binaries/Win32/VorlanGame-Win32-Shipping.exe"},
      {":", L":\\Binaries/Win32/VorlanGame-Win32-Shipping.exe"},
      {"\xC3\xA9:", L"\u00E9:\\Binaries/Win32/VorlanGame-Win32-Shipping.exe"},
      {"C:Games", L"C:Games\\Binaries/Win32/VorlanGame-Win32-Shipping.exe"},
      {"", L"Binaries/Win32/VorlanGame-Win32-Shipping.exe"},
      {"\\\\server\\share\\Vorlan", L"\\\\server\\share\\Vorlan\\Binaries/Win32/VorlanGame-Win32-Shipping.exe"},
      {"\\\\server", L"\\\\server\\Binaries/Win32/VorlanGame-Win32-Shipping.exe"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(game::join_install_path(c.folder, game::kGameExecutable).wstring(), c.joined) << c.folder;
}

TEST(WindowsGameCommandLine, SplitsAtWhiteSpaceOnly) {
  EXPECT_EQ(game::split_white_space("  -login=a\xC2\xA0-nostartupmovies\xE3\x80\x80-ini:x=1  "),
            (std::vector<std::string>{"-login=a", "-nostartupmovies", "-ini:x=1"}));
  EXPECT_TRUE(game::split_white_space(" \t ").empty());
}

}  // namespace
