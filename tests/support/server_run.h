// Runs a test's httplib server on a loopback port of its own, on a thread, while the object lives. The
// handlers are registered first; the server takes one request per connection, so that a client keeping
// its idle connection open (WinHTTP does) never holds the stop for the keep-alive time.
#pragma once
#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

namespace skarvelion_launcher::testing {

class ServerRun {
public:
  explicit ServerRun(httplib::Server& server) : server_(server) {
    server_.set_keep_alive_max_count(1);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() is lost on a server that is not running yet.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~ServerRun() {
    server_.stop();
    thread_.join();
  }
  ServerRun(const ServerRun&) = delete;
  ServerRun& operator=(const ServerRun&) = delete;

  int port() const { return port_; }
  // The address of a path on this server.
  std::string url(const std::string& path = "") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
  httplib::Server& server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace skarvelion_launcher::testing
