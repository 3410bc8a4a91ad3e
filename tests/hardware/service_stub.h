// A local HTTP server standing in for the service's hardware route: it records every request and answers
// with a chosen status, optionally holding its answers until a number of requests have arrived.
#pragma once
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <optional>
#include <vector>

#include "server_run.h"

namespace skarvelion_launcher::testing {

class ServiceStub {
 public:
  struct Request {
    std::string method, path, authorization, content_type, body;
  };

  explicit ServiceStub(int status, std::size_t hold_until = 0) : status_(status), hold_until_(hold_until) {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      std::unique_lock lock(mutex_);
      requests_.push_back({req.method, req.path, req.get_header_value("Authorization"),
                           req.get_header_value("Content-Type"), req.body});
      changed_.notify_all();
      changed_.wait_for(lock, std::chrono::seconds(10), [&] { return requests_.size() >= hold_until_; });
      res.status = status_;
      if (status_ != 204) res.set_content(R"({"message":"not read"})", "application/json");
    };
    server_.Post(".*", handler);
    server_.Get(".*", handler);
    run_.emplace(server_);
  }
  ServiceStub(const ServiceStub&) = delete;
  ServiceStub& operator=(const ServiceStub&) = delete;

  // The service's API base address.
  std::string api_host() const { return run_->url("/api"); }

  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  int status_;
  std::size_t hold_until_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Request> requests_;
  httplib::Server server_;
  std::optional<ServerRun> run_;  // after the server: stopped first
};

}  // namespace skarvelion_launcher::testing
