// Inflater for Deflate64 ("enhanced deflate", ZIP method 9): Deflate with a
// 64 KiB window, length code 285 carrying 16 extra bits (lengths 3..65538)
// and distance codes 30 and 31. No packaged library reads it, so it is ours.
#pragma once

#include "zip/source.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace skarvelion_launcher::zip::detail {

class Deflate64Decoder {
 public:
  explicit Deflate64Decoder(ByteSource& source);

  // Decompresses into out; 0 only once the final block has ended.
  std::expected<size_t, std::string> read(std::span<std::byte> out);

 private:
  static constexpr int kFastBits = 10;
  struct Huffman {
    std::array<uint16_t, 16> count{};
    std::array<uint16_t, 288> symbol{};
    // Codes up to kFastBits long, indexed by the next input bits: symbol << 4 | length, 0 if longer.
    std::array<uint16_t, 1 << kFastBits> fast{};
  };

  bool need(int bits);      // false: the input ended
  bool fill_soft(int bits); // as need(), but leaves any failure to the slow path
  uint32_t take(int bits);  // after need()
  std::expected<uint32_t, std::string> bits(int n);
  std::expected<int, std::string> decode(const Huffman& h);
  std::expected<void, std::string> start_block();
  std::expected<void, std::string> dynamic_tables();
  void put(std::byte b);

  enum class State { Header, Stored, Codes, Done };

  ByteSource& source_;
  std::span<const std::byte> chunk_;
  std::string error_;
  uint64_t bitbuf_ = 0;
  int bitcnt_ = 0;

  State state_ = State::Header;
  bool last_ = false;
  uint32_t stored_left_ = 0;
  uint32_t copy_len_ = 0;
  uint32_t copy_dist_ = 0;
  Huffman lencode_, distcode_;

  std::vector<std::byte> window_;  // 64 KiB history
  uint32_t wpos_ = 0;
  uint64_t total_ = 0;

  std::byte* out_ = nullptr;
  size_t out_left_ = 0;
  size_t produced_ = 0;
};

}  // namespace skarvelion_launcher::zip::detail
