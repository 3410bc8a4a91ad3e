// The updater's Windows install step: msiexec /i PACKAGE /passive, started without waiting; and the new
// file in the temporary folder that the package is downloaded into.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <iterator>

#include "update_install.h"
#include "windows/installer.h"

namespace {

// The package path stays one element despite its space, and only the msiexec name at the end of
// the first element is fixed, not its folder.
TEST(WindowsInstaller, PassiveModeWithNoFurtherArguments) {
  auto command = shell::detail::passive_install_command(L"C:\\Users\\p\\AppData\\Local\\Temp\\Skarvelion 0.9.0.msi");
  ASSERT_EQ(command.size(), 4u);
  EXPECT_TRUE(command[0].ends_with(L"\\msiexec.exe"));
  EXPECT_EQ(command[1], L"/i");
  EXPECT_EQ(command[2], L"C:\\Users\\p\\AppData\\Local\\Temp\\Skarvelion 0.9.0.msi");
  EXPECT_EQ(command[3], L"/passive");
}

// Success means only that msiexec started, since the install is not waited for.
TEST(WindowsInstaller, StartsTheSystemInstaller) {
  // Wine's msiexec starts and reports the missing package in its own way; starting it is what we own.
  EXPECT_TRUE(shell::detail::start_passive_install(L"C:\\no-such-update.msi"));
}

// Both files come back open and are closed before checking. canonical allows for different
// spellings of the temporary folder.
TEST(WindowsInstaller, EachDownloadGetsANewPackageFile) {
  shell::Config config;
  auto first = shell::detail::create_update_file(config), second = shell::detail::create_update_file(config);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();
  std::fclose(first->file);
  std::fclose(second->file);
  EXPECT_NE(first->path, second->path);
  for (const auto& path : {first->path, second->path}) {
    EXPECT_EQ(path.extension(), L".msi");
    EXPECT_EQ(std::filesystem::canonical(path.parent_path()),
              std::filesystem::canonical(std::filesystem::temp_directory_path()));
    EXPECT_TRUE(std::filesystem::exists(path));
    std::filesystem::remove(path);
  }
}

// The file is read back and removed before the assertions, so an ASSERT that ends the test early
// still leaves no file behind.
TEST(WindowsInstaller, TakenPackageNameIsRefusedAndLeftIntact) {
  auto path = std::filesystem::temp_directory_path() / L"skarvelion-update-taken-\u00e9.msi";
  {
    std::ofstream(path, std::ios::binary) << "someone else's";
  }
  auto file = shell::detail::create_new_file(path);
  // If creation succeeded, the file is closed so it can be read and removed.
  if (file) std::fclose(*file);
  std::ifstream in(path, std::ios::binary);
  std::string kept{std::istreambuf_iterator<char>(in), {}};
  in.close();
  std::filesystem::remove(path);
  ASSERT_FALSE(file);
  // The failure carries the system error number, and an existing name must give ERROR_FILE_EXISTS.
  EXPECT_EQ(file.error(), static_cast<unsigned long>(ERROR_FILE_EXISTS));
  EXPECT_EQ(kept, "someone else's");
}

TEST(WindowsInstaller, NewPackageFileIsWrittenAsGiven) {
  auto path = std::filesystem::temp_directory_path() / L"skarvelion-update-new.msi";
  // Removes any file already at this path, since create_new_file refuses an existing name.
  std::filesystem::remove(path);
  auto file = shell::detail::create_new_file(path);
  ASSERT_TRUE(file) << file.error();
  // Binary: no line ends rewritten.
  EXPECT_EQ(std::fwrite("a\nb\r\n", 1, 5, *file), 5u);
  EXPECT_EQ(std::fclose(*file), 0);
  std::ifstream in(path, std::ios::binary);
  std::string written{std::istreambuf_iterator<char>(in), {}};
  // The reader is closed before remove so that the open handle does not stand in the way of the
  // deletion.
  in.close();
  std::filesystem::remove(path);
  EXPECT_EQ(written, "a\nb\r\n");
}

}  // namespace
