// archive-tool extract ARCHIVE DIR: writes every entry with a safe name below
// DIR, in central-directory order, opening every entry on the way.
// archive-tool manifest FILE: prints each PatchInfo of a manifest text as
// file_hash, patch_file, upk_file separated by tabs.
// At the first failure the error text alone goes to standard error, exit 1.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "game_patch.h"
#include "upk_tools.h"
#include "zip/zip_reader.h"

namespace fs = std::filesystem;
using namespace skarvelion_launcher;

namespace {

// Every failing step returns through fail, which prints one line and yields 1, and os_text and
// errno_text turn OS error codes into that line. extract walks entries by index and opens each one
// before its name is checked. Directory entries become directories, and file entries stream
// through one reused buffer. manifest reads the file as raw bytes, converts them to text, parses
// that text and prints the rows. main picks the subcommand from argv.
std::string os_text(const std::error_code& ec) {
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}
std::string errno_text() { return os_text(std::error_code(errno, std::system_category())); }

int fail(const std::string& text) {
  std::cerr << text << "\n";
  return 1;
}

int extract(const fs::path& archive_path, const fs::path& dir) {
  auto archive = zip::Archive::open(archive_path);
  if (!archive) return fail(archive.error());
  // 1 << 20 is 1,048,576 bytes, the most one read fills.
  std::vector<std::byte> buf(1 << 20);
  for (size_t i = 0; i < archive->size(); ++i) {
    auto entry = archive->open_entry(i);
    if (!entry) return fail(entry.error());
    const std::string& name = archive->info(i).name;
    auto rel = game_patch::safe_entry_path(name);
    // A name refused by safe_entry_path is skipped with no message, after its entry was already
    // opened.
    if (!rel) continue;
    fs::path target = dir / *rel;
    std::error_code ec;
    // A trailing slash or backslash marks a directory entry: "a/b/" creates DIR/a/b and writes
    // nothing.
    if (!name.empty() && (name.back() == '/' || name.back() == '\\')) {
      fs::create_directories(target, ec);
      if (ec) return fail(os_text(ec));
      continue;
    }
    fs::path parent = target.parent_path();
    if (!parent.empty() && !fs::exists(parent, ec)) {
      fs::create_directories(parent, ec);
      if (ec) return fail(os_text(ec));
    }
    std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(target.c_str(), "wb"), &std::fclose);
    if (!out) return fail(errno_text());
    // Unbuffered, so a short write is reported by the fwrite that caused it.
    std::setvbuf(out.get(), nullptr, _IONBF, 0);
    while (true) {
      auto n = entry->read(buf);
      if (!n) return fail(n.error());
      // A read of zero bytes ends the entry.
      if (*n == 0) break;
      if (std::fwrite(buf.data(), 1, *n, out.get()) != *n) return fail(errno_text());
    }
    // release passes the handle to fclose here so its result can be checked, and the unique_ptr
    // does not close it again.
    if (std::fclose(out.release()) != 0) return fail(errno_text());
  }
  return 0;
}

int manifest(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail(errno_text());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Only bad() signals a read error, since reaching end of file sets eof and fail as expected.
  if (in.bad()) return fail(errno_text());
  auto text = upk_tools::manifest_text(std::move(bytes));
  if (!text) return fail(text.error());
  auto m = upk_tools::parse_manifest(*text);
  if (!m) return fail(m.error());
  for (const auto& p : m->patches) std::cout << p.file_hash << '\t' << p.patch_file << '\t' << p.upk_file << '\n';
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "extract" && argc == 4) return extract(argv[2], argv[3]);
  if (cmd == "manifest" && argc == 3) return manifest(argv[2]);
  std::cerr << "usage: archive-tool extract ARCHIVE DIR | archive-tool manifest FILE\n";
  // Exit code 2 keeps usage errors apart from failures, which exit 1.
  return 2;
}
