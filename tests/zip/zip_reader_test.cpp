// The ZIP reader against archives written by other tools (made at test time
// by make_fixtures.py, described in fixtures.json) and damaged copies of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "os_error.h"
#include "zip/zip_reader.h"

namespace fs = std::filesystem;
using nlohmann::json;
using skarvelion_launcher::zip::Archive;

namespace {

// Holds the fixture archives and fixtures.json, written into the build tree at test time.
const fs::path kDir = fs::path(SKARVELION_BINARY_DIR) / "tests" / "zip" / "fixtures";

// Each record names an archive and may add a root of input files, expected errors or properties; a
// missing file throws rather than letting the tests pass over nothing.
json fixtures() {
  std::ifstream in(kDir / "fixtures.json");
  if (!in) throw std::runtime_error("fixtures.json missing: run the zip_fixtures test first");
  return json::parse(in);
}

// Reads the whole file in binary mode; a file that can't be opened gives an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Entry names are UTF-8; building the path from a u8string keeps them so whatever the platform's
// narrow encoding.
fs::path from_utf8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

// Reads an entry to its end with an odd buffer size, so that reads end
// inside codec blocks; gives the data and the first error.
std::pair<std::string, std::string> read_all(Archive& a, size_t i, size_t buf_size = 7919) {
  // An entry that can't be opened gives no data and the open error.
  auto entry = a.open_entry(i);
  if (!entry) return {"", entry.error()};
  std::string data;
  std::vector<std::byte> buf(buf_size);
  while (true) {
    auto n = entry->read(buf);
    // A failing read keeps the bytes that came before it, which DamagedArchivesGiveTheirTexts
    // compares with the input.
    if (!n) return {data, n.error()};
    if (*n == 0) break;
    data.append(reinterpret_cast<const char*>(buf.data()), *n);
  }
  // Reading on after the end stays at the end.
  auto again = entry->read(buf);
  EXPECT_TRUE(again && *again == 0);
  return {data, ""};
}

}  // namespace

// Every fixture with a root and no expected error must list entries matching its input tree byte
// for byte and in size, and each name must look up back to its own index.
TEST(ZipReader, SoundArchivesReadAsTheirInputs) {
  size_t checked = 0;
  for (const auto& f : fixtures()) {
    if (f.contains("open_error") || f.contains("entry_error") || f.contains("read_error") || f["root"].is_null())
      continue;
    SCOPED_TRACE(f["archive"].get<std::string>());
    auto a = Archive::open(kDir / f["archive"].get<std::string>());
    ASSERT_TRUE(a) << a.error();
    fs::path root = kDir / f["root"].get<std::string>();
    std::set<uint16_t> methods;
    bool descriptor = false;
    // A multiset, so names that repeat are counted against the fixture's list.
    std::multiset<std::string> names;
    for (size_t i = 0; i < a->size(); ++i) {
      const auto& info = a->info(i);
      names.insert(info.name);
      fs::path on_disk = root / from_utf8(info.name);
      // Directory entries have no data to compare; their counterpart need only exist as a
      // directory.
      if (info.is_dir()) {
        EXPECT_TRUE(fs::is_directory(on_disk)) << info.name;
        continue;
      }
      auto [data, error] = read_all(*a, i);
      EXPECT_EQ(error, "") << info.name;
      EXPECT_TRUE(data == slurp(on_disk)) << info.name << " differs from its input";
      EXPECT_EQ(info.uncompressed_size, data.size()) << info.name;
      // Empty files add no method, so a fixture's expected methods must show up in entries with
      // data.
      if (!data.empty()) methods.insert(info.method);
      // Bit 3 of the general purpose flags marks the sizes and CRC as carried in a data descriptor
      // after the data.
      descriptor |= (info.flags & 8) != 0;
      EXPECT_EQ(a->index_of(info.name), i) << info.name;
    }
    for (const auto& m : f.value("methods", json::array())) EXPECT_TRUE(methods.count(m.get<uint16_t>())) << m;
    if (f.value("descriptor", false)) {
      EXPECT_TRUE(descriptor);
    }
    if (f.contains("names")) {
      std::multiset<std::string> want;
      for (const auto& n : f["names"]) want.insert(n.get<std::string>());
      EXPECT_EQ(names, want);
    }
    // For these fixtures no entry may carry bit 11, the UTF-8 name flag.
    if (f.value("no_utf8_flag", false) || f.value("unicode_field", false)) {
      for (size_t i = 0; i < a->size(); ++i) EXPECT_EQ(a->info(i).flags & 0x800, 0);
    }
    ++checked;
  }
  // Guards against the skips above leaving too few fixtures checked.
  EXPECT_GT(checked, 15u);
}

// All entries that fail to open must give one and the same text, the fixture's entry_error; a
// fixture where no entry fails gives an empty set and fails too.
TEST(ZipReader, RefusedEntriesGiveTheirTexts) {
  for (const auto& f : fixtures()) {
    if (!f.contains("entry_error")) continue;
    SCOPED_TRACE(f["archive"].get<std::string>());
    auto a = Archive::open(kDir / f["archive"].get<std::string>());
    ASSERT_TRUE(a) << a.error();
    std::set<std::string> errors;
    for (size_t i = 0; i < a->size(); ++i)
      if (auto e = a->open_entry(i); !e) errors.insert(e.error());
    EXPECT_EQ(errors, std::set<std::string>{f["entry_error"].get<std::string>()});
  }
}

// open_error fixtures must fail at open with that text; read_error ones open, and reading
// error_entry must end in that text.
TEST(ZipReader, DamagedArchivesGiveTheirTexts) {
  for (const auto& f : fixtures()) {
    SCOPED_TRACE(f["archive"].get<std::string>());
    if (f.contains("open_error")) {
      auto a = Archive::open(kDir / f["archive"].get<std::string>());
      ASSERT_FALSE(a);
      EXPECT_EQ(a.error(), f["open_error"].get<std::string>());
    } else if (f.contains("read_error")) {
      auto a = Archive::open(kDir / f["archive"].get<std::string>());
      ASSERT_TRUE(a) << a.error();
      auto name = f["error_entry"].get<std::string>();
      auto i = a->index_of(name);
      ASSERT_TRUE(i);
      auto [data, error] = read_all(*a, *i);
      EXPECT_EQ(error, f["read_error"].get<std::string>());
      // A checksum failure comes only after all of the data.
      if (f.contains("root") && !f["root"].is_null()) {
        EXPECT_TRUE(data == slurp(kDir / f["root"].get<std::string>() / name));
      }
    }
  }
}

// 70000 entries exceed the 16-bit entry count of the classic end record, so the count and the last
// name come from the Zip64 one.
TEST(ZipReader, ManyEntriesNeedTheZip64EndRecord) {
  auto a = Archive::open(kDir / "py_many.zip");
  ASSERT_TRUE(a) << a.error();
  ASSERT_EQ(a->size(), 70000u);
  auto i = a->index_of("m/69999");
  ASSERT_TRUE(i);
  EXPECT_EQ(read_all(*a, *i).first, "69999");
}

// Lookup compares bytes: case, separator and a trailing slash each make a different name.
TEST(ZipReader, NamesAreLookedUpExactly) {
  auto a = Archive::open(kDir / "zip_deflate.zip");
  ASSERT_TRUE(a) << a.error();
  EXPECT_TRUE(a->index_of("docs/deep/notes.txt"));
  EXPECT_FALSE(a->index_of("Docs/deep/notes.txt"));
  EXPECT_FALSE(a->index_of("docs\\deep\\notes.txt"));
  EXPECT_FALSE(a->index_of("docs/deep/notes.txt/"));
}

// Opening fails with an OS error carrying the file-not-found code and the i/o error prefix.
TEST(ZipReader, MissingFileIsAnIoError) {
  auto a = Archive::open(kDir / "no such archive.zip");
  ASSERT_FALSE(a);
  EXPECT_THAT(a.error(), skarvelion_launcher::testing::IsOsError(skarvelion_launcher::testing::kFileNotFound,
                                                                 "i/o error: "));
}

// Method 93 is Zstandard; a zero compressed size means no frame at all, which must read as empty
// without error.
TEST(ZipReader, EmptyZstandardEntryWithoutFrameIsAnEmptyFile) {
  auto a = Archive::open(kDir / "py_zstd.zip");
  ASSERT_TRUE(a) << a.error();
  auto i = a->index_of("empty.txt");
  ASSERT_TRUE(i);
  EXPECT_EQ(a->info(*i).method, 93);
  EXPECT_EQ(a->info(*i).compressed_size, 0u);
  auto [data, error] = read_all(*a, *i);
  EXPECT_EQ(error, "");
  EXPECT_EQ(data, "");
}

// Under the UTF-8 flag each invalid byte, here 0x8B and 0x82, becomes U+FFFD (EF BF BD) in name,
// raw_name keeps the stored bytes, and index_of finds the entry by the converted name.
TEST(ZipReader, InvalidUtf8UnderTheUtf8FlagBecomesReplacementCharacters) {
  auto a = Archive::open(kDir / "utf8_flag_bad_bytes.zip");
  ASSERT_TRUE(a) << a.error();
  ASSERT_EQ(a->size(), 2u);
  EXPECT_EQ(a->info(1).name, "./na\xEF\xBF\xBDve \xEF\xBF\xBD.txt");
  EXPECT_EQ(a->info(1).raw_name, "./na\x8Bve \x82.txt");
  EXPECT_TRUE(a->index_of("./na\xEF\xBF\xBDve \xEF\xBF\xBD.txt"));
}
