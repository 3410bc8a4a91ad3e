// Text conversions between the instrumentation's UTF-16 and our UTF-8, shared by every hardware source.
#include <cstdint>

#include "platform/hardware_source.h"
#include "text/utf8.h"

namespace skarvelion_launcher::platform {

namespace {

using text::append_utf8;

// Decodes one code point at text[i]; advances i. nullopt on a malformed sequence.
std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& i) {
  // Bytes are read as unsigned so that lead values of 0x80 and above compare correctly.
  auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  std::uint8_t lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  int extra;
  char32_t c, min;
  // A 110xxxxx lead needs one continuation byte, 1110xxxx two, and 11110xxx three; a continuation
  // byte or a 0xF8..0xFF byte in lead position falls to nullopt.
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, c = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, c = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, c = lead & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  // The last continuation byte sits at i + extra, so that index must be inside the text.
  if (i + extra >= text.size()) return std::nullopt;
  for (int k = 1; k <= extra; ++k) {
    std::uint8_t b = byte(i + k);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (b & 0x3F);
  }
  // min rejects overlong forms: C0 80 decodes to 0, which is below 0x80. Decoded surrogates and
  // values above U+10FFFF are refused as well.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  i += extra + 1;
  return c;
}

}  // namespace

std::expected<std::string, std::string> utf8_from_utf16(std::u16string_view text) {
  std::string out;
  // One UTF-8 byte per unit is only a lower bound, so the string may still grow.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
        return std::unexpected("unpaired UTF-16 surrogate");
      // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return std::unexpected("unpaired UTF-16 surrogate");
    }
    append_utf8(out, c);
  }
  return out;
}

std::optional<std::u16string> utf16_from_utf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    auto c = decode_utf8(text, i);
    if (!c) return std::nullopt;
    // This is the reverse of the pair arithmetic: 0x1F600 splits into 0xD83D and 0xDE00.
    if (*c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((*c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((*c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(*c);
    }
  }
  return out;
}

bool is_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();)
    if (!decode_utf8(text, i)) return false;
  return true;
}

}  // namespace skarvelion_launcher::platform
