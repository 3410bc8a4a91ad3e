// The launcher's own built-in configuration, as the shell is handed it: package identity, the window, the
// updater and its endpoint, the HTTP scope and the shell-open rule, each against the values the launcher
// must carry, and the scope and the rule also by what they let through.
#include <gtest/gtest.h>

#include <regex>

#include "http_client.h"
#include "main.h"
#include "minisign.h"
#include "shell/http.h"

namespace {

using skarvelion_launcher::built_in_config;

// Flags are turned into text so that every setting fits the one string table below.
std::string yes_no(bool value) { return value ? "yes" : "no"; }

TEST(BuiltInConfig, CarriesTheLaunchersValues) {
  const shell::Config config = built_in_config();
  ASSERT_EQ(config.windows.size(), 1u);
  const shell::WindowConfig& window = config.windows.front();
  ASSERT_EQ(config.updater.endpoints.size(), 1u);
  // The endpoint must parse as a URL so that its parts can be compared with the API host's.
  auto endpoint = shell::http::parse_url(config.updater.endpoints.front());
  ASSERT_TRUE(endpoint) << config.updater.endpoints.front();
  auto api = shell::http::parse_url(skarvelion_launcher::kApiHost);
  ASSERT_TRUE(api) << skarvelion_launcher::kApiHost;

  // Each row compares a value with its expected text, and a failure is reported by the row's
  // setting name.
  const struct {
    const char* setting;
    std::string value, expected;
  } settings[] = {
      {"product name", config.product_name, "Skarvelion Launcher"},
      {"version", config.version, "0.8.0"},
      {"window label", window.label, "main"},
      {"window title", window.title, "Skarvelion Launcher"},
      // The origin's root, which serves "index.html".
      {"window content", window.url.empty() ? "index.html" : window.url, "index.html"},
      {"window width", std::to_string(window.width), std::to_string(1280.0)},
      {"window height", std::to_string(window.height), std::to_string(768.0)},
      {"resizable", yes_no(window.resizable), "yes"},
      {"decorations", yes_no(window.decorations), "yes"},
      {"visible at creation", yes_no(window.visible), "yes"},
      {"focused at creation", yes_no(window.focus), "yes"},
      {"centred", yes_no(window.center), "no"},
      {"icon size", std::to_string(window.icon_size), "128"},
      {"icon bytes", std::to_string(window.icon_rgba.size()), "65536"},
      {"updater active", yes_no(config.updater.active), "yes"},
      {"update dialog", yes_no(config.updater.dialog), "yes"},
      {"updater public key length", std::to_string(config.updater.public_key.size()), "152"},
      {"API host scheme", api->scheme, "https"},
      {"API host path", api->target, "/api"},
      {"endpoint scheme", endpoint->scheme, "https"},
      {"endpoint host", endpoint->host, api->host},
      {"endpoint port", std::to_string(endpoint->effective_port()), std::to_string(api->effective_port())},
      {"endpoint path", endpoint->target, "/api/launcher-update/%7B%7Btarget%7D%7D/%7B%7Bcurrent_version%7D%7D"},
      {"HTTP scope", config.http_scope.size() == 2 ? config.http_scope[0] + " " + config.http_scope[1] : "?",
       "https://**/ http://**/"},
      {"shell-open rule", config.shell_open, R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)"},
  };
  for (const auto& s : settings) EXPECT_EQ(s.value, s.expected) << s.setting;

  // The identifier must be at least two dot-separated lowercase segments, each starting with a
  // letter. For example, `test.bridge-window` matches.
  EXPECT_TRUE(std::regex_match(config.identifier, std::regex(R"([a-z][a-z0-9-]*(\.[a-z][a-z0-9-]*)+)")))
      << config.identifier;
  // Beyond having the right length, the updater key must parse as a minisign key.
  auto key = shell::detail::parse_minisign_key(config.updater.public_key);
  EXPECT_TRUE(key) << key.error();
  // This is a projection search: `Asset::path` is compared with "/index.html".
  auto index = std::ranges::find(config.assets, std::string_view("/index.html"), &shell::Asset::path);
  EXPECT_NE(index, config.assets.end()) << "no /index.html among the embedded assets";
}

TEST(BuiltInConfig, ScopeAndShellOpenRuleLetThroughWhatTheyMust) {
  const shell::Config config = built_in_config();
  const std::pair<const char*, bool> scope[] = {
      {"https://api.skarvelion.net/api/accounts/user", true},
      {"http://127.0.0.1:8080/x", true},
      {"HTTPS://Upper.Example/", true},
      {"file:///etc/passwd", false},
      {"ftp://files.example/a", false},
  };
  // The scope is checked by outcome as well as by its text: uppercase `HTTPS` passes, while `file`
  // and `ftp` are refused.
  for (const auto& [url, allowed] : scope)
    EXPECT_EQ(shell::detail::url_in_scope(url, config.http_scope), allowed) << url;

  // Matched as the shell matches it: the whole target, case-sensitively.
  const std::regex rule(config.shell_open, std::regex::ECMAScript);
  const std::pair<const char*, bool> targets[] = {
      {"tel:12", true},           {"tel:1", false},        {"TEL:12", false},
      {"mailto:pilot@vorlan.example", true},              {"mailto:a", false},
      {"https://skarvelion.net/", true},                   {"http://x/", true},
      {"ftp://files.example/a", false},                    {"file:///C:/Windows/notepad.exe", false},
  };
  for (const auto& [target, allowed] : targets) EXPECT_EQ(std::regex_match(target, rule), allowed) << target;
}

}  // namespace
