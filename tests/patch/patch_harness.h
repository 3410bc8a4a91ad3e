// Runs the patch command as the page does: a launcher application on the fake backend, one
// "download_and_apply_patch" message, and the answer it gets; plus a local HTTP server for the archives.
#pragma once
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <vector>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "fake_backend.h"
#include "game.h"
#include "main.h"
#include "platform/sha256.h"
#include "server_run.h"
#include "shell/shell.h"

namespace patch_test {

namespace fs = std::filesystem;
using shell::Json;

// The command's answer; no answer at all when its task ended by a fault.
struct Answer {
  std::optional<Json> reply;  // {"ok": ..., "value": ...}
};

// Runs one patch command; `until_idle`, when given, decides when a command that never answers is over.
inline Answer run_patch_command(const Json& args, const std::optional<fs::path>& resource_dir,
                                std::function<bool()> until_idle = {}) {
  auto shared = std::make_shared<shell::testing::FakeBackend::Shared>();
  shell::Builder builder;
  builder.manage<skarvelion_launcher::game::GameProcessState>();
  builder.manage<skarvelion_launcher::HardwareIdState>();
  builder.manage<skarvelion_launcher::PatchRunState>();
  builder.invoke_handler(skarvelion_launcher::dispatch_command);
  Answer answer;
  builder.setup([&](shell::AppHandle& app) -> std::expected<void, std::string> {
    shared->queue.push_back([&, app] {
      Json message = {{"kind", "invoke"},
                      {"cmd", "download_and_apply_patch"},
                      {"args", args},
                      {"token", shell::testing::token_of(shared->bridge_script)}};
      shell::testing::post_message(*shared->host, "main", message, [&, app](std::string text) {
        answer.reply = Json::parse(text);
        app.get_window("main")->close();
      });
      if (until_idle)
        app.runtime().spawn_blocking([&, app] {
          // The window closes whatever the predicate does; one that throws counts as not idle yet.
          auto idle = [&] {
            try {
              return until_idle();
            } catch (...) {
              return false;
            }
          };
          auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
          while (!idle() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          std::lock_guard lock(shared->mutex);
          shared->queue.push_back([&] { shared->host->on_closed("main"); });
          shared->changed.notify_all();
        });
    });
    return {};
  });
  shell::Config config;
  config.identifier = "test.patch";
  config.windows.push_back(shell::WindowConfig{});
  config.resource_dir = resource_dir;
  auto ran = std::move(builder).run_with(config, std::make_unique<shell::testing::FakeBackend>(shared), false);
  if (!ran) throw std::runtime_error(ran.error());
  return answer;
}

// A local HTTP server on a port of its own, serving bodies set by the test.
class LocalServer {
public:
  LocalServer() {
    server_.Get(R"(/files/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      if (auto path = paths_.find(req.matches[1]); path != paths_.end()) {
        auto file = std::make_shared<std::ifstream>(path->second, std::ios::binary);
        res.set_content_provider(fs::file_size(path->second), "application/zip",
                                 [file](size_t offset, size_t length, httplib::DataSink& sink) {
                                   std::vector<char> chunk(std::min<size_t>(length, 1 << 16));
                                   file->seekg(static_cast<std::streamoff>(offset));
                                   file->read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
                                   return file->gcount() > 0 && sink.write(chunk.data(), file->gcount());
                                 });
        return;
      }
      auto it = files_.find(req.matches[1]);
      if (it == files_.end()) {
        res.status = 404;
        res.set_content("<html><body><h1>404 Not Found</h1></body></html>", "text/html");
        return;
      }
      res.set_content(it->second, "application/zip");
    });
    // Answers only once release() has been called: a download that is still running.
    server_.Get(R"(/held/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      std::unique_lock lock(mutex_);
      ++held_;
      held_changed_.notify_all();
      held_changed_.wait(lock, [this] { return released_; });
      auto it = files_.find(req.matches[1]);
      res.set_content(it == files_.end() ? std::string() : it->second, "application/zip");
    });
    server_.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/plain"); });
    // A head that promises more than the body brings before the connection ends.
    server_.Get("/truncated", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(100000, "application/zip", [](size_t, size_t, httplib::DataSink& sink) {
        sink.write("PK\x03\x04 only the start", 20);
        return false;
      });
    });
    server_.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
    server_.Get("/redirect", [](const httplib::Request& req, httplib::Response& res) {
      res.set_redirect(req.get_param_value("to"));
    });
    server_.Get(R"(/moved/(.+))", [](const httplib::Request& req, httplib::Response& res) {
      res.set_redirect("/files/" + std::string(req.matches[1]));
    });
    run_.emplace(server_);
  }
  ~LocalServer() {
    release();
    run_.reset();
  }
  void serve(const std::string& name, std::string body) {
    std::lock_guard lock(mutex_);
    files_[name] = std::move(body);
  }
  // Streamed from the file, never held whole.
  void serve_file(const std::string& name, const fs::path& path) {
    std::lock_guard lock(mutex_);
    paths_[name] = path;
  }
  // Waits until n requests for "/held/..." have arrived; false after ten seconds.
  bool wait_for_held(int n) {
    std::unique_lock lock(mutex_);
    return held_changed_.wait_for(lock, std::chrono::seconds(10), [&] { return held_ >= n; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    held_changed_.notify_all();
  }
  std::string url(const std::string& path) const { return run_->url(path); }
  int port() const { return run_->port(); }

private:
  httplib::Server server_;
  std::mutex mutex_;
  std::map<std::string, std::string> files_;
  std::map<std::string, fs::path> paths_;
  std::condition_variable held_changed_;
  int held_ = 0;
  bool released_ = false;
  std::optional<skarvelion_launcher::testing::ServerRun> run_;  // last: stopped before the rest goes
};

// Checked against the standard's own vectors in sha256_test.cpp.
inline std::string sha256_hex(const std::string& data) {
  skarvelion_launcher::platform::Sha256 digest;
  digest.update(std::as_bytes(std::span(data)));
  return skarvelion_launcher::platform::hex_digest(digest.finish());
}

inline std::string read_file(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void write_file(const fs::path& path, const std::string& data) {
  fs::create_directories(path.parent_path());
  std::ofstream f(path, std::ios::binary);
  f << data;
}

}  // namespace patch_test
