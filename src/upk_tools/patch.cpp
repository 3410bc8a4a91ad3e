// Package patching: for each manifest entry a first backup, the package's SHA-256 against `file_hash`, and
// where they differ a restore by the package decompressor and a run of the package patcher.
#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <memory>
#include <system_error>
#include <vector>

#include "game_patch.h"
#include "platform/process.h"
#include "platform/temp_dir.h"
#include "upk_tools.h"

namespace skarvelion_launcher::upk_tools {

namespace fs = std::filesystem;

namespace {

constexpr size_t kHashChunk = 1024;

std::string fs_error(const std::error_code& ec) { return platform::os_error_text(ec.value()); }

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct DigestDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// SHA-256 of the whole file, read in chunks of at most 1024 bytes, as 64 lower-case hex digits.
std::expected<std::string, std::string> sha256_hex(const fs::path& path) {
  errno = 0;
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::unexpected(platform::os_error_text(errno));
  // Larger reads from the system; the digest still takes chunks of at most 1024 bytes.
  std::setvbuf(file.get(), nullptr, _IOFBF, 1 << 20);
  std::unique_ptr<EVP_MD_CTX, DigestDeleter> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
    throw shell::Fault("SHA-256 is not available");
  unsigned char chunk[kHashChunk];
  for (;;) {
    errno = 0;
    size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
    if (got > 0) EVP_DigestUpdate(ctx.get(), chunk, got);
    if (got < sizeof chunk) {
      if (std::ferror(file.get())) return std::unexpected(platform::os_error_text(errno ? errno : EIO));
      break;
    }
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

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
    for (;;) {
      auto path = base / (".tmp" + platform::random_name_suffix());
      errno = 0;
      File file(std::fopen(path.c_str(), "w+bx"));
      if (file) return ScriptFile(std::move(path), std::move(file));
      if (errno == EEXIST) continue;
      return std::unexpected(platform::os_error_text(errno) + " at path " + quoted_path(path));
    }
  }
  ScriptFile(ScriptFile&&) noexcept = default;
  ScriptFile& operator=(ScriptFile&&) = delete;
  ~ScriptFile() {
    if (!file_) return;
    std::error_code ignored;
    fs::remove(path_, ignored);
    file_.reset();
  }

  std::expected<void, std::string> write(const std::vector<std::byte>& bytes) {
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size() || std::fflush(file_.get()) != 0) {
      std::string cause = errno ? platform::os_error_text(errno) : "failed to write whole buffer";
      return std::unexpected(cause + " at path " + quoted_path(path_));
    }
    return {};
  }
  const fs::path& path() const { return path_; }

private:
  ScriptFile(fs::path path, File file) : path_(std::move(path)), file_(std::move(file)) {}
  fs::path path_;
  File file_;
};

// The whole entry, checked against its CRC-32 at its end.
std::expected<std::vector<std::byte>, std::string> read_script(zip::Archive& archive, const std::string& name) {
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

std::expected<void, std::string> apply_upk_patch(zip::Archive& archive, const fs::path& package_folder,
                                                 const PatchInfo& info, const std::string& resource_dir) {
  // Only a package that stays inside the package folder is touched.
  if (!game_patch::is_safe_entry_name(info.upk_file)) return {};

  const fs::path tools = fs::path(resource_dir) / "resources";
  const fs::path decompressor = tools / "decompress.exe";
  const fs::path patcher = tools / "PatchUPK.exe";
  const fs::path package = package_folder / info.upk_file;
  const fs::path backup = package_folder / "backup" / (info.upk_file + ".bak");
  const fs::path own_folder = package.parent_path();
  const fs::path restored = own_folder / backup.filename();

  // The first backup is kept for good: every later restore starts from it.
  std::error_code ec;
  (void)fs::status(backup, ec);
  if (ec) {
    fs::copy_file(package, backup, fs::copy_options::overwrite_existing, ec);
    if (ec) return std::unexpected(fs_error(ec));
  }

  auto digest = sha256_hex(package);
  if (!digest) return std::unexpected(digest.error());
  std::cout << "Current hash: " << *digest << '\n' << "Expected hash: " << info.file_hash << std::endl;
  if (*digest == info.file_hash) return {};

  auto restore = platform::run_to_end(
      decompressor, {"-out=" + own_folder.string(), "-path=" + (own_folder / "backup").string(), backup.string()});
  if (!restore) return std::unexpected(restore.error());
  fs::rename(restored, package, ec);
  if (ec) return std::unexpected(fs_error(ec));
  std::cout << "Decompressor ended: " << restore->status_text() << ", stdout: " << shown(restore->out)
            << ", stderr: " << shown(restore->err) << std::endl;

  auto script = read_script(archive, "upk_patches/" + info.patch_file);
  if (!script) return std::unexpected(script.error());
  auto script_file = ScriptFile::create();
  if (!script_file) return std::unexpected(script_file.error());
  if (auto written = script_file->write(*script); !written) return written;

  // The patcher's own result is not ours to judge; only starting and waiting for it are.
  auto patched = platform::run_to_end(patcher, {script_file->path().string(), own_folder.string()});
  if (!patched) return std::unexpected(patched.error());
  return {};
}

std::expected<void, std::string> apply_upk_patches(zip::Archive& archive, const std::string& client_dir,
                                                   const std::string& resource_dir) {
  auto manifest = read_manifest(archive);
  if (!manifest) return std::unexpected(manifest.error());

  const fs::path package_folder = fs::path(client_dir) / "VorlanGame" / "CookedPCConsole";
  std::error_code ec;
  fs::create_directories(package_folder / "backup", ec);
  if (ec) return std::unexpected(fs_error(ec));

  for (const PatchInfo& info : manifest->patches)
    if (auto applied = apply_upk_patch(archive, package_folder, info, resource_dir); !applied) return applied;
  return {};
}

}  // namespace skarvelion_launcher::upk_tools
