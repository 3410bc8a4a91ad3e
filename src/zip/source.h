// The compressed bytes of one entry: a bounded window of the archive file,
// read in large chunks for the decoders to pull from.
#pragma once

#include "zip/file.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace skarvelion_launcher::zip::detail {

// A pull source of bytes; an empty span means the end of the data.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Gives the next chunk; the previous chunk is no longer valid afterwards.
  virtual std::expected<std::span<const std::byte>, std::string> next() = 0;
};

class EntrySource final : public ByteSource {
 public:
  static constexpr size_t kChunk = 256 * 1024;

  EntrySource(std::shared_ptr<File> file, uint64_t offset, uint64_t length)
      : file_(std::move(file)), offset_(offset), remaining_(length) {}

  std::expected<std::span<const std::byte>, std::string> next() override;

  // Reads straight into the caller's buffer (stored entries skip a copy).
  std::expected<size_t, std::string> read_into(std::span<std::byte> out);

  uint64_t remaining() const { return remaining_; }

 private:
  std::shared_ptr<File> file_;
  uint64_t offset_;
  uint64_t remaining_;
  std::vector<std::byte> buf_;
};

}  // namespace skarvelion_launcher::zip::detail
