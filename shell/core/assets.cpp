// The embedded page's path lookup and its Brotli decompression.
#include "shell/assets.h"

#include <brotli/decode.h>

#include <algorithm>

namespace shell {
namespace {

// Returns -1 for any character that is not a hex digit, in either case.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A linear search that returns the first asset whose path matches exactly, or null.
const Asset* find(std::span<const Asset> assets, std::string_view key) {
  auto it = std::find_if(assets.begin(), assets.end(), [&](const Asset& a) { return a.path == key; });
  return it == assets.end() ? nullptr : &*it;
}

}  // namespace

// "a%2Fb" decodes to "a/b". A '%' without two hex digits after it, as in "%zz" or a trailing "%4",
// is kept as written.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// Query and fragment are cut first, then one trailing slash, then the text is percent-decoded. For
// "/docs/?x=1", the path becomes "docs" and "/docs", "/docs.html", "/docs/index.html" and
// "/index.html" are tried in that order. Null comes back only when even index.html is missing.
const Asset* resolve_asset(std::span<const Asset> assets, std::string_view request_path, std::ostream& err) {
  std::string_view raw = request_path.substr(0, request_path.find_first_of("?#"));
  if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
  std::string path = percent_decode(raw);
  if (path.empty())
    path = "index.html";
  else if (path.front() == '/')
    path.erase(0, 1);

  if (const Asset* hit = find(assets, "/" + path)) return hit;
  err << "Asset `" << path << "` not found; fallback to " << path << ".html\n";
  err.flush();
  for (const std::string& candidate : {path + ".html", path + "/index.html", std::string("index.html")})
    if (const Asset* hit = find(assets, "/" + candidate)) return hit;
  return nullptr;
}

// The buffer is sized to the recorded uncompressed size. Output that fails to decode or comes out
// at any other length is rejected.
std::optional<std::string> decompress_asset(const Asset& asset) {
  std::string out(asset.size, '\0');
  std::size_t size = out.size();
  auto result = BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &size,
                                        reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.size) return std::nullopt;
  return out;
}

}  // namespace shell
