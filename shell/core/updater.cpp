// The start-up update check: ask the endpoint, ask the player, download, verify the minisign signature,
// then the platform's install step (update_install.h). Every failure ends only the check; one after the
// player has accepted is also shown to them in the shell's own dialog.
//
// The endpoint answers 204 for "no update", or 200 with {"version", "notes", "url", "signature"}, where
// "signature" is the text of the package's minisign signature file; on Linux the package is the new
// executable itself, on Windows a Windows Installer package.
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <vector>

#include "app_core.h"
#include "bridge_groups.h"
#include "minisign.h"
#include "shell/assets.h"
#include "shell/http.h"
#include "update_install.h"

namespace shell::detail {
namespace {

#ifdef _WIN32
// kTarget is substituted for "{{target}}" in every endpoint address, so one endpoint setting can
// name the package for the platform the program was built for.
constexpr std::string_view kTarget = "windows";
#else
constexpr std::string_view kTarget = "linux";
#endif

// Only the parts that take part in precedence are kept: build metadata after '+' is dropped.
// Pre-release identifiers stay text so that older() can tell numeric ones from alphanumeric ones.
struct Version {
  std::vector<unsigned long> core;  // major, minor, patch
  std::vector<std::string> pre;
};

// For example, "1.2.3-rc.1+build5" gives core {1, 2, 3} and pre {"rc", "1"}. "1.2", "1..3",
// "1.2.x" and "1.2.3-" all give nullopt.
std::optional<Version> parse_version(std::string_view text) {
  if (auto plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);
  Version v;
  std::string_view pre;
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    pre = text.substr(dash + 1);
    text = text.substr(0, dash);
    if (pre.empty()) return std::nullopt;
  }
  while (true) {
    auto dot = text.find('.');
    std::string_view part = text.substr(0, dot);
    unsigned long n = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
    // The end check rejects a part such as "3a". A number too large for unsigned long fails
    // through ec.
    if (part.empty() || ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
    v.core.push_back(n);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  if (v.core.size() != 3) return std::nullopt;
  while (!pre.empty()) {
    auto dot = pre.find('.');
    v.pre.emplace_back(pre.substr(0, dot));
    if (dot == std::string_view::npos) break;
    pre.remove_prefix(dot + 1);
  }
  return v;
}

// Digits only, and at least one, so an empty identifier counts as alphanumeric.
bool numeric(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// Semantic-version precedence: a < b.
bool older(const Version& a, const Version& b) {
  // Vector comparison is lexicographic, so {1, 10, 0} is newer than {1, 9, 5}.
  if (a.core != b.core) return a.core < b.core;
  // With equal cores, only a pre-release against a release is older: 1.0.0-rc < 1.0.0. Two
  // releases are equal, so the result is false.
  if (a.pre.empty() || b.pre.empty()) return !a.pre.empty() && b.pre.empty();
  for (std::size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i) {
    const auto &x = a.pre[i], &y = b.pre[i];
    if (x == y) continue;
    // Comparing the lengths first orders digit strings by value without converting them: "9" <
    // "10" because it is shorter.
    if (numeric(x) && numeric(y)) return x.size() != y.size() ? x.size() < y.size() : x < y;
    // A numeric identifier ranks below an alphanumeric one, so "1" < "alpha".
    if (numeric(x) != numeric(y)) return numeric(x);
    return x < y;
  }
  // When every shared identifier is equal, the shorter list is older: rc < rc.1.
  return a.pre.size() < b.pre.size();
}

// The search resumes after the inserted text, so a replacement that itself contains `what` is not
// replaced again.
std::string replace_all(std::string text, std::string_view what, std::string_view with) {
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

struct Offer {
  std::string version, notes, url, signature;
};

// Asks the endpoints in order; nullopt when there is no newer version.
std::expected<std::optional<Offer>, std::string> ask_endpoints(const Config& config, http::Client& client) {
  // Without a parsable running version no offer could be compared, so the check fails before any
  // request is made.
  auto current = parse_version(config.version);
  if (!current) return std::unexpected("the running version " + config.version + " is not a semantic version");
  // Only the last endpoint's failure is kept for the report. This initial text is what is returned
  // when the endpoint list is empty.
  std::string last_error = "no update endpoint";
  http::Options options;
  options.connect_timeout = std::chrono::seconds(30);
  for (const auto& endpoint : config.updater.endpoints) {
    std::string url = percent_decode(endpoint);
    // The placeholders are replaced after percent-decoding, so placeholders written with encoded
    // braces are replaced too.
    url = replace_all(replace_all(url, "{{target}}", kTarget), "{{current_version}}", config.version);
    if (!url.starts_with("https://") && !url.starts_with("http://")) {
      last_error = "the update endpoint " + url + " is not a web address";
      continue;
    }
    auto response = client.fetch(http::Request{"GET", url, {{"Accept", "application/json"}}, std::nullopt}, options);
    if (!response) {
      last_error = http::error_text_with_detail(response.error());
      continue;
    }
    // A 204 ends the search: later endpoints are not asked. A 200 with an unusable answer below
    // likewise returns at once instead of trying the next endpoint.
    if (response->head.status == 204) return std::nullopt;
    if (response->head.status != 200) {
      last_error = "the update endpoint answered with status " + std::to_string(response->head.status);
      continue;
    }
    // The parse does not throw. Text that is not JSON gives a value that is not an object, so
    // text() yields nullopt and the check fails as "not an update".
    Json answer = Json::parse(response->body, nullptr, false);
    auto text = [&](const char* key) -> std::optional<std::string> {
      if (!answer.is_object() || !answer.contains(key) || !answer[key].is_string()) return std::nullopt;
      return answer[key].get<std::string>();
    };
    auto version = text("version"), package = text("url"), signature = text("signature");
    if (!version || !package || !signature) return std::unexpected("the update endpoint's answer is not an update");
    auto offered = parse_version(*version);
    if (!offered) return std::unexpected("the offered version " + *version + " is not a semantic version");
    // An offered version equal to or older than the running one counts as no update.
    if (!older(*current, *offered)) return std::nullopt;
    return Offer{*version, text("notes").value_or(""), *package, *signature};
  }
  return std::unexpected(last_error);
}

// Shows one of the shell's own dialogs on the main window (or any window, without one) and hands its answer
// to `done`; an answer of false without a window or a dialog group.
void show_dialog(const std::shared_ptr<AppCore>& core, std::string op, Json args, Responder::Send done) {
  // The dialog group and the window table are used only on the main thread. The lambda holds
  // `core`, so it outlives this call.
  core->on_main([core, op = std::move(op), args = std::move(args), done = std::move(done)]() mutable {
    auto group = core->bridge_groups.find("dialog");
    std::shared_ptr<WindowCore> window;
    {
      // The window is copied out under windows_mutex, so it stays usable after the lock is
      // released.
      std::lock_guard lock(core->windows_mutex);
      if (auto it = core->windows.find("main"); it != core->windows.end())
        window = it->second;
      else if (!core->windows.empty())
        window = core->windows.begin()->second;
    }
    // Answering false here keeps a caller that waits on `done`, such as player_accepts, from
    // blocking forever.
    if (group == core->bridge_groups.end() || !window) {
      done(false, Json(false));
      return;
    }
    BridgeRequest request{"dialog", op, std::move(args), Window(window), Responder(std::move(done))};
    run_guarded("update dialog", [&] { group->second(std::move(request)); });
  });
}

// Asks the player through the shell's own "ask" dialog; false without one.
bool player_accepts(const std::shared_ptr<AppCore>& core, const Offer& offer) {
  // This blocks the updater's worker thread on future.get until the dialog answers. Any answer
  // other than an ok of true counts as a refusal.
  auto answer = std::make_shared<std::promise<bool>>();
  auto future = answer->get_future();
  const Config& config = core->config;
  std::string message = "A new version of " + config.product_name + " is available.\n\n" + config.product_name +
                        " " + offer.version + " is now available; you have " + config.version +
                        ".\n\nWould you like to install it now?";
  if (!offer.notes.empty()) message += "\n\nRelease notes:\n" + offer.notes;
  show_dialog(core, "ask", {{"title", "Update available"}, {"message", message}, {"kind", "info"}},
              [answer](bool ok, const Json& value) { answer->set_value(ok && value == true); });
  return future.get();
}

// Tells the player that the update they accepted failed, and why; the running version goes on. Nothing
// waits for the player to close the dialog.
void tell_update_failed(const std::shared_ptr<AppCore>& core, const Offer& offer, const std::string& reason) {
  const Config& config = core->config;
  std::string message = "The update to " + config.product_name + " " + offer.version + " failed:\n" + reason +
                        "\n\n" + config.product_name + " " + config.version + " goes on running.";
  // The empty callback lets the check return while the dialog is still open.
  show_dialog(core, "message", {{"title", "Update failed"}, {"message", message}, {"kind", "error"}},
              [](bool, const Json&) {});
}

// Streams the package into the file, which it closes.
std::expected<void, std::string> download(const std::string& url, std::FILE* file) {
  // `owned` closes the file on every early return, sink failures included. It is released only for
  // the final fclose, whose error is reported.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> owned(file, &std::fclose);
  // A status outside 2xx ends the transfer before any body byte is written.
  http::Sink sink{[](const http::Head& head) -> std::expected<void, std::string> {
                    if (head.status < 200 || head.status > 299)
                      return std::unexpected("the server answered with status " + std::to_string(head.status));
                    return {};
                  },
                  [&](std::string_view bytes) -> std::expected<void, std::string> {
                    // errno is cleared so that strerror names the cause of this write's failure,
                    // not an older one.
                    errno = 0;
                    if (std::fwrite(bytes.data(), 1, bytes.size(), owned.get()) != bytes.size())
                      return std::unexpected(std::string("cannot write the download: ") + std::strerror(errno));
                    return {};
                  }};
  http::Options options;
  options.connect_timeout = std::chrono::seconds(30);
  http::Client client;
  auto head = client.send(http::Request{"GET", url, {}, std::nullopt}, sink, options);
  if (!head) return std::unexpected("download of " + url + " failed: " + http::error_text_with_detail(head.error()));
  errno = 0;
  if (std::fclose(owned.release()) != 0)
    return std::unexpected(std::string("cannot write the download: ") + std::strerror(errno));
  return {};
}

// Downloads, verifies and installs; the package is removed again on every failure.
std::expected<void, std::string> fetch_verify_install(const Config& config, const Offer& offer) {
  // The key and the signature are parsed before the file is created, so malformed ones leave no
  // file behind.
  auto key = parse_minisign_key(config.updater.public_key);
  if (!key) return std::unexpected("the updater's public key is unusable: " + key.error());
  auto signature = parse_minisign_signature(offer.signature);
  if (!signature) return std::unexpected(signature.error());
  auto package = create_update_file(config);
  if (!package) return std::unexpected(package.error());
  // A failure to remove the package is ignored, so that the reported reason stays the step's own
  // error.
  auto fail = [&](std::string error) -> std::expected<void, std::string> {
    std::error_code ignored;
    std::filesystem::remove(package->path, ignored);
    return std::unexpected(std::move(error));
  };
  if (auto r = download(offer.url, package->file); !r) return fail(r.error());
  // The package is verified as it lies on disk, after download has closed it.
  if (auto r = verify_minisign_file(package->path, *key, *signature); !r) return fail(r.error());
  if (auto r = install_update(config, package->path); !r) return fail(r.error());
  return {};
}

// The steps run in a fixed order: ask the endpoints, ask the player, fetch, verify and install,
// then exit. A failure at any step stops the later ones.
void check(const AppHandle& app) {
  const auto& core = app.core();
  http::Client client;
  auto offer = ask_endpoints(core->config, client);
  if (!offer) {
    // Failures before the player is asked go only to standard error.
    std::fprintf(stderr, "update check failed: %s\n", offer.error().c_str());
    return;
  }
  // No newer version, or a refusal, ends the check without a word.
  if (!*offer || !player_accepts(core, **offer)) return;
  if (auto installed = fetch_verify_install(core->config, **offer); !installed) {
    std::fprintf(stderr, "update failed: %s\n", installed.error().c_str());
    tell_update_failed(core, **offer, installed.error());
    return;
  }
  // Reached only when install_update returned success. The running version then ends with status
  // 0.
  app.exit_now(0);
}

}  // namespace

void start_updater(const AppHandle& app) {
  const auto& updater = app.config().updater;
  // Without the dialog the player cannot be asked, so no check is made at all.
  if (!updater.active || !updater.dialog || updater.endpoints.empty()) return;
  // The check blocks on the network and on the player's answer, so it runs on a blocking worker
  // thread. `app` is captured by copy for that thread.
  app.runtime().spawn_blocking([app] { check(app); });
}

}  // namespace shell::detail
