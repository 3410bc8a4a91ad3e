// SHA-256 (FIPS 180-4), streamed: feed the data in pieces of any size, then take the digest. One interface;
// the POSIX side uses OpenSSL, the Windows side the system's CNG provider.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace skarvelion_launcher::platform {

class Sha256 {
public:
  // A provider that cannot give SHA-256 is a fault (shell::Fault), never an answer.
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::span<const std::byte> data);
  // The digest of everything fed so far; the object is spent afterwards.
  std::array<std::uint8_t, 32> finish();

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
};

// The digest as 64 lower-case hexadecimal digits.
inline std::string hex_digest(const std::array<std::uint8_t, 32>& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (std::uint8_t b : digest) {
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  return hex;
}

}  // namespace skarvelion_launcher::platform
