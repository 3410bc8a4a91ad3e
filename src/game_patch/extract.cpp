// Client-file extraction: every entry is opened in archive order; those under "client_files/" whose names
// stay below the game client folder are streamed into it.
#include <vector>

#include "game_patch.h"
#include "platform/files.h"

namespace skarvelion_launcher::game_patch {

namespace {

constexpr std::string_view kClientPrefix = "client_files/";
constexpr size_t kChunk = 64 * 1024;

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Truncates the target, streams the entry into it; the file is closed on every way out.
std::expected<void, std::string> copy_entry(zip::EntryReader& entry, const std::filesystem::path& target,
                                            std::vector<std::byte>& buffer) {
  auto file = platform::File::create_truncate(target);
  if (!file) return std::unexpected(file.error());
  for (;;) {
    auto got = entry.read(buffer);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    if (auto put = file->write_all(std::span(buffer).first(*got)); !put) return put;
  }
  return file->close();
}

}  // namespace

std::expected<void, std::string> extract_client_files(zip::Archive& archive, const std::string& client_dir) {
  std::vector<std::byte> buffer(kChunk);
  const std::filesystem::path root = platform::path_from_utf8(client_dir);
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
    const std::filesystem::path target = root / platform::path_from_utf8(rest);

    if (name.empty() || is_separator(name.back())) {
      if (auto made = platform::create_directories(target); !made) return made;
      continue;
    }
    const auto parent = target.parent_path();
    if (!parent.empty() && !platform::metadata_readable(parent))
      if (auto made = platform::create_directories(parent); !made) return made;
    if (auto copied = copy_entry(*entry, target, buffer); !copied) return copied;
  }
  return {};
}

}  // namespace skarvelion_launcher::game_patch
