// Chunked, bounded reads of one entry's compressed bytes.
#include "zip/source.h"

#include <algorithm>

namespace skarvelion_launcher::zip::detail {

std::expected<std::span<const std::byte>, std::string> EntrySource::next() {
  if (remaining_ == 0) return std::span<const std::byte>{};
  // Sized by what is really left, never by more than one chunk.
  size_t want = static_cast<size_t>(std::min<uint64_t>(remaining_, kChunk));
  if (buf_.size() < want) buf_.resize(want);
  auto got = read_into(std::span(buf_.data(), want));
  if (!got) return std::unexpected(got.error());
  return std::span<const std::byte>(buf_.data(), *got);
}

std::expected<size_t, std::string> EntrySource::read_into(std::span<std::byte> out) {
  size_t want = static_cast<size_t>(std::min<uint64_t>(remaining_, out.size()));
  if (want == 0) return 0;
  auto got = file_->read_at(offset_, out.first(want));
  if (!got) return std::unexpected(got.error());
  // The file shrank under us: the data ends early.
  if (*got == 0) return std::unexpected(std::string("unexpected end of file"));
  offset_ += *got;
  remaining_ -= *got;
  return *got;
}

}  // namespace skarvelion_launcher::zip::detail
