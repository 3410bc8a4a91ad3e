// Positioned reads from the archive file, behind one small interface with a
// POSIX and a Windows implementation. Errors are the system's display text:
// "<message> (os error <code>)".
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace skarvelion_launcher::zip::detail {

class File {
 public:
  static std::expected<std::shared_ptr<File>, std::string> open(const std::filesystem::path& path);
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  uint64_t size() const { return size_; }
  // Reads up to buf.size() bytes at offset; fewer only at the end of the file.
  std::expected<size_t, std::string> read_at(uint64_t offset, std::span<std::byte> buf) const;

 private:
  File() = default;
  intptr_t handle_ = -1;
  uint64_t size_ = 0;
};

}  // namespace skarvelion_launcher::zip::detail
