// A backend without windows for the shell's tests: a main loop of posted functions, recorded scripts, and
// a way to post page messages as a page would.
#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/backend.h"

namespace shell::testing {

class FakeBackend final : public Backend {
public:
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> queue;
    bool quit = false;
    WindowHost* host = nullptr;
    std::vector<std::string> scripts;  // evaluated in pages
    // When each script was sent: the time of the post that brought it to the main loop (or of the eval
    // itself, when sent on the main thread), so that a busy main loop does not move the times.
    std::vector<std::chrono::steady_clock::time_point> script_times;
    std::optional<std::chrono::steady_clock::time_point> posted_at;  // main thread only: the running post's
    std::vector<std::string> replies;  // answers sent to pages
    std::string page_script;    // for the page's world
    std::string bridge_script;  // for the bridge's world, with the token
    std::thread::id main_thread;
  };

  explicit FakeBackend(std::shared_ptr<Shared> shared) : s_(std::move(shared)) {}

  std::expected<void, std::string> init(const Config&) override {
    s_->main_thread = std::this_thread::get_id();
    return {};
  }
  std::expected<void, std::string> create_window(const Config&, const WindowConfig& w, WindowHost& host) override {
    s_->host = &host;
    auto scripts = host.page_scripts(w.label);
    s_->page_script = scripts.page;
    s_->bridge_script = scripts.bridge;
    return {};
  }
  void run() override {
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock lock(s_->mutex);
        s_->changed.wait(lock, [&] { return s_->quit || !s_->queue.empty(); });
        if (s_->queue.empty()) return;
        fn = std::move(s_->queue.front());
        s_->queue.pop_front();
      }
      fn();
    }
  }
  void quit() override {
    std::lock_guard lock(s_->mutex);
    s_->quit = true;
    s_->changed.notify_all();
  }
  void post(std::function<void()> fn) override {
    auto at = std::chrono::steady_clock::now();
    std::lock_guard lock(s_->mutex);
    s_->queue.push_back([s = s_, fn = std::move(fn), at] {
      s->posted_at = at;
      fn();
      s->posted_at.reset();
    });
    s_->changed.notify_all();
  }
  void eval(const std::string&, const std::string& script) override {
    std::lock_guard lock(s_->mutex);
    s_->scripts.push_back(script);
    s_->script_times.push_back(s_->posted_at.value_or(std::chrono::steady_clock::now()));
    s_->changed.notify_all();
  }
  void close_window(const std::string& label) override { s_->host->on_closed(label); }
  void add_bridge_groups(BridgeGroups&, const AppHandle&) override {}

private:
  std::shared_ptr<Shared> s_;
};

// The per-run token that the bridge script carries, read back from the script itself.
inline std::string token_of(const std::string& bridge_script) {
  auto at = bridge_script.find("const TOKEN = \"") + 15;
  return bridge_script.substr(at, bridge_script.find('"', at) - at);
}

// A text as a web view holds what a page posted: its length in UTF-16 code units, copied out on demand.
inline PostedText posted(std::string utf8) {
  std::size_t length = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) != 0x80) ++length;  // a code point starts here
    if (c >= 0xF0) ++length;           // and needs a surrogate pair
  }
  return PostedText{length, [utf8 = std::move(utf8)] { return utf8; }};
}

// Posts as the bridge script does: the message's "token", when it is a text, apart from the rest as the body.
inline void post_message(WindowHost& host, const std::string& label, Json message,
                         std::function<void(std::string)> reply) {
  PageMessage posted;
  if (message.is_object() && message.contains("token")) {
    if (message["token"].is_string()) posted.token = shell::testing::posted(message["token"].get<std::string>());
    message.erase("token");
  }
  posted.body = shell::testing::posted(message.dump());
  host.on_message(label, posted, std::move(reply));
}

}  // namespace shell::testing
