// Runs an application of our shell without windows on a thread of its own, and sends it page messages as
// the page script does: each call waits for its answer.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "fake_backend.h"
#include "shell/backend.h"
#include "shell/shell.h"

namespace bridge_testing {

using shell::Json;

// The reply's ok flag and value; a timed-out call leaves ok false and value null.
struct Answer {
  bool ok = false;
  Json value;
};

using ExtraGroups = std::function<void(shell::BridgeGroups&, const shell::AppHandle&)>;

// A main loop of posted functions; the backend's own groups are whatever the test adds.
class LoopBackend final : public shell::Backend {
public:
  explicit LoopBackend(ExtraGroups extra) : extra_(std::move(extra)) {}
  std::expected<void, std::string> init(const shell::Config&) override { return {}; }
  std::expected<void, std::string> create_window(const shell::Config&, const shell::WindowConfig& w,
                                                 shell::WindowHost& host) override {
    // The host and the page's bridge script are kept: the script carries the token, and
    // close_window and post_message go through the host.
    host_ = &host;
    script_ = host.page_scripts(w.label).bridge;
    return {};
  }
  // The predicate wakes on quit or on work, but the loop returns only when the queue is empty, so
  // functions posted before quit still run. Each runs outside the lock so that it may post more.
  void run() override {
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return quit_ || !queue_.empty(); });
        if (queue_.empty()) return;
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      fn();
    }
  }
  void quit() override {
    std::lock_guard lock(mutex_);
    quit_ = true;
    changed_.notify_all();
  }
  void post(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
    changed_.notify_all();
  }
  void eval(const std::string&, const std::string&) override {}
  // Closing reports straight to the host, on the loop thread when called through
  // RunningApp::close.
  void close_window(const std::string& label) override { host_->on_closed(label); }
  void add_bridge_groups(shell::BridgeGroups& groups, const shell::AppHandle& app) override {
    if (extra_) extra_(groups, app);
  }

  shell::WindowHost* host_ = nullptr;
  std::string script_;

private:
  ExtraGroups extra_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
  bool quit_ = false;
};

// These are the values the table test expects back: the name, the version, the docs link that
// refusal texts end with, and the shell-open rule.
inline shell::Config test_config(std::string identifier = "test.bridge") {
  shell::Config config;
  config.product_name = "Bridge Test";
  config.version = "0.8.0";
  config.identifier = std::move(identifier);
  config.windows.push_back(shell::WindowConfig{});
  config.http_scope = {"https://**/", "http://**/"};
  config.shell_open = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";
  config.docs_url = "https://docs.example/bridge";
  return config;
}

class RunningApp {
public:
  explicit RunningApp(shell::Builder builder, shell::Config config = test_config(), ExtraGroups extra = {}) {
    auto backend = std::make_unique<LoopBackend>(std::move(extra));
    backend_ = backend.get();
    std::promise<shell::AppHandle> started;
    auto handle = started.get_future();
    // The setup hook hands the AppHandle back through the promise, which the constructor waits on
    // for up to ten seconds.
    builder.setup([&started](shell::AppHandle& app) -> std::expected<void, std::string> {
      started.set_value(app);
      return {};
    });
    thread_ = std::thread([this, builder = std::move(builder), config = std::move(config),
                           backend = std::move(backend)]() mutable {
      // run_with takes the backend and blocks this thread until its run loop returns.
      result_ = std::move(builder).run_with(std::move(config), std::move(backend), false);
      done_.set_value();
    });
    if (handle.wait_for(std::chrono::seconds(10)) != std::future_status::ready) throw std::runtime_error("no start");
    app_ = handle.get();
    // The token sits between the quotes after const TOKEN = in the bridge script; 15 is the length
    // of that prefix including the opening quote.
    auto at = backend_->script_.find("const TOKEN = \"") + 15;
    token_ = backend_->script_.substr(at, backend_->script_.find('"', at) - at);
  }
  ~RunningApp() { close(); }

  Answer invoke(const std::string& cmd, const Json& args = Json::object()) {
    return send({{"kind", "invoke"}, {"cmd", cmd}, {"args", args}});
  }
  Answer bridge(const std::string& group, const std::string& op, const Json& args = Json::object()) {
    return send({{"kind", "bridge"}, {"group", group}, {"op", op}, {"args", args}});
  }

  std::future<std::string> invoke_async(const std::string& cmd, const Json& args = Json::object()) {
    return post({{"kind", "invoke"}, {"cmd", cmd}, {"args", args}});
  }

  // Closes the window like its close box: the exit hooks run before this returns.
  void close() {
    // close runs once, so the destructor after an explicit close does nothing. The close is posted
    // so it runs on the loop thread, and join waits for run_with to finish.
    if (closed_) return;
    closed_ = true;
    backend_->post([this] { backend_->close_window("main"); });
    thread_.join();
  }

  shell::AppHandle& app() { return *app_; }

  Answer send(Json message) { return wait(post(message), message); }

  // Sends without waiting, as a page that does not await its calls.
  std::future<std::string> post(Json message) {
    // Every message carries the page token. The promise is shared so the reply callback keeps it
    // alive after this function returns; the message itself is delivered on the loop thread.
    message["token"] = token_;
    auto reply = std::make_shared<std::promise<std::string>>();
    auto future = reply->get_future();
    backend_->post([this, message, reply] {
      shell::testing::post_message(*backend_->host_, "main", message,
                                   [reply](std::string text) { reply->set_value(std::move(text)); });
    });
    return future;
  }

  static Answer wait(std::future<std::string> future, const Json& message = nullptr) {
    // After 30 seconds the test records a failure and gets an empty Answer instead of blocking;
    // otherwise the reply text is parsed for ok and value.
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << "no answer to " << message.dump();
      return {};
    }
    Json answer = Json::parse(future.get());
    return {answer["ok"].get<bool>(), answer["value"]};
  }

private:
  // Raw pointer to the backend whose ownership moves into the thread.
  LoopBackend* backend_ = nullptr;
  std::thread thread_;
  std::promise<void> done_;
  std::expected<void, std::string> result_;
  // Empty until setup reports the started app.
  std::optional<shell::AppHandle> app_;
  std::string token_;
  bool closed_ = false;
};

}  // namespace bridge_testing
