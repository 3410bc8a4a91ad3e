// The Deflate64 inflater on hand-made streams: what sets it apart from
// Deflate (distance codes 30 and 31 reaching back up to 64 KiB, length code
// 285 with 16 extra bits), matches reaching across its buffer rounds, reads
// cut at every size, and its error texts. Dynamic-table streams come from
// 7-Zip in the archive fixtures.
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

constexpr int kLenBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                              31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr int kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};

// A match of any length (3..65538) and distance (1..65536); sym writes the
// literal/length symbol, distances take the fixed 5-bit codes.
template <class Sym>
void match(BitWriter& w, Sym sym, std::string& want, int len, int dist) {
  int li = 28;
  if (len <= 258)
    for (li = 27; kLenBase[li] > len; --li) {
    }
  sym(257 + li);
  w.bits(len - kLenBase[li], kLenExtra[li]);
  int dc = 0, base = 1;
  for (int c = 0, b = 1; c < 32; b += 1 << std::max(0, c / 2 - 1), ++c)
    if (b <= dist) dc = c, base = b;
  w.dist(dc);
  w.bits(dist - base, std::max(0, dc / 2 - 1));
  copy(want, dist, len);
}

// The canonical codes of a table of code lengths.
std::vector<uint32_t> canonical(const std::vector<int>& lengths) {
  int count[16] = {};
  for (int l : lengths) count[l]++;
  count[0] = 0;
  uint32_t next[16] = {}, code = 0;
  for (int len = 1; len < 16; ++len) next[len] = code = (code + count[len - 1]) << 1;
  std::vector<uint32_t> codes(lengths.size());
  for (size_t s = 0; s < lengths.size(); ++s)
    if (lengths[s] != 0) codes[s] = next[lengths[s]]++;
  return codes;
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

// Over a megabyte of matches of every copy kind (overlapping runs, short and
// word-sized distances, the full 64 KiB back), ending at shifting places
// around the ends of the inflater's buffer rounds.
TEST(Deflate64, MatchesAcrossBufferRoundsSeeTheirHistory) {
  std::mt19937 rng(11);
  std::string want;
  BitWriter w;
  w.bits(0, 1);
  w.bits(0, 2);
  w.align();
  w.bits(65535, 16);
  w.bits(0, 16);
  for (int i = 0; i < 65535; ++i) {
    auto b = static_cast<uint8_t>(rng());
    w.byte(b);
    want += static_cast<char>(b);
  }
  w.bits(1, 1);
  w.bits(1, 2);
  w.sym('!');  // now 64 KiB of history
  want += '!';
  const std::pair<int, int> kMatches[] = {{65538, 65536}, {3, 65536}, {40000, 1},  {7777, 2},      {300, 7},
                                          {9000, 8},      {258, 9},   {65538, 17}, {12345, 65535}, {4, 3}};
  auto fixed_sym = [&](int s) { w.sym(s); };
  for (int round = 0; round < 24; ++round) {
    for (auto [len, dist] : kMatches) match(w, fixed_sym, want, len, dist);
    for (int i = 0; i <= round % 5; ++i) {
      w.sym('a' + i);
      want += static_cast<char>('a' + i);
    }
  }
  w.sym(256);
  auto stream = w.done();
  ASSERT_GT(want.size(), size_t{1} << 20);
  for (auto [chunk, out] : {std::pair<size_t, size_t>{1 << 16, 1 << 20}, {4096, 1}, {17, 65537}, {1, 4096}}) {
    auto got = inflate(stream, chunk, out);
    ASSERT_TRUE(got) << got.error();
    EXPECT_TRUE(*got == want) << chunk << "/" << out;
  }
}

// A dynamic block whose literal/length code runs to 15 bits: the codes of
// 12 bits and more (two length codes, literals, the end of block) share the
// first 11 bits, so the inflater reaches them through a second table level.
TEST(Deflate64, CodesUpToFifteenBitsDecode) {
  std::vector<int> lit(286, 0);
  const int kOrderOfLength[] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 257, 'l', 285, 'm', 256};
  for (int i = 0; i < 16; ++i) lit[kOrderOfLength[i]] = std::min(i + 1, 15);
  auto codes = canonical(lit);
  BitWriter w;
  auto sym = [&](int s) { w.code(codes[s], lit[s]); };
  w.bits(1, 1);
  w.bits(2, 2);
  w.bits(286 - 257, 5);
  w.bits(32 - 1, 5);
  w.bits(19 - 4, 4);
  // Code length code: 4 bits for lengths 0..15 (so each is its own code), none for the repeats.
  const int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  for (int s : kOrder) w.bits(s < 16 ? 4 : 0, 3);
  for (int l : lit) w.code(l, 4);
  for (int d = 0; d < 32; ++d) w.code(5, 4);

  std::mt19937 rng(5);
  std::string want;
  for (int i = 0; i < 20000; ++i) {
    int r = static_cast<int>(rng() % 16);
    int reach = static_cast<int>(std::min<size_t>(want.size(), 65536));
    if (r < 13 || reach == 0) {
      sym('a' + r % 13);
      want += static_cast<char>('a' + r % 13);
    } else {
      int len = r == 13 ? 3 : 259 + static_cast<int>(rng() % 2000);
      match(w, sym, want, len, 1 + static_cast<int>(rng() % reach));
    }
  }
  sym(256);
  auto stream = w.done();
  for (auto [chunk, out] : {std::pair<size_t, size_t>{1 << 16, 1 << 16}, {4096, 999}, {1, 1 << 20}}) {
    auto got = inflate(stream, chunk, out);
    ASSERT_TRUE(got) << got.error();
    EXPECT_TRUE(*got == want) << chunk << "/" << out;
  }
}

TEST(Deflate64, DamagedStreamsGiveTheirTexts) {
  // Literals after the fault give the inflater's fast loop enough input to
  // meet it there too.
  auto fixed = [](auto body) {
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    body(w);
    for (int i = 0; i < 32; ++i) w.sym('p');
    w.sym(256);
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
    for (size_t chunk : {5, 1 << 16}) {
      auto got = inflate(c.stream, chunk, 100);
      ASSERT_FALSE(got) << c.error;
      EXPECT_EQ(got.error(), c.error) << chunk;
    }
  }
}
