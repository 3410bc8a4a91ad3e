// Files and folders as the patch command needs them, with the system's own error texts ("... (os error N)").
// Paths are UTF-8 text inside the program; the platform's calls take them natively (wide strings on
// Windows, never the ANSI code page). One interface; POSIX and Windows implementations side by side.
#pragma once
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace skarvelion_launcher::platform {

// A path from UTF-8 text, exactly as written.
std::filesystem::path path_from_utf8(std::string_view text);
// A path as UTF-8 text; what has no text form (an unpaired UTF-16 surrogate) becomes U+FFFD.
std::string path_to_utf8(const std::filesystem::path& path);

// An open file; closed when dropped (close() reports a failure to close).
class File {
public:
  // For reading; the file must exist.
  static std::expected<File, std::string> open_read(const std::filesystem::path& path);
  // For writing, created or emptied.
  static std::expected<File, std::string> create_truncate(const std::filesystem::path& path);
  // For reading and writing, created only when the name is free (nothing when it is taken); others may
  // read, write and delete it while it is open.
  static std::expected<std::optional<File>, std::string> create_new(const std::filesystem::path& path);

  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  ~File();

  // Up to data.size() bytes; 0 at the end.
  std::expected<std::size_t, std::string> read(std::span<std::byte> data);
  // All of it; a write that takes no bytes gives "failed to write whole buffer".
  std::expected<void, std::string> write_all(std::span<const std::byte> data);
  std::expected<void, std::string> close();

  struct Impl;
  explicit File(std::unique_ptr<Impl> impl);

private:
  std::unique_ptr<Impl> impl_;
};

// Creates the folder and every missing parent; an existing folder is no error.
std::expected<void, std::string> create_directories(const std::filesystem::path& path);
// Creates one folder: true when made, false when the name is taken.
std::expected<bool, std::string> create_directory(const std::filesystem::path& path);
// Whether the path's metadata can be read (it exists and may be looked at).
bool metadata_readable(const std::filesystem::path& path);
// Copies a file's content over the target, which is created or replaced.
std::expected<void, std::string> copy_file(const std::filesystem::path& from, const std::filesystem::path& to);
// Renames from over to, replacing an existing file.
std::expected<void, std::string> rename_replace(const std::filesystem::path& from, const std::filesystem::path& to);
// Deletes a file; a failure is ignored.
void remove_file(const std::filesystem::path& path) noexcept;
// Deletes a folder with everything in it; a failure is ignored.
void remove_tree(const std::filesystem::path& path) noexcept;

}  // namespace skarvelion_launcher::platform
