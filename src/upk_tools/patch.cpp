// Package patching: for each manifest entry a first backup, the package's SHA-256 against `file_hash`, and
// where they differ a restore by the package decompressor and a run of the package patcher.
#include <iostream>
#include <vector>

#include "game_patch.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/sha256.h"
#include "platform/temp_dir.h"
#include "upk_tools.h"

namespace skarvelion_launcher::upk_tools {

namespace fs = std::filesystem;

namespace {

// Chunk size only; the digest is the same for any size.
constexpr size_t kHashChunk = 1024;

// SHA-256 of the whole file, read in chunks of at most 1024 bytes, as 64 lower-case hex digits.
std::expected<std::string, std::string> sha256_hex(const fs::path& path) {
  auto file = platform::File::open_read(path);
  if (!file) return std::unexpected(file.error());
  platform::Sha256 digest;
  std::byte chunk[kHashChunk];
  for (;;) {
    auto got = file->read(chunk);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    // Only the bytes this read gave are hashed.
    digest.update(std::span(chunk).first(*got));
  }
  return platform::hex_digest(digest.finish());
}

// Decodes each sequence and refuses overlong forms, surrogates and values past U+10FFFF; e.g. C0
// 80 decodes to 0, which is below kMin[1] = 0x80, so it is refused.
bool valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t n;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3, cp = c & 0x07;
    } else {
      return false;
    }
    // True when fewer than n bytes follow the lead byte.
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

// Text where the bytes are valid UTF-8, else the bytes themselves.
std::string shown(const std::string& bytes) {
  // Valid text is quoted, with quotes and backslashes escaped and CR and LF written as \r and \n;
  // anything else becomes decimal byte values, e.g. bytes FF 41 give "[255, 65]".
  if (valid_utf8(bytes)) {
    std::string out = "\"";
    for (char c : bytes) {
      if (c == '"' || c == '\\') out += '\\';
      if (c == '\n') out += "\\n";
      else if (c == '\r') out += "\\r";
      else out += c;
    }
    return out + "\"";
  }
  std::string out = "[";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(static_cast<unsigned char>(bytes[i]));
  }
  return out + "]";
}

using platform::quoted_path;

// A patch script in the system temporary folder, created exclusively; deleted, then closed, when dropped.
class ScriptFile {
public:
  static std::expected<ScriptFile, std::string> create() {
    const auto base = platform::system_temp_dir();
    // An empty success means no file was made at that name, so another random suffix is tried; the
    // loop has no bound.
    for (;;) {
      auto path = base / platform::path_from_utf8(".tmp" + platform::random_name_suffix());
      auto file = platform::File::create_new(path);
      if (!file) return std::unexpected(file.error() + " at path " + quoted_path(path));
      if (*file) return ScriptFile(std::move(path), std::move(**file));
    }
  }
  ScriptFile(ScriptFile&&) noexcept = default;
  // Moves only construct, so a ScriptFile is never assigned over.
  ScriptFile& operator=(ScriptFile&&) = delete;
  ~ScriptFile() {
    // A moved-from ScriptFile has no file and leaves the path alone; the removal's result is not
    // checked.
    if (!file_) return;
    platform::remove_file(path_);
    file_.reset();
  }

  // Must not be called on a moved-from ScriptFile, whose file_ is null.
  std::expected<void, std::string> write(const std::vector<std::byte>& bytes) {
    if (auto put = file_->write_all(bytes); !put) return std::unexpected(put.error() + " at path " + quoted_path(path_));
    return {};
  }
  const fs::path& path() const { return path_; }

private:
  ScriptFile(fs::path path, platform::File file)
      : path_(std::move(path)), file_(std::make_unique<platform::File>(std::move(file))) {}
  fs::path path_;
  std::unique_ptr<platform::File> file_;
};

// The whole entry, checked against its CRC-32 at its end.
std::expected<std::vector<std::byte>, std::string> read_script(zip::Archive& archive, const std::string& name) {
  // Read failures, including the CRC-32 mismatch at the entry's end, come back as the reader's
  // error text.
  auto index = archive.index_of(name);
  if (!index) return std::unexpected("specified file not found in archive");
  auto entry = archive.open_entry(*index);
  if (!entry) return std::unexpected(entry.error());
  std::vector<std::byte> bytes;
  std::vector<std::byte> chunk(64 * 1024);
  for (;;) {
    auto got = entry->read(chunk);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(*got));
  }
  return bytes;
}

}  // namespace

// Runs in a fixed order: backup if none yet, hash check, restore from the backup, then the patch
// script; an unsafe upk_file is skipped and counts as success.
std::expected<void, std::string> apply_upk_patch(zip::Archive& archive, const fs::path& package_folder,
                                                 const PatchInfo& info, const std::string& resource_dir) {
  // Only a package that stays inside the package folder is touched.
  if (!game_patch::is_safe_entry_name(info.upk_file)) return {};

  using platform::path_from_utf8, platform::path_to_utf8;
  const fs::path tools = path_from_utf8(resource_dir) / "resources";
  const fs::path decompressor = tools / "decompress.exe";
  const fs::path patcher = tools / "PatchUPK.exe";
  const fs::path package = package_folder / path_from_utf8(info.upk_file);
  // Example: upk_file "Sub/A.upk" gives the backup at backup/Sub/A.upk.bak and restored at
  // Sub/A.upk.bak, beside the package.
  const fs::path backup = package_folder / "backup" / path_from_utf8(info.upk_file + ".bak");
  const fs::path own_folder = package.parent_path();
  const fs::path restored = own_folder / backup.filename();

  // The first backup is kept for good: every later restore starts from it.
  if (!platform::metadata_readable(backup))
    if (auto copied = platform::copy_file(package, backup); !copied) return copied;

  auto digest = sha256_hex(package);
  if (!digest) return std::unexpected(digest.error());
  std::cout << "Current hash: " << *digest << '\n' << "Expected hash: " << info.file_hash << std::endl;
  // An exact string compare: file_hash must be lower-case hex like the digest, or every run
  // restores and patches again.
  if (*digest == info.file_hash) return {};

  // The decompressor's exit status is not checked; only a failure to start, wait or read its
  // output ends the run here.
  auto restore = platform::run_to_end(decompressor, {"-out=" + path_to_utf8(own_folder),
                                                      "-path=" + path_to_utf8(own_folder / "backup"),
                                                      path_to_utf8(backup)});
  if (!restore) return std::unexpected(restore.error());
  // The restored copy replaces the package before the output is shown; a failed rename ends the
  // run.
  if (auto renamed = platform::rename_replace(restored, package); !renamed) return renamed;
  std::cout << "Decompressor ended: " << restore->status_text() << ", stdout: " << shown(restore->out)
            << ", stderr: " << shown(restore->err) << std::endl;

  auto script = read_script(archive, "upk_patches/" + info.patch_file);
  if (!script) return std::unexpected(script.error());
  auto script_file = ScriptFile::create();
  if (!script_file) return std::unexpected(script_file.error());
  // The script file stays open while the patcher runs and is deleted when script_file leaves scope
  // at return.
  if (auto written = script_file->write(*script); !written) return written;

  // The patcher's own result is not ours to judge; only starting and waiting for it are.
  auto patched = platform::run_to_end(patcher, {path_to_utf8(script_file->path()), path_to_utf8(own_folder)});
  if (!patched) return std::unexpected(patched.error());
  return {};
}

std::expected<void, std::string> apply_upk_patches(zip::Archive& archive, const std::string& client_dir,
                                                   const std::string& resource_dir) {
  // The manifest is read and parsed first, so a bad manifest leaves every package untouched.
  auto manifest = read_manifest(archive);
  if (!manifest) return std::unexpected(manifest.error());

  const fs::path package_folder = platform::path_from_utf8(client_dir) / "VorlanGame" / "CookedPCConsole";
  // Made once, before any entry, because each entry's first backup is copied into it.
  if (auto made = platform::create_directories(package_folder / "backup"); !made) return made;

  // A failing entry stops the loop; packages patched before it stay patched.
  for (const PatchInfo& info : manifest->patches)
    if (auto applied = apply_upk_patch(archive, package_folder, info, resource_dir); !applied) return applied;
  return {};
}

}  // namespace skarvelion_launcher::upk_tools
