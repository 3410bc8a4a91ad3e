// The installed-version file: what reading answers for each state of the folder, and writing it back.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "game.h"
#include "stand_in.h"

namespace {

using namespace skarvelion_launcher;
namespace fs = std::filesystem;
using Result = std::expected<std::string, std::string>;

// Opens in binary mode, so a line ending such as \r\n comes back unchanged; a file that cannot be
// opened gives an empty string.
std::string file_bytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A missing file or folder reads as the text "null", the same answer as a file holding those four
// letters. Line breaks are kept as they are, an empty file is empty text, and invalid or overlong
// UTF-8, like a folder in the file's place, gives an error text.
TEST(VersionFile, ReadAnswersForEachStateOfTheFolder) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& file)> prepare;
    // This is appended to the temporary folder's path; "/missing" names a folder that does not
    // exist.
    std::string install_dir_suffix;
    Result answer;
  } cases[] = {
      {"no file", [](const fs::path&) {}, "", "null"},
      {"no folder", [](const fs::path&) {}, "/missing", "null"},
      {"the four letters null", [](const fs::path& f) { std::ofstream(f, std::ios::binary) << "null"; }, "", "null"},
      {"trailing line break", [](const fs::path& f) { std::ofstream(f, std::ios::binary) << "1.4.2\r\n"; }, "",
       "1.4.2\r\n"},
      {"empty file", [](const fs::path& f) { std::ofstream{f}; }, "", ""},
      {"not UTF-8", [](const fs::path& f) { std::ofstream(f, std::ios::binary) << "1.\xff\xfe"; }, "",
       std::unexpected(std::string("An error occured while reading"))},
      {"overlong UTF-8", [](const fs::path& f) { std::ofstream(f, std::ios::binary) << "\xc0\xaf"; }, "",
       std::unexpected(std::string("An error occured while reading"))},
      {"a folder of that name", [](const fs::path& f) { fs::create_directory(f); }, "",
       std::unexpected(std::string("An error occured while reading"))},
      {"UTF-8 text", [](const fs::path& f) { std::ofstream(f, std::ios::binary) << "0.9 \xce\xb2"; }, "", "0.9 \xce\xb2"},
  };
  for (const auto& c : cases) {
    skarvelion_launcher::testing::TempDir dir;
    // prepare always gets the file inside the temporary folder, even when the read looks in a
    // missing subfolder.
    c.prepare(dir.path / "skarvelion-version.txt");
    EXPECT_EQ(game::get_skarvelion_version(dir.path.string() + c.install_dir_suffix), c.answer) << c.name;
  }
}

TEST(VersionFile, WriteStoresExactlyTheTextAndReadsItBack) {
  // Each version overwrites a longer earlier text, so matching bytes show the file is truncated
  // rather than partly overwritten; the empty string and the trailing line break are stored
  // exactly.
  for (std::string version : {"1.2.3", "", "0.9 \xce\xb2\n"}) {
    skarvelion_launcher::testing::TempDir dir;
    std::ofstream(dir.path / "skarvelion-version.txt") << "a much longer earlier version text";
    ASSERT_TRUE(game::update_skarvelion_version(dir.path.string(), version));
    EXPECT_EQ(file_bytes(dir.path / "skarvelion-version.txt"), version);
    EXPECT_EQ(game::get_skarvelion_version(dir.path.string()), version);
  }
}

// The write must not create the missing folder, and a folder sitting where the file should be
// fails with the same text.
TEST(VersionFile, WriteIntoAMissingFolderFailsAndCreatesNothing) {
  skarvelion_launcher::testing::TempDir dir;
  auto missing = dir.path / "missing";
  EXPECT_EQ(game::update_skarvelion_version(missing.string(), "1.0"),
            std::unexpected(std::string("An error occurred while writing the new version")));
  EXPECT_FALSE(fs::exists(missing));
  fs::create_directory(dir.path / "skarvelion-version.txt");
  EXPECT_EQ(game::update_skarvelion_version(dir.path.string(), "1.0"),
            std::unexpected(std::string("An error occurred while writing the new version")));
}

}  // namespace
