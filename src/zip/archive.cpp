// The container: end of central directory (searched backwards over the
// comment area), ZIP64 locator and record, the central directory with its
// ZIP64 and Unicode Path extra fields, local headers, and the CRC-32 check of
// entry readers. Declared counts, sizes and offsets are all checked against
// the real file before anything is read or allocated from them.
#include "zip/zip_reader.h"

#include "zip/decoders.h"
#include "zip/file.h"
#include "zip/names.h"
#include "zip/source.h"

#include <algorithm>
#include <cstring>
#include <libdeflate.h>
#include <zlib.h>

namespace skarvelion_launcher::zip {
namespace {

using detail::File;

const std::string kNoCentralDirectory = "invalid Zip archive: No valid central directory found";
const std::string kBadUnicodeField = "invalid Zip archive: CRC32 checksum failed on Unicode extra field";

constexpr uint32_t kEocdSig = 0x06054b50;
constexpr uint32_t kEocd64Sig = 0x06064b50;
constexpr uint32_t kLocatorSig = 0x07064b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kLocalSig = 0x04034b50;
constexpr size_t kEocdSize = 22;
constexpr size_t kLocatorSize = 20;
constexpr size_t kEocd64Size = 56;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;

uint16_t le16(const std::byte* p) {
  return static_cast<uint16_t>(std::to_integer<uint16_t>(p[0]) | (std::to_integer<uint16_t>(p[1]) << 8));
}
uint32_t le32(const std::byte* p) { return le16(p) | (static_cast<uint32_t>(le16(p + 2)) << 16); }
uint64_t le64(const std::byte* p) { return le32(p) | (static_cast<uint64_t>(le32(p + 4)) << 32); }

// Why a candidate end record did not lead to a central directory: either it
// is just not the one (try the next), or a failure that ends the open.
struct Refusal {
  bool fatal;
  std::string text;
};

std::expected<void, Refusal> read_exact(const File& f, uint64_t offset, std::span<std::byte> buf) {
  if (offset > f.size() || buf.size() > f.size() - offset) return std::unexpected(Refusal{false, {}});
  auto got = f.read_at(offset, buf);
  if (!got) return std::unexpected(Refusal{true, "i/o error: " + got.error()});
  if (*got != buf.size()) return std::unexpected(Refusal{false, {}});
  return {};
}

struct Directory {
  uint64_t entries = 0;
  uint64_t size = 0;
  uint64_t offset = 0;
  uint64_t limit = 0;  // where the end records begin: the directory ends before
};

std::expected<void, Refusal> parse_entry(std::span<const std::byte> cd, size_t& pos, uint64_t shift, EntryInfo& e) {
  const Refusal skip{false, {}};
  if (cd.size() - pos < kCentralSize) return std::unexpected(skip);
  const std::byte* h = cd.data() + pos;
  if (le32(h) != kCentralSig) return std::unexpected(skip);
  e.flags = le16(h + 8);
  e.method = le16(h + 10);
  e.crc32 = le32(h + 16);
  e.compressed_size = le32(h + 20);
  e.uncompressed_size = le32(h + 24);
  size_t name_len = le16(h + 28), extra_len = le16(h + 30), comment_len = le16(h + 32);
  uint32_t disk = le16(h + 34);
  e.local_header_offset = le32(h + 42);
  if (cd.size() - pos - kCentralSize < name_len + extra_len + comment_len) return std::unexpected(skip);
  const char* name = reinterpret_cast<const char*>(h + kCentralSize);
  e.raw_name.assign(name, name_len);
  e.name = (e.flags & 0x800) ? detail::utf8_lossy(e.raw_name) : detail::cp437_to_utf8(e.raw_name);

  bool need_usize = e.uncompressed_size == 0xFFFFFFFF, need_csize = e.compressed_size == 0xFFFFFFFF,
       need_offset = e.local_header_offset == 0xFFFFFFFF, need_disk = disk == 0xFFFF;
  const std::byte* x = h + kCentralSize + name_len;
  size_t xp = 0;
  while (extra_len - xp >= 4) {
    uint16_t id = le16(x + xp), len = le16(x + xp + 2);
    xp += 4;
    if (extra_len - xp < len) break;  // a damaged extra area: ignore the rest
    const std::byte* d = x + xp;
    if (id == 0x0001) {
      size_t q = 0;
      auto take = [&](uint64_t& v) {
        if (len - q < 8) return false;
        v = le64(d + q);
        q += 8;
        return true;
      };
      if (need_usize && take(e.uncompressed_size)) need_usize = false;
      if (need_csize && take(e.compressed_size)) need_csize = false;
      if (need_offset && take(e.local_header_offset)) need_offset = false;
      if (need_disk && len - q >= 4) {
        disk = le32(d + q);
        need_disk = false;
      }
    } else if (id == 0x7075 && len >= 5 && std::to_integer<uint8_t>(d[0]) == 1) {
      uint32_t want = le32(d + 1);
      uint32_t have =
          static_cast<uint32_t>(::crc32_z(0, reinterpret_cast<const Bytef*>(e.raw_name.data()), e.raw_name.size()));
      if (want != have) return std::unexpected(Refusal{true, kBadUnicodeField});
      e.name = detail::utf8_lossy(std::string_view(reinterpret_cast<const char*>(d + 5), static_cast<size_t>(len - 5)));
    }
    xp += len;
  }
  // A saturated field without its ZIP64 value, or a second disk: not ours.
  if (need_usize || need_csize || need_offset || disk != 0) return std::unexpected(skip);
  if (e.local_header_offset > UINT64_MAX - shift) return std::unexpected(skip);
  e.local_header_offset += shift;
  pos += kCentralSize + name_len + extra_len + comment_len;
  return {};
}

// Reads the directory that one end record describes.
std::expected<std::vector<EntryInfo>, Refusal> read_directory(const File& f, const Directory& d, int& budget) {
  const Refusal skip{false, {}};
  if (d.size > d.limit) return std::unexpected(skip);
  // Every entry takes at least one fixed header: a count the size cannot hold is a lie.
  if (d.entries > d.size / kCentralSize) return std::unexpected(skip);

  // Data prepended to the archive (a self-extractor stub) moves everything
  // by the same amount; the directory then sits right before the end records.
  std::vector<uint64_t> shifts = {0};
  uint64_t actual = d.limit - d.size;
  if (actual > d.offset) shifts.push_back(actual - d.offset);
  for (uint64_t shift : shifts) {
    if (d.offset > UINT64_MAX - shift) continue;
    uint64_t start = d.offset + shift;
    if (start > d.limit || d.size > d.limit - start) continue;
    if (d.entries > 0) {
      // The first header's signature, before reading the whole directory.
      std::byte sig[4];
      if (auto r = read_exact(f, start, sig); !r) {
        if (r.error().fatal) return std::unexpected(r.error());
        continue;
      }
      if (le32(sig) != kCentralSig) continue;
    }
    // Only so many full reads: a crafted comment full of plausible end
    // records must not make us read the directory for ever.
    if (budget-- <= 0) return std::unexpected(skip);
    std::vector<std::byte> cd(static_cast<size_t>(d.size));
    if (auto r = read_exact(f, start, cd); !r) {
      if (r.error().fatal) return std::unexpected(r.error());
      continue;
    }
    std::vector<EntryInfo> entries;
    entries.reserve(static_cast<size_t>(std::min<uint64_t>(d.entries, 65536)));
    size_t pos = 0;
    bool ok = true;
    for (uint64_t i = 0; i < d.entries; ++i) {
      EntryInfo e;
      if (auto r = parse_entry(cd, pos, shift, e); !r) {
        if (r.error().fatal) return std::unexpected(r.error());
        ok = false;
        break;
      }
      entries.push_back(std::move(e));
    }
    if (ok) return entries;
  }
  return std::unexpected(skip);
}

std::expected<std::vector<EntryInfo>, Refusal> try_end_record(const File& f, uint64_t at, const std::byte* rec,
                                                              int& budget) {
  const Refusal skip{false, {}};
  uint16_t disk = le16(rec + 4), cd_disk = le16(rec + 6);
  uint16_t on_disk = le16(rec + 8), total = le16(rec + 10);
  Directory d{total, le32(rec + 12), le32(rec + 16), at};
  bool saturated = disk == 0xFFFF || cd_disk == 0xFFFF || on_disk == 0xFFFF || total == 0xFFFF ||
                   d.size == 0xFFFFFFFF || d.offset == 0xFFFFFFFF;

  // A ZIP64 locator right before the end record points at the ZIP64 record.
  if (at >= kLocatorSize) {
    std::byte loc[kLocatorSize];
    if (auto r = read_exact(f, at - kLocatorSize, loc); !r && r.error().fatal)
      return std::unexpected(r.error());
    else if (r && le32(loc) == kLocatorSig) {
      uint64_t rec64_at = le64(loc + 8);
      uint64_t near = at - kLocatorSize >= kEocd64Size ? at - kLocatorSize - kEocd64Size : 0;
      for (uint64_t cand : {rec64_at, near}) {
        if (cand > at - kLocatorSize || at - kLocatorSize - cand < kEocd64Size) continue;
        std::byte r64[kEocd64Size];
        if (auto rr = read_exact(f, cand, r64); !rr) {
          if (rr.error().fatal) return std::unexpected(rr.error());
          continue;
        }
        if (le32(r64) != kEocd64Sig) continue;
        if (le32(r64 + 16) != 0 || le32(r64 + 20) != 0) return std::unexpected(skip);
        Directory d64{le64(r64 + 32), le64(r64 + 40), le64(r64 + 48), cand};
        if (le64(r64 + 24) != d64.entries) return std::unexpected(skip);
        return read_directory(f, d64, budget);
      }
      if (saturated) return std::unexpected(skip);
    }
  }
  if (disk != 0 || cd_disk != 0 || on_disk != total) return std::unexpected(skip);
  return read_directory(f, d, budget);
}

}  // namespace

Archive::Archive(Archive&&) noexcept = default;
Archive& Archive::operator=(Archive&&) noexcept = default;
Archive::~Archive() = default;

std::expected<Archive, std::string> Archive::open(const std::filesystem::path& path) {
  auto file = File::open(path);
  if (!file) return std::unexpected("i/o error: " + file.error());
  const File& f = **file;
  if (f.size() < kEocdSize) return std::unexpected(kNoCentralDirectory);

  // The end record sits in the last 22 + 65535 (comment) bytes.
  uint64_t tail_len = std::min<uint64_t>(f.size(), kEocdSize + 0xFFFF);
  uint64_t tail_at = f.size() - tail_len;
  std::vector<std::byte> tail(static_cast<size_t>(tail_len));
  auto got = f.read_at(tail_at, tail);
  if (!got) return std::unexpected("i/o error: " + got.error());
  if (*got != tail.size()) return std::unexpected(kNoCentralDirectory);

  // A comment can hold things that look like end records: try each, last first.
  int budget = 16;
  for (size_t p = tail.size() - kEocdSize + 1; p-- > 0;) {
    if (le32(tail.data() + p) != kEocdSig) continue;
    auto entries = try_end_record(f, tail_at + p, tail.data() + p, budget);
    if (!entries) {
      if (entries.error().fatal) return std::unexpected(entries.error().text);
      continue;
    }
    Archive a;
    a.file_ = std::move(*file);
    a.entries_ = std::move(*entries);
    a.by_name_.reserve(a.entries_.size());
    for (size_t i = 0; i < a.entries_.size(); ++i) a.by_name_[a.entries_[i].name] = i;
    a.data_end_ = a.file_->size();
    return a;
  }
  return std::unexpected(kNoCentralDirectory);
}

std::optional<size_t> Archive::index_of(std::string_view exact_name) const {
  auto it = by_name_.find(std::string(exact_name));
  if (it == by_name_.end()) return std::nullopt;
  return it->second;
}

std::expected<EntryReader, std::string> Archive::open_entry(size_t i) {
  const EntryInfo& e = entries_.at(i);
  if ((e.flags & 1) != 0 || e.method == 99)
    return std::unexpected(std::string("unsupported Zip archive: Password required to decrypt file"));

  const std::string bad_header = "invalid Zip archive: Invalid local file header";
  std::byte h[kLocalSize];
  if (e.local_header_offset > data_end_ || data_end_ - e.local_header_offset < kLocalSize)
    return std::unexpected(bad_header);
  auto got = file_->read_at(e.local_header_offset, h);
  if (!got) return std::unexpected("i/o error: " + got.error());
  if (*got != kLocalSize || le32(h) != kLocalSig) return std::unexpected(bad_header);
  uint64_t data_at = e.local_header_offset + kLocalSize + le16(h + 26) + le16(h + 28);

  if (!detail::method_supported(e.method))
    return std::unexpected(std::string("unsupported Zip archive: Compression method not supported"));
  if (data_at > data_end_ || data_end_ - data_at < e.compressed_size)
    return std::unexpected(std::string("invalid Zip archive: Entry data extends past the end of the file"));

  auto source = std::make_unique<detail::EntrySource>(file_, data_at, e.compressed_size);
  auto decoder = detail::make_decoder(e, std::move(source));
  if (!decoder) return std::unexpected(decoder.error());
  return EntryReader(e, std::move(*decoder));
}

EntryReader::EntryReader(EntryInfo info, std::unique_ptr<detail::Decoder> decoder)
    : info_(std::move(info)), decoder_(std::move(decoder)) {}
EntryReader::EntryReader(EntryReader&&) noexcept = default;
EntryReader& EntryReader::operator=(EntryReader&&) noexcept = default;
EntryReader::~EntryReader() = default;

std::expected<size_t, std::string> EntryReader::read(std::span<std::byte> buf) {
  if (!error_.empty()) return std::unexpected(error_);
  if (done_ || buf.empty()) return 0;
  auto n = decoder_->read(buf);
  if (!n) {
    error_ = n.error();
    return std::unexpected(error_);
  }
  if (*n == 0) {
    done_ = true;
    if (crc_ != info_.crc32) {
      error_ = "Invalid checksum";
      return std::unexpected(error_);
    }
    return 0;
  }
  crc_ = libdeflate_crc32(crc_, buf.data(), *n);
  return *n;
}

}  // namespace skarvelion_launcher::zip
