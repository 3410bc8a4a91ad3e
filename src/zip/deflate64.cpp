// Deflate64 inflater. Symbols are decoded into one linear buffer that keeps
// the last 64 KiB as history in front of the bytes being made, so matches
// never wrap; read() hands the buffer out and slides the history back to the
// front once a round is used up. The fast loop takes a whole length or
// distance (code and extra bits) in one table lookup from a 64-bit bit
// buffer refilled eight bytes at a time; near the end of an input chunk, and
// for anything unusual, a bit-by-bit slow path decodes the symbol and gives
// the error texts.
#include "zip/deflate64.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace skarvelion_launcher::zip::detail {
namespace {
constexpr size_t kWindow = Deflate64Decoder::kHistory;
constexpr size_t kRoundEnd = Deflate64Decoder::kHistory + Deflate64Decoder::kRound;
// Input the fast loop may read per symbol: two refills of eight bytes.
constexpr ptrdiff_t kMargin = 16;

constexpr uint16_t kLenBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                   31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr uint8_t kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                   2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
constexpr uint32_t kDistBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr uint8_t kDistExtra[32] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

// Lookup entries: bits 0-7 how many input bits the entry takes (code and
// extra bits), 8-11 the code length (for a subtable link: its index bits),
// 16-31 the literal, base length, base distance or subtable offset.
constexpr uint32_t kLiteral = 0x1000;
constexpr uint32_t kLink = 0x2000;
constexpr uint32_t kEndOfBlock = 0x4000;
constexpr uint32_t kSlow = 0x8000;  // no valid code here: the slow path says why

struct SymbolInfo {
  uint32_t flags, value, extra;
};

SymbolInfo litlen_info(int s) {
  if (s < 256) return {kLiteral, static_cast<uint32_t>(s), 0};
  if (s == 256) return {kEndOfBlock, 0, 0};
  if (s > 285) return {kSlow, 0, 0};
  return {0, kLenBase[s - 257], kLenExtra[s - 257]};
}
SymbolInfo dist_info(int s) { return {0, kDistBase[s], kDistExtra[s]}; }

// Builds the canonical code tables; <0 over-subscribed, >0 incomplete.
template <class H>
int construct(H& h, const uint8_t* lengths, int n) {
  h.count.fill(0);
  for (int s = 0; s < n; ++s) h.count[lengths[s]]++;
  if (h.count[0] == n) return 0;
  int left = 1;
  for (int len = 1; len < 16; ++len) {
    left <<= 1;
    left -= h.count[len];
    if (left < 0) return left;
  }
  uint16_t offs[16];
  offs[1] = 0;
  for (int len = 1; len < 15; ++len) offs[len + 1] = static_cast<uint16_t>(offs[len] + h.count[len]);
  for (int s = 0; s < n; ++s)
    if (lengths[s] != 0) h.symbol[offs[lengths[s]]++] = static_cast<uint16_t>(s);
  return left;
}

uint32_t reversed(uint32_t code, int len) {
  uint32_t rev = 0;
  for (int b = 0; b < len; ++b) rev |= ((code >> b) & 1) << (len - 1 - b);
  return rev;
}

// Fills the lookup table of a checked code (complete, or a single code of
// one bit). Codes longer than root bits share a subtable per root-bit
// prefix, sized to the rest of the code under that prefix.
template <class H, size_t N, class Info>
void build_lookup(const H& h, int root, std::array<uint32_t, N>& t, Info info) {
  const uint32_t root_size = 1u << root;
  std::fill(t.begin(), t.begin() + root_size, kSlow);
  uint16_t left[16];
  std::copy(h.count.begin(), h.count.end(), left);
  uint32_t code = 0, next_sub = root_size, prefix = ~0u, sub = 0;
  int index = 0, sub_bits = 0;
  for (int len = 1; len < 16; ++len, code <<= 1) {
    for (int k = 0; k < h.count[len]; ++k, ++code, ++index) {
      SymbolInfo s = info(h.symbol[index]);
      uint32_t e = s.flags == kSlow ? kSlow
                                    : (s.value << 16) | s.flags | static_cast<uint32_t>(len << 8) |
                                          static_cast<uint32_t>(len + static_cast<int>(s.extra));
      uint32_t rev = reversed(code, len);
      if (len <= root) {
        for (uint32_t f = rev; f < root_size; f += 1u << len) t[f] = e;
      } else {
        if ((rev & (root_size - 1)) != prefix) {
          prefix = rev & (root_size - 1);
          sub_bits = len - root;
          int room = 1 << sub_bits;
          while (sub_bits + root < 15) {
            room -= left[sub_bits + root];
            if (room <= 0) break;
            ++sub_bits;
            room <<= 1;
          }
          sub = next_sub;
          next_sub += 1u << sub_bits;
          if (next_sub > N) std::abort();  // a checked code never needs more
          std::fill(t.begin() + sub, t.begin() + next_sub, kSlow);
          t[prefix] = (sub << 16) | kLink | static_cast<uint32_t>(sub_bits << 8);
        }
        for (uint32_t f = rev >> root; f < (1u << sub_bits); f += 1u << (len - root)) t[sub + f] = e;
      }
      --left[len];
    }
  }
}

inline uint64_t load64(const uint8_t* p) {
  uint64_t v = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, p, 8);
  } else {
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  }
  return v;
}

inline void copy8(uint8_t* dst, const uint8_t* src) { std::memcpy(dst, src, 8); }

// Writes len bytes from dist back, a word at a time where the source stays a
// word ahead of what is being written; may write up to 15 bytes past the end.
inline void copy_match(uint8_t* op, uint32_t dist, uint32_t len) {
  const uint8_t* src = op - dist;
  if (dist >= 8) {
    uint8_t* const end = op + len;
    copy8(op, src);
    copy8(op + 8, src + 8);
    op += 16;
    src += 16;
    while (op < end) {
      copy8(op, src);
      op += 8;
      src += 8;
    }
  } else if (dist == 1) {
    std::memset(op, *src, len);
  } else {
    for (uint32_t i = 0; i < len; ++i) op[i] = src[i];
  }
}
}  // namespace

Deflate64Decoder::Deflate64Decoder(ByteSource& source)
    : source_(source), buf_(std::make_unique_for_overwrite<uint8_t[]>(kRoundEnd + kSlack)) {}

bool Deflate64Decoder::need(int n) {
  while (bitcnt_ < n) {
    if (chunk_.empty()) {
      auto next = source_.next();
      if (!next) {
        error_ = next.error();
        return false;
      }
      chunk_ = *next;
      if (chunk_.empty()) {
        error_ = "unexpected end of file";
        return false;
      }
    }
    bitbuf_ |= static_cast<uint64_t>(std::to_integer<uint8_t>(chunk_[0])) << bitcnt_;
    chunk_ = chunk_.subspan(1);
    bitcnt_ += 8;
  }
  return true;
}

uint32_t Deflate64Decoder::take(int n) {
  uint32_t v = static_cast<uint32_t>(bitbuf_ & ((uint64_t{1} << n) - 1));
  bitbuf_ >>= n;
  bitcnt_ -= n;
  return v;
}

std::expected<uint32_t, std::string> Deflate64Decoder::bits(int n) {
  if (!need(n)) return std::unexpected(error_);
  return take(n);
}

std::expected<int, std::string> Deflate64Decoder::decode(const Huffman& h) {
  int code = 0, first = 0, index = 0;
  for (int len = 1; len < 16; ++len) {
    if (!need(1)) return std::unexpected(error_);
    code |= static_cast<int>(take(1));
    int count = h.count[len];
    if (code - count < first) return h.symbol[index + (code - first)];
    index += count;
    first += count;
    first <<= 1;
    code <<= 1;
  }
  return std::unexpected(std::string("invalid Huffman code"));
}

std::expected<void, std::string> Deflate64Decoder::set_tables(const uint8_t* lengths, int nlen, int ndist) {
  int err = construct(lencode_, lengths, nlen);
  if (err < 0 || (err > 0 && nlen != lencode_.count[0] + lencode_.count[1]))
    return std::unexpected(std::string("invalid literal/lengths set"));
  err = construct(distcode_, lengths + nlen, ndist);
  if (err < 0 || (err > 0 && ndist != distcode_.count[0] + distcode_.count[1]))
    return std::unexpected(std::string("invalid distances set"));
  build_lookup(lencode_, kLitBits, littable_, litlen_info);
  build_lookup(distcode_, kDistBits, disttable_, dist_info);
  return {};
}

std::expected<void, std::string> Deflate64Decoder::dynamic_tables() {
  static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  auto head = bits(14);
  if (!head) return std::unexpected(head.error());
  int nlen = static_cast<int>(*head & 31) + 257;
  int ndist = static_cast<int>((*head >> 5) & 31) + 1;
  int ncode = static_cast<int>(*head >> 10) + 4;
  if (nlen > 286) return std::unexpected(std::string("too many length or distance symbols"));

  uint8_t lengths[320] = {};
  for (int i = 0; i < ncode; ++i) {
    auto v = bits(3);
    if (!v) return std::unexpected(v.error());
    lengths[kOrder[i]] = static_cast<uint8_t>(*v);
  }
  Huffman codecode;
  if (construct(codecode, lengths, 19) != 0) return std::unexpected(std::string("invalid code lengths set"));

  int index = 0;
  while (index < nlen + ndist) {
    auto sym = decode(codecode);
    if (!sym) return std::unexpected(sym.error());
    if (*sym < 16) {
      lengths[index++] = static_cast<uint8_t>(*sym);
      continue;
    }
    uint8_t len = 0;
    uint32_t repeat = 0;
    if (*sym == 16) {
      if (index == 0) return std::unexpected(std::string("invalid bit length repeat"));
      len = lengths[index - 1];
      auto r = bits(2);
      if (!r) return std::unexpected(r.error());
      repeat = 3 + *r;
    } else if (*sym == 17) {
      auto r = bits(3);
      if (!r) return std::unexpected(r.error());
      repeat = 3 + *r;
    } else {
      auto r = bits(7);
      if (!r) return std::unexpected(r.error());
      repeat = 11 + *r;
    }
    if (index + static_cast<int>(repeat) > nlen + ndist)
      return std::unexpected(std::string("invalid bit length repeat"));
    while (repeat--) lengths[index++] = len;
  }
  if (lengths[256] == 0) return std::unexpected(std::string("invalid code -- missing end-of-block"));
  return set_tables(lengths, nlen, ndist);
}

std::expected<void, std::string> Deflate64Decoder::start_block() {
  auto head = bits(3);
  if (!head) return std::unexpected(head.error());
  last_ = (*head & 1) != 0;
  switch (*head >> 1) {
    case 0: {
      // Stored: drop to a byte boundary, then LEN and its complement.
      take(bitcnt_ & 7);
      auto len = bits(16);
      if (!len) return std::unexpected(len.error());
      auto nlen = bits(16);
      if (!nlen) return std::unexpected(nlen.error());
      if ((*len ^ 0xffffu) != *nlen) return std::unexpected(std::string("invalid stored block lengths"));
      stored_left_ = *len;
      state_ = State::Stored;
      return {};
    }
    case 1: {
      uint8_t lengths[320];
      int s = 0;
      for (; s < 144; ++s) lengths[s] = 8;
      for (; s < 256; ++s) lengths[s] = 9;
      for (; s < 280; ++s) lengths[s] = 7;
      for (; s < 288; ++s) lengths[s] = 8;
      for (; s < 288 + 32; ++s) lengths[s] = 5;
      if (auto r = set_tables(lengths, 288, 32); !r) return r;
      state_ = State::Codes;
      return {};
    }
    case 2: {
      auto r = dynamic_tables();
      if (!r) return r;
      state_ = State::Codes;
      return {};
    }
    default:
      return std::unexpected(std::string("invalid block type"));
  }
}

std::expected<void, std::string> Deflate64Decoder::slow_symbol() {
  auto sym = decode(lencode_);
  if (!sym) return std::unexpected(sym.error());
  if (*sym < 256) {
    buf_[pos_++] = static_cast<uint8_t>(*sym);
    return {};
  }
  if (*sym == 256) {
    state_ = last_ ? State::Done : State::Header;
    return {};
  }
  int li = *sym - 257;
  if (li >= 29) return std::unexpected(std::string("invalid literal/length code"));
  auto extra = bits(kLenExtra[li]);
  if (!extra) return std::unexpected(extra.error());
  uint32_t len = kLenBase[li] + *extra;
  auto dsym = decode(distcode_);
  if (!dsym) return std::unexpected(dsym.error());
  if (*dsym >= 32) return std::unexpected(std::string("invalid distance code"));
  auto dextra = bits(kDistExtra[*dsym]);
  if (!dextra) return std::unexpected(dextra.error());
  uint32_t dist = kDistBase[*dsym] + *dextra;
  if (dist > pos_) return std::unexpected(std::string("invalid distance too far back"));
  uint8_t* op = buf_.get() + pos_;
  const uint8_t* src = op - dist;
  for (uint32_t i = 0; i < len; ++i) op[i] = src[i];
  pos_ += len;
  return {};
}

std::expected<void, std::string> Deflate64Decoder::fast_codes() {
  const auto* const in_start = reinterpret_cast<const uint8_t*>(chunk_.data());
  const uint8_t* in = in_start;
  const uint8_t* const in_end = in_start + chunk_.size();
  uint64_t bb = bitbuf_;
  unsigned bc = static_cast<unsigned>(bitcnt_);
  uint8_t* const base = buf_.get();
  uint8_t* op = base + pos_;
  uint8_t* const op_end = base + kRoundEnd;
  const uint32_t* const lt = littable_.data();
  const uint32_t* const dt = disttable_.data();
  constexpr uint64_t kLitMask = (1u << kLitBits) - 1, kDistMask = (1u << kDistBits) - 1;
  // Whole bytes only count; the bits above bc repeat the next byte's and are
  // cleared on the way out.
  auto refill = [&] {
    bb |= load64(in) << bc;
    in += (63 - bc) >> 3;
    bc |= 56;
  };
  auto lookup = [](const uint32_t* t, uint64_t b, int root, uint64_t mask) {
    uint32_t e = t[b & mask];
    if (e & kLink) e = t[(e >> 16) + ((b >> root) & ((1u << ((e >> 8) & 15)) - 1))];
    return e;
  };
  std::expected<void, std::string> result;

  while (in_end - in >= kMargin && op < op_end) {
    refill();
    uint32_t e = lookup(lt, bb, kLitBits, kLitMask);
    if (e & kLiteral) {
      // At least 41 bits are left: enough for a second symbol with its extra bits.
      bb >>= e & 0xff;
      bc -= e & 0xff;
      *op++ = static_cast<uint8_t>(e >> 16);
      e = lookup(lt, bb, kLitBits, kLitMask);
      if (e & kLiteral) {
        bb >>= e & 0xff;
        bc -= e & 0xff;
        *op++ = static_cast<uint8_t>(e >> 16);
        continue;
      }
    }
    if (e & kSlow) break;
    if (e & kEndOfBlock) {
      bb >>= e & 0xff;
      bc -= e & 0xff;
      state_ = last_ ? State::Done : State::Header;
      break;
    }
    // A length: kept undone until its distance is known to be a valid code.
    const uint64_t bb0 = bb;
    const unsigned bc0 = bc;
    const uint8_t* const in0 = in;
    uint32_t taken = e & 0xff;
    uint32_t len = (e >> 16) + static_cast<uint32_t>((bb & ((uint64_t{1} << taken) - 1)) >> ((e >> 8) & 15));
    bb >>= taken;
    bc -= taken;
    refill();
    uint32_t d = lookup(dt, bb, kDistBits, kDistMask);
    if (d & kSlow) {
      bb = bb0;
      bc = bc0;
      in = in0;
      break;
    }
    taken = d & 0xff;
    uint32_t dist = (d >> 16) + static_cast<uint32_t>((bb & ((uint64_t{1} << taken) - 1)) >> ((d >> 8) & 15));
    bb >>= taken;
    bc -= taken;
    if (dist > static_cast<size_t>(op - base)) {
      result = std::unexpected(std::string("invalid distance too far back"));
      break;
    }
    copy_match(op, dist, len);
    op += len;
  }

  chunk_ = chunk_.subspan(static_cast<size_t>(in - in_start));
  bitbuf_ = bb & ((uint64_t{1} << bc) - 1);
  bitcnt_ = static_cast<int>(bc);
  pos_ = static_cast<size_t>(op - base);
  return result;
}

std::expected<void, std::string> Deflate64Decoder::fill() {
  while (pos_ < kRoundEnd) {
    switch (state_) {
      case State::Done:
        return {};
      case State::Header:
        if (auto r = start_block(); !r) return r;
        break;
      case State::Stored:
        while (stored_left_ > 0 && pos_ < kRoundEnd) {
          if (bitcnt_ >= 8) {
            buf_[pos_++] = static_cast<uint8_t>(take(8));
            --stored_left_;
            continue;
          }
          if (chunk_.empty()) {
            if (!need(8)) return std::unexpected(error_);
            continue;
          }
          size_t n = std::min<size_t>({stored_left_, kRoundEnd - pos_, chunk_.size()});
          std::memcpy(buf_.get() + pos_, chunk_.data(), n);
          chunk_ = chunk_.subspan(n);
          pos_ += n;
          stored_left_ -= static_cast<uint32_t>(n);
        }
        if (stored_left_ == 0) state_ = last_ ? State::Done : State::Header;
        break;
      case State::Codes:
        if (static_cast<ptrdiff_t>(chunk_.size()) >= kMargin) {
          if (auto r = fast_codes(); !r) return r;
        }
        if (state_ == State::Codes && pos_ < kRoundEnd) {
          if (auto r = slow_symbol(); !r) return r;
        }
        break;
    }
  }
  return {};
}

std::expected<size_t, std::string> Deflate64Decoder::read(std::span<std::byte> out) {
  size_t done = 0;
  while (done < out.size()) {
    if (flushed_ < pos_) {
      size_t n = std::min(pos_ - flushed_, out.size() - done);
      std::memcpy(out.data() + done, buf_.get() + flushed_, n);
      flushed_ += n;
      done += n;
      continue;
    }
    if (state_ == State::Done) break;
    if (pos_ >= kRoundEnd) {
      // All handed out: keep the last 64 KiB as history at the front.
      std::memmove(buf_.get(), buf_.get() + pos_ - kWindow, kWindow);
      pos_ = flushed_ = kWindow;
    }
    if (auto r = fill(); !r) return std::unexpected(r.error());
  }
  return done;
}

}  // namespace skarvelion_launcher::zip::detail
