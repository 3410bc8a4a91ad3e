// Deflate64 inflater: canonical Huffman decoding read bit by bit from a
// 64-bit buffer, a 64 KiB circular history, and output that can stop at any
// symbol or inside a match and carry on at the next read.
#include "zip/deflate64.h"

#include <algorithm>
#include <cstring>

namespace skarvelion_launcher::zip::detail {
namespace {
constexpr uint32_t kWindow = 65536;
constexpr uint16_t kLenBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                   31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr uint8_t kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                   2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
constexpr uint32_t kDistBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr uint8_t kDistExtra[32] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

// Builds the canonical code tables; <0 over-subscribed, >0 incomplete.
template <class H>
int construct(H& h, const uint8_t* lengths, int n) {
  constexpr int kFast = 10;
  h.count.fill(0);
  h.fast.fill(0);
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
  // The short codes also go into the lookup table, bit-reversed as they arrive.
  int code = 0, index = 0;
  for (int len = 1; len <= kFast; ++len) {
    for (int k = 0; k < h.count[len]; ++k, ++index, ++code) {
      uint32_t rev = 0;
      for (int b = 0; b < len; ++b) rev |= static_cast<uint32_t>((code >> b) & 1) << (len - 1 - b);
      auto entry = static_cast<uint16_t>((h.symbol[index] << 4) | len);
      for (uint32_t f = rev; f < (1u << kFast); f += 1u << len) h.fast[f] = entry;
    }
    code <<= 1;
  }
  return left;
}
}  // namespace

Deflate64Decoder::Deflate64Decoder(ByteSource& source) : source_(source), window_(kWindow) {}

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

bool Deflate64Decoder::fill_soft(int n) {
  while (bitcnt_ < n) {
    if (chunk_.empty()) {
      auto next = source_.next();
      if (!next || next->empty()) return false;
      chunk_ = *next;
    }
    bitbuf_ |= static_cast<uint64_t>(std::to_integer<uint8_t>(chunk_[0])) << bitcnt_;
    chunk_ = chunk_.subspan(1);
    bitcnt_ += 8;
  }
  return true;
}

std::expected<int, std::string> Deflate64Decoder::decode(const Huffman& h) {
  if (bitcnt_ >= kFastBits || fill_soft(kFastBits)) {
    uint16_t e = h.fast[bitbuf_ & ((1u << kFastBits) - 1)];
    if (e != 0) {
      take(e & 15);
      return e >> 4;
    }
  }
  // Long codes, and the last few bits of the input: one bit at a time.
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

  int err = construct(lencode_, lengths, nlen);
  if (err < 0 || (err > 0 && nlen != lencode_.count[0] + lencode_.count[1]))
    return std::unexpected(std::string("invalid literal/lengths set"));
  err = construct(distcode_, lengths + nlen, ndist);
  if (err < 0 || (err > 0 && ndist != distcode_.count[0] + distcode_.count[1]))
    return std::unexpected(std::string("invalid distances set"));
  return {};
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
      construct(lencode_, lengths, 288);
      for (s = 0; s < 32; ++s) lengths[s] = 5;
      construct(distcode_, lengths, 32);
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

void Deflate64Decoder::put(std::byte b) {
  *out_++ = b;
  --out_left_;
  ++produced_;
  window_[wpos_] = b;
  wpos_ = (wpos_ + 1) & (kWindow - 1);
  ++total_;
}

std::expected<size_t, std::string> Deflate64Decoder::read(std::span<std::byte> out) {
  out_ = out.data();
  out_left_ = out.size();
  produced_ = 0;
  while (out_left_ > 0) {
    if (copy_len_ > 0) {
      while (copy_len_ > 0 && out_left_ > 0) {
        put(window_[(wpos_ - copy_dist_) & (kWindow - 1)]);
        --copy_len_;
      }
      continue;
    }
    switch (state_) {
      case State::Done:
        return produced_;
      case State::Header: {
        auto r = start_block();
        if (!r) return std::unexpected(r.error());
        break;
      }
      case State::Stored: {
        while (stored_left_ > 0 && out_left_ > 0) {
          if (bitcnt_ >= 8) {
            put(static_cast<std::byte>(take(8)));
            --stored_left_;
            continue;
          }
          if (chunk_.empty()) {
            if (!need(8)) return std::unexpected(error_);
            continue;
          }
          size_t n = std::min<size_t>({stored_left_, out_left_, chunk_.size()});
          for (size_t i = 0; i < n; ++i) put(chunk_[i]);
          chunk_ = chunk_.subspan(n);
          stored_left_ -= static_cast<uint32_t>(n);
        }
        if (stored_left_ == 0) state_ = last_ ? State::Done : State::Header;
        break;
      }
      case State::Codes: {
        auto sym = decode(lencode_);
        if (!sym) return std::unexpected(sym.error());
        if (*sym < 256) {
          put(static_cast<std::byte>(*sym));
        } else if (*sym == 256) {
          state_ = last_ ? State::Done : State::Header;
        } else {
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
          if (dist > total_ || dist > kWindow) return std::unexpected(std::string("invalid distance too far back"));
          copy_len_ = len;
          copy_dist_ = dist;
        }
        break;
      }
    }
  }
  return produced_;
}

}  // namespace skarvelion_launcher::zip::detail
