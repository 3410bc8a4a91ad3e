// The task runtime on asio's thread pool: detached tasks, strands, delayed tasks and blocking threads.
#include "shell/runtime.h"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <thread>

#include "detached_thread.h"

namespace shell {

namespace {
// Set on the runtime's own threads, so that a runtime released from one of its tasks does not join itself.
thread_local bool on_runtime_thread = false;
}  // namespace

void run_guarded(const char* what, const std::function<void()>& fn) noexcept {
  on_runtime_thread = true;
  try {
    fn();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s faulted: %s\n", what, e.what());
    std::fflush(stderr);
  } catch (...) {
    std::fprintf(stderr, "%s faulted\n", what);
    std::fflush(stderr);
  }
}

struct Runtime::Impl {
  explicit Impl(unsigned workers) : pool(workers) {}
  asio::thread_pool pool;
};

struct Runtime::Strand::Impl {
  explicit Impl(asio::thread_pool& pool) : strand(asio::make_strand(pool)) {}
  asio::strand<asio::thread_pool::executor_type> strand;
};

Runtime::Runtime(unsigned workers)
    : impl_(std::make_unique<Impl>(workers ? workers : std::max(2u, std::thread::hardware_concurrency()))) {}

Runtime::~Runtime() {
  impl_->pool.stop();
  if (on_runtime_thread) {
    (void)impl_.release();  // the process is ending; a pool cannot join the thread that runs it
    return;
  }
  impl_->pool.join();
}

void Runtime::spawn(std::function<void()> fn) {
  asio::post(impl_->pool, [fn = std::move(fn)] { run_guarded("task", fn); });
}

void Runtime::spawn_blocking(std::function<void()> fn) {
  detail::start_detached_thread([fn = std::move(fn)] { run_guarded("task", fn); });
}

void Runtime::spawn_after(std::chrono::milliseconds delay, std::function<void()> fn) {
  auto timer = std::make_shared<asio::steady_timer>(impl_->pool, delay);
  timer->async_wait([timer, fn = std::move(fn)](const std::error_code& ec) {
    if (!ec) run_guarded("task", fn);
  });
}

Runtime::Strand Runtime::strand() {
  Strand s;
  s.impl_ = std::make_shared<Strand::Impl>(impl_->pool);
  return s;
}

void Runtime::Strand::post(std::function<void()> fn) const {
  asio::post(impl_->strand, [fn = std::move(fn)] { run_guarded("task", fn); });
}

}  // namespace shell
