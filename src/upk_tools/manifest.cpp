// The patch manifest: taken from the archive whole (it is small), checked to
// be UTF-8, then read strictly as a Manifest with its PatchInfo records.
#include "upk_tools.h"

#include <array>
#include <cstdint>

#include "json/record_reader.h"

namespace skarvelion_launcher::upk_tools {
namespace {

// Accepts only well-formed UTF-8: a lead byte from C2 to F4 and exactly the continuation bytes it
// needs, so overlong forms, surrogates and values past U+10FFFF are refused. Example: E0 80 80
// sets lo to A0, and the second byte 80 is below it, so the text is refused.
bool valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  size_t n = s.size(), i = 0;
  while (i < n) {
    uint8_t c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    // lo and hi narrow only the first continuation byte; every later one must lie in 80..BF.
    size_t need;
    uint8_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) need = 1;
    else if (c == 0xE0) need = 2, lo = 0xA0;
    else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) need = 2;
    else if (c == 0xED) need = 2, hi = 0x9F;
    else if (c == 0xF0) need = 3, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) need = 3;
    else if (c == 0xF4) need = 3, hi = 0x8F;
    else return false;
    // Cannot underflow, since i < n; a lead byte with fewer bytes after it than it needs fails
    // here.
    if (n - i - 1 < need) return false;
    for (size_t k = 1; k <= need; ++k) {
      uint8_t b = p[i + k];
      if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return false;
    }
    i += need + 1;
  }
  return true;
}

}  // namespace

// Takes the bytes by value and hands the same string back when it is valid.
std::expected<std::string, std::string> manifest_text(std::string bytes) {
  if (!valid_utf8(bytes)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return bytes;
}

// Reads the whole entry in 64 KiB chunks, with no size limit of its own.
std::expected<std::string, std::string> read_manifest_text(zip::Archive& archive) {
  auto index = archive.index_of(kManifestEntry);
  if (!index) return std::unexpected(std::string("specified file not found in archive"));
  auto entry = archive.open_entry(*index);
  if (!entry) return std::unexpected(entry.error());
  std::string bytes;
  std::array<std::byte, 64 * 1024> buf;
  while (true) {
    auto n = entry->read(buf);
    if (!n) return std::unexpected(n.error());
    // A zero read is the end; a CRC-32 mismatch shows up as the error of that last read, so it
    // leaves through the check above.
    if (*n == 0) break;
    bytes.append(reinterpret_cast<const char*>(buf.data()), *n);
  }
  return manifest_text(std::move(bytes));
}

std::expected<Manifest, std::string> parse_manifest(std::string_view text) {
  using json::ReadResult;
  using json::RecordReader;
  return json::read_document<Manifest>(text, [](RecordReader& r) -> ReadResult<Manifest> {
    Manifest m;
    // Only "patches" is named, so the callback has no use for the field index.
    auto read = r.read_record("Manifest", {"patches"}, [&](size_t) {
      return r.read_list([&]() -> ReadResult<void> {
        PatchInfo p;
        // The three strings are filled through the pointers, paired in order with the three field
        // names.
        auto ok = json::read_string_record(r, "PatchInfo", {"file_hash", "patch_file", "upk_file"},
                                           {&p.file_hash, &p.patch_file, &p.upk_file});
        if (!ok) return ok;
        // Entries keep their document order, which is the order they are patched in.
        m.patches.push_back(std::move(p));
        return {};
      });
    });
    if (!read) return std::unexpected(read.error());
    return m;
  });
}

std::expected<Manifest, std::string> read_manifest(zip::Archive& archive) {
  auto text = read_manifest_text(archive);
  if (!text) return std::unexpected(text.error());
  return parse_manifest(*text);
}

}  // namespace skarvelion_launcher::upk_tools
