// Client-file extraction: every entry is opened in archive order; those under "client_files/" whose names
// stay below the game client folder are streamed into it.
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>
#include <vector>

#include "game_patch.h"
#include "platform/process.h"

namespace skarvelion_launcher::game_patch {

namespace {

constexpr std::string_view kClientPrefix = "client_files/";
constexpr size_t kChunk = 64 * 1024;

bool is_separator(char c) { return c == '/' || c == '\\'; }

std::string fs_error(const std::error_code& ec) { return platform::os_error_text(ec.value()); }

// Truncates the target, streams the entry into it; the file is closed on every way out.
std::expected<void, std::string> copy_entry(zip::EntryReader& entry, const std::filesystem::path& target,
                                            std::vector<std::byte>& buffer) {
  errno = 0;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(target.c_str(), "wb"), std::fclose);
  if (!file) return std::unexpected(platform::os_error_text(errno));
  for (;;) {
    auto got = entry.read(buffer);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    errno = 0;
    if (std::fwrite(buffer.data(), 1, *got, file.get()) != *got)
      return std::unexpected(errno ? platform::os_error_text(errno) : "failed to write whole buffer");
  }
  errno = 0;
  if (std::fclose(file.release()) != 0) return std::unexpected(platform::os_error_text(errno));
  return {};
}

}  // namespace

std::expected<void, std::string> extract_client_files(zip::Archive& archive, const std::string& client_dir) {
  std::vector<std::byte> buffer(kChunk);
  const std::filesystem::path root(client_dir);
  const size_t count = archive.size();
  for (size_t i = 0; i < count; ++i) {
    // Every entry is opened, also the ones skipped below: an entry that cannot be opened ends the run.
    auto entry = archive.open_entry(i);
    if (!entry) return std::unexpected(entry.error());
    const std::string& name = entry->info().name;
    if (!is_safe_entry_name(name)) continue;
    if (!name.starts_with(kClientPrefix)) continue;

    std::string_view rest(name);
    rest.remove_prefix(kClientPrefix.size());
    while (!rest.empty() && is_separator(rest.front())) rest.remove_prefix(1);
    if (!is_safe_entry_name(rest)) continue;
    const std::filesystem::path target = root / std::filesystem::path(std::string(rest));

    std::error_code ec;
    if (name.empty() || is_separator(name.back())) {
      std::filesystem::create_directories(target, ec);
      if (ec) return std::unexpected(fs_error(ec));
      continue;
    }
    const auto parent = target.parent_path();
    if (!parent.empty() && !std::filesystem::exists(std::filesystem::status(parent, ec))) {
      std::filesystem::create_directories(parent, ec);
      if (ec) return std::unexpected(fs_error(ec));
    }
    if (auto copied = copy_entry(*entry, target, buffer); !copied) return copied;
  }
  return {};
}

}  // namespace skarvelion_launcher::game_patch
