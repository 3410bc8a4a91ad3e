// The Deflate64 inflater on hand-made streams: what sets it apart from
// Deflate (distance codes 30 and 31 reaching back up to 64 KiB, length code
// 285 with 16 extra bits), reads cut at every size, and its error texts.
// Dynamic-table streams come from 7-Zip in the archive fixtures.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "zip/deflate64.h"

using skarvelion_launcher::zip::detail::ByteSource;
using skarvelion_launcher::zip::detail::Deflate64Decoder;

namespace {

class MemorySource : public ByteSource {
public:
  MemorySource(const std::vector<uint8_t>& data, size_t chunk) : data_(data), chunk_(chunk) {}
  std::expected<std::span<const std::byte>, std::string> next() override {
    size_t n = std::min(chunk_, data_.size() - pos_);
    auto s = std::span(reinterpret_cast<const std::byte*>(data_.data()) + pos_, n);
    pos_ += n;
    return s;
  }

private:
  const std::vector<uint8_t>& data_;
  size_t chunk_;
  size_t pos_ = 0;
};

// LSB-first bit packing; Huffman codes go in most significant bit first.
class BitWriter {
public:
  void bits(uint32_t value, int n) {
    for (int i = 0; i < n; ++i) bit((value >> i) & 1);
  }
  void code(uint32_t code, int n) {
    for (int i = n - 1; i >= 0; --i) bit((code >> i) & 1);
  }
  void align() {
    while (count_ != 0) bit(0);
  }
  void byte(uint8_t b) { bits(b, 8); }
  // Fixed-table literal/length symbol.
  void sym(int s) {
    if (s < 144) code(0x30 + s, 8);
    else if (s < 256) code(0x190 + s - 144, 9);
    else if (s < 280) code(s - 256, 7);
    else code(0xC0 + s - 280, 8);
  }
  void dist(int d) { code(d, 5); }
  std::vector<uint8_t> done() {
    align();
    return out_;
  }

private:
  void bit(uint32_t b) {
    if (count_ == 0) out_.push_back(0);
    out_.back() |= static_cast<uint8_t>(b << count_);
    count_ = (count_ + 1) & 7;
  }
  std::vector<uint8_t> out_;
  int count_ = 0;
};

std::expected<std::string, std::string> inflate(const std::vector<uint8_t>& data, size_t chunk, size_t out) {
  MemorySource src(data, chunk);
  Deflate64Decoder d(src);
  std::string result;
  std::vector<std::byte> buf(out);
  while (true) {
    auto n = d.read(buf);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return result;
    result.append(reinterpret_cast<const char*>(buf.data()), *n);
  }
}

void copy(std::string& s, size_t dist, size_t len) {
  for (size_t i = 0; i < len; ++i) s += s[s.size() - dist];
}

// A stored block of 40000 random bytes, then a fixed block with the
// Deflate64-only codes; the expected output alongside.
std::pair<std::vector<uint8_t>, std::string> long_reach_stream() {
  std::mt19937 rng(7);
  std::string want;
  BitWriter w;
  w.bits(0, 1);
  w.bits(0, 2);
  w.align();
  w.bits(40000, 16);
  w.bits(40000 ^ 0xFFFF, 16);
  for (int i = 0; i < 40000; ++i) {
    auto b = static_cast<uint8_t>(rng());
    w.byte(b);
    want += static_cast<char>(b);
  }
  w.bits(1, 1);
  w.bits(1, 2);
  // Length 65538 (code 285, 16 extra bits) at distance 35000 (code 30).
  w.sym(285);
  w.bits(65535, 16);
  w.dist(30);
  w.bits(35000 - 32769, 14);
  copy(want, 35000, 65538);
  w.sym('Z');
  want += 'Z';
  // Length 300 at distance 60000 (code 31).
  w.sym(285);
  w.bits(297, 16);
  w.dist(31);
  w.bits(60000 - 49153, 14);
  copy(want, 60000, 300);
  // Length 258 is code 284 with all 5 extra bits set, as in Deflate.
  w.sym(284);
  w.bits(31, 5);
  w.dist(0);
  copy(want, 1, 258);
  w.sym(256);
  return {w.done(), want};
}

}  // namespace

TEST(Deflate64, DeflateSixtyFourCodesReachBackSixtyFourKiB) {
  auto [stream, want] = long_reach_stream();
  auto got = inflate(stream, 1 << 16, 1 << 16);
  ASSERT_TRUE(got) << got.error();
  EXPECT_TRUE(*got == want);
}

TEST(Deflate64, ReadsCutAnywhereGiveTheSameBytes) {
  auto [stream, want] = long_reach_stream();
  for (auto [chunk, out] : {std::pair<size_t, size_t>{1, 1}, {3, 7}, {4096, 1}, {1, 100000}}) {
    auto got = inflate(stream, chunk, out);
    ASSERT_TRUE(got) << got.error();
    EXPECT_TRUE(*got == want) << chunk << "/" << out;
  }
}

TEST(Deflate64, DamagedStreamsGiveTheirTexts) {
  auto fixed = [](auto body) {
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    body(w);
    return w.done();
  };
  struct Case {
    std::vector<uint8_t> stream;
    const char* error;
  };
  auto [good, want] = long_reach_stream();
  const Case cases[] = {
      {{}, "unexpected end of file"},
      {std::vector<uint8_t>(good.begin(), good.end() - 40), "unexpected end of file"},
      {{0x07}, "invalid block type"},
      {{0x01, 0x05, 0x00, 0x05, 0x00}, "invalid stored block lengths"},
      {fixed([](BitWriter& w) {
         w.sym('a');
         w.sym(257);
         w.dist(1);  // distance 2 with one byte written
         w.bits(0, 0);
       }),
       "invalid distance too far back"},
      {fixed([](BitWriter& w) { w.sym(286); }), "invalid literal/length code"},
  };
  for (const auto& c : cases) {
    auto got = inflate(c.stream, 5, 100);
    ASSERT_FALSE(got) << c.error;
    EXPECT_EQ(got.error(), c.error);
  }
}
