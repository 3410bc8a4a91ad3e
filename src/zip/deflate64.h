// Inflater for Deflate64 ("enhanced deflate", ZIP method 9): Deflate with a
// 64 KiB window, length code 285 carrying 16 extra bits (lengths 3..65538)
// and distance codes 30 and 31. No packaged library reads it, so it is ours.
#pragma once

#include "zip/source.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

namespace skarvelion_launcher::zip::detail {

class Deflate64Decoder {
 public:
  explicit Deflate64Decoder(ByteSource& source);

  // Decompresses into out; 0 only once the final block has ended.
  std::expected<size_t, std::string> read(std::span<std::byte> out);

  // The output buffer: the 64 KiB history, the part filled per round, and
  // room for the longest match (plus word-copy overrun) started at its end.
  static constexpr size_t kHistory = 65536;
  static constexpr size_t kRound = 256 * 1024;
  static constexpr size_t kSlack = 65538 + 64;

  // One-lookup tables: codes up to kLitBits / kDistBits long straight from
  // the next input bits, longer ones through a subtable behind the main one.
  static constexpr int kLitBits = 11;
  static constexpr int kDistBits = 8;

 private:
  // Canonical code by length, walked bit by bit on the slow path.
  struct Huffman {
    std::array<uint16_t, 16> count{};
    std::array<uint16_t, 288> symbol{};
  };

  bool need(int bits);      // false: the input ended
  uint32_t take(int bits);  // after need()
  std::expected<uint32_t, std::string> bits(int n);
  std::expected<int, std::string> decode(const Huffman& h);
  std::expected<void, std::string> start_block();
  std::expected<void, std::string> dynamic_tables();
  std::expected<void, std::string> set_tables(const uint8_t* lengths, int nlen, int ndist);
  std::expected<void, std::string> fill();
  std::expected<void, std::string> fast_codes();
  std::expected<void, std::string> slow_symbol();

  enum class State { Header, Stored, Codes, Done };

  ByteSource& source_;
  std::span<const std::byte> chunk_;
  std::string error_;
  uint64_t bitbuf_ = 0;  // no bits set above bitcnt_ outside fast_codes()
  int bitcnt_ = 0;

  State state_ = State::Header;
  bool last_ = false;
  uint32_t stored_left_ = 0;
  Huffman lencode_, distcode_;
  // A subtable of 2^k entries holds at least k + 1 codes, so 288 codes need
  // at most 922 entries behind 11 bits, 32 codes at most 512 behind 8.
  std::array<uint32_t, (1 << kLitBits) + 1024> littable_{};
  std::array<uint32_t, (1 << kDistBits) + 512> disttable_{};

  std::unique_ptr<uint8_t[]> buf_;
  size_t pos_ = 0;      // end of the decoded bytes; all of buf_ before it is history
  size_t flushed_ = 0;  // handed out up to here
};

}  // namespace skarvelion_launcher::zip::detail
