// Our ZIP archive reader: central directory (ZIP64 included), entry names,
// and streaming entry readers over stored, Deflate, Deflate64, BZip2, LZMA,
// Zstandard and XZ data, each checked against its CRC-32 at its end.
// Every size and offset in the file is treated as hostile: damage gives an
// error text, never a crash or an allocation sized by the file's claims.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace skarvelion_launcher::zip {

struct EntryInfo {
  std::string name;      // decoded: UTF-8 (flag bit 11), CP437, or the Unicode Path field
  std::string raw_name;  // the bytes stored in the central directory
  uint16_t method = 0;
  uint16_t flags = 0;
  uint64_t compressed_size = 0;
  uint64_t uncompressed_size = 0;
  uint32_t crc32 = 0;
  uint64_t local_header_offset = 0;

  bool is_dir() const { return !name.empty() && name.back() == '/'; }
};

namespace detail {
class File;
class Decoder;
}  // namespace detail

// Streams one entry's decompressed data. At the end of the data the CRC-32 is
// checked; a mismatch is the error "Invalid checksum".
class EntryReader {
 public:
  EntryReader(EntryReader&&) noexcept;
  EntryReader& operator=(EntryReader&&) noexcept;
  ~EntryReader();

  // Bytes read into buf; 0 only at the end of the entry (or for an empty buf).
  std::expected<size_t, std::string> read(std::span<std::byte> buf);

  const EntryInfo& info() const { return info_; }

 private:
  friend class Archive;
  EntryReader(EntryInfo info, std::unique_ptr<detail::Decoder> decoder);

  EntryInfo info_;
  std::unique_ptr<detail::Decoder> decoder_;
  uint32_t crc_ = 0;
  bool done_ = false;
  std::string error_;  // a failed read keeps failing the same way
};

class Archive {
 public:
  // Error texts: "i/o error: <system text>", "invalid Zip archive: No valid
  // central directory found", "invalid Zip archive: CRC32 checksum failed on
  // Unicode extra field".
  static std::expected<Archive, std::string> open(const std::filesystem::path& path);

  Archive(Archive&&) noexcept;
  Archive& operator=(Archive&&) noexcept;
  ~Archive();

  size_t size() const { return entries_.size(); }
  const EntryInfo& info(size_t i) const { return entries_.at(i); }
  std::optional<size_t> index_of(std::string_view exact_name) const;

  // Checks encryption, the local header and the method. Error texts:
  // "unsupported Zip archive: Password required to decrypt file",
  // "invalid Zip archive: Invalid local file header",
  // "unsupported Zip archive: Compression method not supported",
  // "i/o error: <system text>".
  std::expected<EntryReader, std::string> open_entry(size_t i);

 private:
  Archive() = default;

  std::shared_ptr<detail::File> file_;
  std::vector<EntryInfo> entries_;
  std::unordered_map<std::string, size_t> by_name_;
  uint64_t data_end_ = 0;  // entries' data must lie before the central directory
};

}  // namespace skarvelion_launcher::zip
