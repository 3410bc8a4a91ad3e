// Reading addresses as the client and its error texts name them, the HTTP scope check over them,
// resolving redirect targets, and the loopback rule that lets plain http reach this machine only.
#include <gtest/gtest.h>

#include "address_cases.h"
#include "http_client.h"
#include "shell/http.h"

namespace {

namespace http = shell::http;

TEST(HttpUrl, ReadsAndNormalizes) {
  struct Case {
    const char* text;
    const char* normalized;  // nullptr: no address at all
    const char* host;
    int port;
    // The target is the path plus the query without the fragment, while text keeps the fragment
    // ("#top").
    const char* target;
  };
  const Case cases[] = {
      {"https://API.Skarvelion.net/api/x?q=1#top", "https://api.skarvelion.net/api/x?q=1#top", "api.skarvelion.net",
       443, "/api/x?q=1"},
      {"HTTP://127.0.0.1:8080", "http://127.0.0.1:8080/", "127.0.0.1", 8080, "/"},
      {"http://host?only=query", "http://host/?only=query", "host", 80, "/?only=query"},
      {"http://[::1]:9/p", "http://[::1]:9/p", "::1", 9, "/p"},
      {"http://user:pw@host/a b", "http://user:pw@host/a%20b", "host", 80, "/a%20b"},
      {"ftp://127.0.0.1/patch.zip", "ftp://127.0.0.1/patch.zip", "127.0.0.1", 80, "/patch.zip"},
      {"http:///no-host", "http://no-host/", "no-host", 80, "/"},
      {"not a url", nullptr, "", 0, ""},
      {"http://host:99999/", nullptr, "", 0, ""},
      {"http://host:12ab/", nullptr, "", 0, ""},
      {"http://bad host/", nullptr, "", 0, ""},
      {"http://[::1/", nullptr, "", 0, ""},
      {"://host/", nullptr, "", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto url = http::parse_url(c.text);
    if (!c.normalized) {
      EXPECT_FALSE(url) << url->text;
      continue;
    }
    ASSERT_TRUE(url);
    EXPECT_EQ(url->text, c.normalized);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->effective_port(), c.port);
    EXPECT_EQ(url->target, c.target);
  }
}

// The same table runs through the patch download (tests/patch/download_test.cpp).
TEST(HttpUrl, SpecialSchemesNeedAHostAndSkipExtraSlashes) {
  const std::vector<std::string> scope = {"https://**/", "http://**/"};
  // Each shared case is rewritten to port 8080. The case's read_as decides both whether parsing
  // succeeds and what the normalized text is.
  for (const auto& c : skarvelion_launcher::testing::kAddressCases) {
    const std::string text = skarvelion_launcher::testing::with_port(c.text, 8080);
    SCOPED_TRACE(text);
    auto url = http::parse_url(text);
    if (c.read_as) {
      ASSERT_TRUE(url);
      EXPECT_EQ(url->text, skarvelion_launcher::testing::with_port(c.read_as, 8080));
    } else {
      EXPECT_FALSE(url) << url->text;
    }
    // The scope check takes the raw text, not the parsed address, yet it must agree with
    // web_address on the case's reading.
    EXPECT_EQ(shell::detail::url_in_scope(text, scope), skarvelion_launcher::testing::web_address(c.read_as));
  }
}

// Resolution follows the standard reference rules. A relative path replaces the last segment, and
// "?sig=2" keeps the path. An empty reference gives back the base with its query.
// "//other.example/a" keeps https and takes the new host with its default port. Dot-segments above
// the root are dropped, so "../../../../up" stops at "/up", and a reference's fragment does not
// appear in the resolved text.
TEST(HttpUrl, ResolvesRedirectTargets) {
  auto base = *http::parse_url("https://cdn.example:8443/patches/v2/file.zip?sig=1");
  const std::pair<const char*, const char*> cases[] = {
      {"next.zip", "https://cdn.example:8443/patches/v2/next.zip"},
      {"../v3/./file.zip", "https://cdn.example:8443/patches/v3/file.zip"},
      {"/root.zip?x=2", "https://cdn.example:8443/root.zip?x=2"},
      {"?sig=2", "https://cdn.example:8443/patches/v2/file.zip?sig=2"},
      {"", "https://cdn.example:8443/patches/v2/file.zip?sig=1"},
      {"//other.example/a", "https://other.example/a"},
      {"http://plain.example/a/../b#frag", "http://plain.example/b"},
      {"../../../../up", "https://cdn.example:8443/up"},
  };
  for (const auto& [reference, expected] : cases) {
    auto resolved = http::resolve_url(base, reference);
    ASSERT_TRUE(resolved) << reference;
    EXPECT_EQ(resolved->text, expected) << reference;
  }
}

TEST(HttpUrl, PlainHttpOnlyToThisMachine) {
  const std::pair<const char*, bool> cases[] = {
      {"https://patches.skarvelion.net/p.zip", true},
      {"http://127.0.0.1:8000/p.zip", true},
      {"http://127.10.20.30/p.zip", true},
      {"http://localhost:8000/p.zip", true},
      {"http://[::1]:8000/p.zip", true},
      {"http://[0:0:0:0:0:0:0:1]/p.zip", true},
      {"http://patches.skarvelion.net/p.zip", false},
      {"http://128.0.0.1/p.zip", false},
      {"http://127.0.0.1.attacker.example/p.zip", false},
      {"http://localhost.attacker.example/p.zip", false},
      {"http://[::2]/p.zip", false},
      {"http://10.0.0.1/p.zip", false},
  };
  for (const auto& [text, allowed] : cases) {
    auto url = http::parse_url(text);
    ASSERT_TRUE(url) << text;
    auto verdict = http::https_or_loopback(*url);
    EXPECT_EQ(verdict.has_value(), allowed) << text;
    if (!allowed) {
      EXPECT_EQ(verdict.error(), "refused to fetch " + url->text + " over plain http: only https is allowed off this machine");
    }
  }
}

// error_text gives the failure's words plus "for url (...)" when an address is set, and bare
// "builder error" when it is empty. error_text_with_detail adds ": detail" when a detail is
// present. Refused and Sink give only their detail as both texts.
TEST(HttpUrl, ErrorTexts) {
  using F = http::Failure;
  const struct {
    http::Error error;
    const char *text, *with_detail;
  } cases[] = {
      {{F::Builder, "", ""}, "builder error", "builder error"},
      {{F::Builder, "ftp://h/", ""}, "builder error for url (ftp://h/)", "builder error for url (ftp://h/)"},
      {{F::Send, "http://h/", "Connection refused"}, "error sending request for url (http://h/)",
       "error sending request for url (http://h/): Connection refused"},
      {{F::Redirect, "http://h/", "too many redirects"}, "error following redirect for url (http://h/)",
       "error following redirect for url (http://h/): too many redirects"},
      {{F::Body, "http://h/", "short read"}, "request or response body error for url (http://h/)",
       "request or response body error for url (http://h/): short read"},
      {{F::Stalled, "http://h/", "no data for 60 seconds"}, "transfer stalled for url (http://h/)",
       "transfer stalled for url (http://h/): no data for 60 seconds"},
      {{F::Refused, "http://h/", "refused"}, "refused", "refused"},
      {{F::Sink, "http://h/", "disk full"}, "disk full", "disk full"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(http::error_text(c.error), c.text);
    EXPECT_EQ(http::error_text_with_detail(c.error), c.with_detail);
  }
}

}  // namespace
