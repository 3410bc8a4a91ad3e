// Serving the embedded page: the path rules, the fallbacks and the one "Asset" line per miss.
#include <gtest/gtest.h>

#include <sstream>

#include "brotli_pack.h"
#include "shell/assets.h"

namespace {

// packed is declared before assets, so it is initialised first and the assets' initialisers can
// read its buffers; each asset's last field is the uncompressed length, 6 for "<html>" and 4 for
// "docs".
struct Table {
  std::vector<std::vector<std::uint8_t>> packed{brotli_pack("<html>"), brotli_pack("bundle"), brotli_pack("<svg/>"),
                                                brotli_pack("docs")};
  std::vector<shell::Asset> assets{
      {"/index.html", "text/html", packed[0], 6},
      {"/assets/index-abc.js", "text/javascript", packed[1], 6},
      {"/icon space.svg", "image/svg+xml", packed[2], 6},
      {"/guide/index.html", "text/html", packed[3], 4},
  };
};

TEST(Assets, PathRulesAndFallbacks) {
  // An empty err means no miss line is expected; a miss names the request without its leading
  // slash, query, fragment or trailing slash, as "/assets/" logging `assets`, and "/guide" is
  // served from /guide/index.html yet still logs its miss.
  struct Case {
    const char* request;
    const char* served;
    const char* err;
  } cases[] = {
      {"/", "/index.html", ""},
      {"", "/index.html", ""},
      {"/index.html?x#y", "/index.html", ""},
      {"/assets/index-abc.js", "/assets/index-abc.js", ""},
      {"/icon%20space.svg", "/icon space.svg", ""},
      {"/settings", "/index.html", "Asset `settings` not found; fallback to settings.html\n"},
      {"/api/recaptcha/verify/v2", "/index.html",
       "Asset `api/recaptcha/verify/v2` not found; fallback to api/recaptcha/verify/v2.html\n"},
      {"/assets/", "/index.html", "Asset `assets` not found; fallback to assets.html\n"},
      {"/guide", "/guide/index.html", "Asset `guide` not found; fallback to guide.html\n"},
      {"/settings#frag", "/index.html", "Asset `settings` not found; fallback to settings.html\n"},
  };
  Table t;
  for (const auto& c : cases) {
    std::ostringstream err;
    const shell::Asset* asset = shell::resolve_asset(t.assets, c.request, err);
    ASSERT_NE(asset, nullptr) << c.request;
    EXPECT_EQ(asset->path, c.served) << c.request;
    EXPECT_EQ(err.str(), c.err) << c.request;
  }
}

TEST(Assets, DecompressesAndMissesWithoutIndex) {
  Table t;
  EXPECT_EQ(shell::decompress_asset(t.assets[1]), "bundle");
  std::ostringstream err;
  // Dropping /index.html with subspan(1) leaves a miss nothing to fall back to, so the lookup
  // yields nullptr.
  EXPECT_EQ(shell::resolve_asset(std::span(t.assets).subspan(1), "/nothing", err), nullptr);
  shell::Asset broken = t.assets[0];
  broken.size = 3;  // a size that does not match the compressed data
  EXPECT_EQ(shell::decompress_asset(broken), std::nullopt);
}

TEST(Assets, PercentDecoding) {
  EXPECT_EQ(shell::percent_decode("a%2Fb%20c"), "a/b c");
  // A lone trailing "%", a non-hex pair or a cut-off escape is kept as written rather than
  // rejected.
  EXPECT_EQ(shell::percent_decode("100%"), "100%");
  EXPECT_EQ(shell::percent_decode("%zz%4"), "%zz%4");
}

}  // namespace
