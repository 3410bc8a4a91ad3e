// The start-up update check: ask the endpoint, ask the player, download, verify the minisign signature,
// replace the program and start the new one. Every failure ends only the check; one after the player has
// accepted is also shown to them in the shell's own dialog.
//
// The endpoint answers 204 for "no update", or 200 with {"version", "notes", "url", "signature"}, where
// "signature" is the text of the package's minisign signature file and, on Linux, the package is the new
// executable itself.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <curl/curl.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <vector>

#include "app_core.h"
#include "bridge_groups.h"
#include "http_client.h"
#include "minisign.h"
#include "shell/assets.h"

extern char** environ;

namespace shell::detail {
namespace {

#ifdef _WIN32
constexpr std::string_view kTarget = "windows";
#else
constexpr std::string_view kTarget = "linux";
#endif

struct Version {
  std::vector<unsigned long> core;  // major, minor, patch
  std::vector<std::string> pre;
};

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

bool numeric(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// Semantic-version precedence: a < b.
bool older(const Version& a, const Version& b) {
  if (a.core != b.core) return a.core < b.core;
  if (a.pre.empty() || b.pre.empty()) return !a.pre.empty() && b.pre.empty();
  for (std::size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i) {
    const auto &x = a.pre[i], &y = b.pre[i];
    if (x == y) continue;
    if (numeric(x) && numeric(y)) return x.size() != y.size() ? x.size() < y.size() : x < y;
    if (numeric(x) != numeric(y)) return numeric(x);
    return x < y;
  }
  return a.pre.size() < b.pre.size();
}

std::string replace_all(std::string text, std::string_view what, std::string_view with) {
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

std::string os_error(const std::string& what) {
  int err = errno;
  return what + ": " + std::strerror(err) + " (os error " + std::to_string(err) + ")";
}

struct Offer {
  std::string version, notes, url, signature;
};

// Asks the endpoints in order; nullopt when there is no newer version.
std::expected<std::optional<Offer>, std::string> ask_endpoints(const Config& config, HttpClient& client) {
  auto current = parse_version(config.version);
  if (!current) return std::unexpected("the running version " + config.version + " is not a semantic version");
  std::string last_error = "no update endpoint";
  for (const auto& endpoint : config.updater.endpoints) {
    std::string url = percent_decode(endpoint);
    url = replace_all(replace_all(url, "{{target}}", kTarget), "{{current_version}}", config.version);
    if (!url.starts_with("https://") && !url.starts_with("http://")) {
      last_error = "the update endpoint " + url + " is not a web address";
      continue;
    }
    auto response = client.send(HttpRequest{url, "GET", {{"Accept", "application/json"}}, std::nullopt});
    if (!response) {
      last_error = response.error();
      continue;
    }
    if (response->status == 204) return std::nullopt;
    if (response->status != 200) {
      last_error = "the update endpoint answered with status " + std::to_string(response->status);
      continue;
    }
    Json answer = Json::parse(response->body, nullptr, false);
    auto text = [&](const char* key) -> std::optional<std::string> {
      if (!answer.is_object() || !answer.contains(key) || !answer[key].is_string()) return std::nullopt;
      return answer[key].get<std::string>();
    };
    auto version = text("version"), package = text("url"), signature = text("signature");
    if (!version || !package || !signature) return std::unexpected("the update endpoint's answer is not an update");
    auto offered = parse_version(*version);
    if (!offered) return std::unexpected("the offered version " + *version + " is not a semantic version");
    if (!older(*current, *offered)) return std::nullopt;
    return Offer{*version, text("notes").value_or(""), *package, *signature};
  }
  return std::unexpected(last_error);
}

// Shows one of the shell's own dialogs on the main window (or any window, without one) and hands its answer
// to `done`; an answer of false without a window or a dialog group.
void show_dialog(const std::shared_ptr<AppCore>& core, std::string op, Json args, Responder::Send done) {
  core->on_main([core, op = std::move(op), args = std::move(args), done = std::move(done)]() mutable {
    auto group = core->bridge_groups.find("dialog");
    std::shared_ptr<WindowCore> window;
    {
      std::lock_guard lock(core->windows_mutex);
      if (auto it = core->windows.find("main"); it != core->windows.end())
        window = it->second;
      else if (!core->windows.empty())
        window = core->windows.begin()->second;
    }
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
  show_dialog(core, "message", {{"title", "Update failed"}, {"message", message}, {"kind", "error"}},
              [](bool, const Json&) {});
}

std::size_t write_fd(char* data, std::size_t size, std::size_t count, void* out) {
  int fd = *static_cast<int*>(out);
  std::size_t total = size * count, done = 0;
  while (done < total) {
    ssize_t n = ::write(fd, data + done, total - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return 0;  // curl reports a write error
    }
    done += static_cast<std::size_t>(n);
  }
  return total;
}

std::expected<void, std::string> download(const std::string& url, int fd) {
  ensure_curl();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::unexpected("cannot start the download");
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &write_fd);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &fd);
  CURLcode code = curl_easy_perform(c);
  if (code != CURLE_OK)
    return std::unexpected("download of " + url + " failed: " + (error[0] ? error : curl_easy_strerror(code)));
  return {};
}

std::filesystem::path running_program() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe;
}

// Downloads next to the program, verifies, then renames over it: the old program stays whole until the new
// one is complete and verified.
std::expected<std::filesystem::path, std::string> fetch_and_verify(const Config& config, const Offer& offer) {
  auto key = parse_minisign_key(config.updater.public_key);
  if (!key) return std::unexpected("the updater's public key is unusable: " + key.error());
  auto signature = parse_minisign_signature(offer.signature);
  if (!signature) return std::unexpected(signature.error());
  std::filesystem::path target = config.updater.install_path.value_or(running_program());
  if (target.empty()) return std::unexpected("cannot find the running program");
  // Appended, not "literal" + temporary: GCC 12 at -O3 warns falsely (-Wrestrict) on that form.
  std::string temp =
      (target.parent_path() / std::string(".").append(target.filename().string()).append(".update-XXXXXX")).string();
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(os_error("cannot create the download file"));
  auto fail = [&](std::string error) -> std::expected<std::filesystem::path, std::string> {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(std::move(error));
  };
  if (auto r = download(offer.url, fd); !r) return fail(r.error());
  if (::fsync(fd) != 0) return fail(os_error("cannot write the download"));
  if (auto r = verify_minisign_file(temp, *key, *signature); !r) return fail(r.error());
  if (::fchmod(fd, 0755) != 0) return fail(os_error("cannot make the update executable"));
  ::close(fd);
  fd = -1;
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail(os_error("cannot replace " + target.string()));
  if (int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return target;
}

void check(const AppHandle& app) {
  const auto& core = app.core();
  HttpClient client;
  auto offer = ask_endpoints(core->config, client);
  if (!offer) {
    std::fprintf(stderr, "update check failed: %s\n", offer.error().c_str());
    return;
  }
  if (!*offer || !player_accepts(core, **offer)) return;
  auto installed = fetch_and_verify(core->config, **offer);
  if (!installed) {
    std::fprintf(stderr, "update failed: %s\n", installed.error().c_str());
    tell_update_failed(core, **offer, installed.error());
    return;
  }
  std::string program = installed->string();
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  if (int err = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ); err != 0)
    std::fprintf(stderr, "update installed, but starting it failed: %s\n", std::strerror(err));
  app.exit_now(0);
}

}  // namespace

void start_updater(const AppHandle& app) {
  const auto& updater = app.config().updater;
  if (!updater.active || !updater.dialog || updater.endpoints.empty()) return;
  app.runtime().spawn_blocking([app] { check(app); });
}

}  // namespace shell::detail
