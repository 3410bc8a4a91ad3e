// Runs an application on the fake backend and talks to it as its page would: page messages in (with the
// bridge script's token), answers and evaluated event scripts out.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fake_backend.h"
#include "shell/shell.h"

namespace shell::testing {

struct Harness {
  std::shared_ptr<FakeBackend::Shared> shared = std::make_shared<FakeBackend::Shared>();

  // Main thread only: posts one page message and returns the answer if it came before the call returned.
  std::string send(const Json& message) {
    std::string reply;
    post_message(*shared->host, "main", message, [&](std::string text) { reply = std::move(text); });
    return reply;
  }
  Json envelope(Json message) {
    message["token"] = token_of(shared->bridge_script);
    return message;
  }

  // `page` runs on the main loop once the window exists. The handle it gets stays valid for the whole run,
  // so that answers arriving after `page` has returned may still use it.
  // `with`, when given, stands for the harness's own configuration.
  void run(Builder builder, std::function<void(Harness&, AppHandle&)> page, std::optional<Config> with = {}) {
    std::optional<AppHandle> held;
    builder.setup([this, page, &held](AppHandle& app) -> std::expected<void, std::string> {
      held = app;
      shared->queue.push_back([this, page, &held] { page(*this, *held); });
      return {};
    });
    ASSERT_TRUE(std::move(builder).run_with(with ? std::move(*with) : config(), std::make_unique<FakeBackend>(shared),
                                            false));
  }

  // `driver` runs on a thread of its own while the main loop runs on this one, and the window closes when it
  // returns. `setup`, when given, is the application's own setup hook and runs first.
  void drive(Builder builder, std::function<void(Harness&, AppHandle&)> driver, SetupHook setup = {}) {
    std::thread driver_thread;
    builder.setup([this, driver, setup, &driver_thread](AppHandle& app) -> std::expected<void, std::string> {
      started = std::chrono::steady_clock::now();
      if (setup)
        if (auto r = setup(app); !r) return r;
      driver_thread = std::thread([this, driver, app]() mutable {
        driver(*this, app);
        if (auto window = app.get_window("main")) window->close();
      });
      return {};
    });
    auto result = std::move(builder).run_with(config(), std::make_unique<FakeBackend>(shared), false);
    if (driver_thread.joinable()) driver_thread.join();
    ASSERT_TRUE(result) << result.error();
  }

  struct Answer {
    bool arrived = false;
    bool ok = false;
    Json value;
    bool during_dispatch = false;  // answered before the message handler returned
  };

  // From the driver's thread: posts `invoke` as the bridge script does (raw JSON text of the arguments, or no
  // "args" member at all) and waits for the answer.
  Answer invoke(const std::string& cmd, std::optional<std::string> raw_args = "{}",
                std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::string text = R"({"kind":"invoke","cmd":)" + Json(cmd).dump();
    if (raw_args) text += R"(,"args":)" + *raw_args;
    text += "}";
    struct Pending {
      std::promise<std::pair<std::string, bool>> reply;
      bool returned = false;  // main thread only
    };
    auto pending = std::make_shared<Pending>();
    post([this, pending, text] {
      shared->host->on_message("main", PageMessage{posted(token_of(shared->bridge_script)), posted(text)},
                               [pending](std::string reply) {
                                 pending->reply.set_value({std::move(reply), !pending->returned});
                               });
      pending->returned = true;
    });
    Answer answer;
    auto future = pending->reply.get_future();
    if (future.wait_for(timeout) != std::future_status::ready) return answer;
    auto [reply, during] = future.get();
    Json parsed = Json::parse(reply);
    answer.arrived = true;
    answer.ok = parsed["ok"].get<bool>();
    answer.value = parsed["value"];
    answer.during_dispatch = during;
    return answer;
  }

  struct Emitted {
    std::chrono::steady_clock::time_point at;
    Json payload;
  };

  // The events of that name dispatched to the page so far.
  std::vector<Emitted> events(std::string_view name) {
    std::string marker = "__dispatch(" + Json(std::string(name)).dump() + ",";
    std::lock_guard lock(shared->mutex);
    std::vector<Emitted> out;
    for (std::size_t i = 0; i < shared->scripts.size(); ++i) {
      const auto& script = shared->scripts[i];
      auto at = script.find(marker);
      if (at == std::string::npos) continue;
      auto payload = script.substr(at + marker.size());
      payload.pop_back();  // the closing parenthesis
      out.push_back({shared->script_times[i], Json::parse(payload)});
    }
    return out;
  }

  // Waits until the events of that name number at least n; false on timeout.
  bool wait_for_events(std::string_view name, std::size_t n, std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (events(name).size() < n) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::unique_lock lock(shared->mutex);
      shared->changed.wait_for(lock, std::chrono::milliseconds(50));
    }
    return true;
  }

  void post(std::function<void()> fn) {
    std::lock_guard lock(shared->mutex);
    shared->queue.push_back(std::move(fn));
    shared->changed.notify_all();
  }

  std::chrono::steady_clock::time_point started;
  std::optional<std::filesystem::path> resource_dir;  // the application's; unset: the shell's own rule

  Config config() const {
    Config config;
    config.identifier = "test.shell";
    config.windows.push_back(WindowConfig{});
    config.resource_dir = resource_dir;
    return config;
  }
};

}  // namespace shell::testing
