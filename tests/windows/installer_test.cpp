// The updater's Windows install step: msiexec /i PACKAGE /passive, started without waiting.
#include <gtest/gtest.h>

#include "windows/installer.h"

namespace {

TEST(WindowsInstaller, PassiveModeWithNoFurtherArguments) {
  auto command = shell::detail::passive_install_command(L"C:\\Users\\p\\AppData\\Local\\Temp\\Skarvelion 0.9.0.msi");
  ASSERT_EQ(command.size(), 4u);
  EXPECT_TRUE(command[0].ends_with(L"\\msiexec.exe"));
  EXPECT_EQ(command[1], L"/i");
  EXPECT_EQ(command[2], L"C:\\Users\\p\\AppData\\Local\\Temp\\Skarvelion 0.9.0.msi");
  EXPECT_EQ(command[3], L"/passive");
}

TEST(WindowsInstaller, StartsTheSystemInstaller) {
  // Wine's msiexec starts and reports the missing package in its own way; starting it is what we own.
  EXPECT_TRUE(shell::detail::start_passive_install(L"C:\\no-such-update.msi"));
}

}  // namespace
