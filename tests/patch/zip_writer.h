// A small ZIP writer for test archives: exact name bytes, flagged as UTF-8 on request (else a reader takes
// them as code page 437), stored or Deflate data, and on request a wrong CRC-32 or the encryption flag, so
// that each fault the reader must refuse can be built on purpose.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace patch_test {

struct ZipEntry {
  std::string name;
  std::string data;
  bool deflate = false;
  bool encrypted = false;  // flag bit 0 only; the reader refuses before decrypting
  bool bad_crc = false;
  bool utf8 = false;  // flag bit 11: the name is UTF-8
};

class ZipWriter {
public:
  ZipWriter& add(ZipEntry entry) {
    entries_.push_back(std::move(entry));
    return *this;
  }
  ZipWriter& file(std::string name, std::string data, bool deflate = true) {
    return add({std::move(name), std::move(data), deflate});
  }
  ZipWriter& folder(std::string name) { return add({std::move(name), ""}); }
  ZipWriter& utf8_file(std::string name, std::string data) {
    return add({.name = std::move(name), .data = std::move(data), .deflate = true, .utf8 = true});
  }

  std::string bytes() const {
    std::string out, central;
    for (const auto& e : entries_) {
      uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), e.data.size()));
      if (e.bad_crc) crc ^= 0x5a5a5a5a;
      std::string packed = e.deflate ? deflate(e.data) : e.data;
      uint16_t method = e.deflate ? 8 : 0;
      uint16_t flags = (e.encrypted ? 1 : 0) | (e.utf8 ? 0x800 : 0);
      uint32_t offset = static_cast<uint32_t>(out.size());
      put32(out, 0x04034b50);
      put16(out, 20), put16(out, flags), put16(out, method), put16(out, 0), put16(out, 0x21);
      put32(out, crc), put32(out, packed.size()), put32(out, e.data.size());
      put16(out, e.name.size()), put16(out, 0);
      out += e.name;
      out += packed;

      put32(central, 0x02014b50);
      put16(central, 0x031e), put16(central, 20), put16(central, flags), put16(central, method);
      put16(central, 0), put16(central, 0x21);
      put32(central, crc), put32(central, packed.size()), put32(central, e.data.size());
      put16(central, e.name.size()), put16(central, 0), put16(central, 0), put16(central, 0), put16(central, 0);
      put32(central, 0), put32(central, offset);
      central += e.name;
    }
    uint32_t central_at = static_cast<uint32_t>(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0), put16(out, 0), put16(out, entries_.size()), put16(out, entries_.size());
    put32(out, central.size()), put32(out, central_at), put16(out, 0);
    return out;
  }

  void write(const std::string& path) const {
    std::ofstream f(path, std::ios::binary);
    f << bytes();
    if (!f) throw std::runtime_error("cannot write " + path);
  }

private:
  static void put16(std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>((v >> 8) & 0xff);
  }
  static void put32(std::string& s, uint64_t v) {
    put16(s, v & 0xffff);
    put16(s, (v >> 16) & 0xffff);
  }
  static std::string deflate(const std::string& data) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = data.size();
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = out.size();
    ::deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
  }
  std::vector<ZipEntry> entries_;
};

}  // namespace patch_test
