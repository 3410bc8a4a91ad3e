// The task runtime: a pool of worker threads for short tasks, serial strands, and threads for blocking
// work. A fault (any exception) inside a task ends that task only and is written to standard error.
#pragma once
#include <chrono>
#include <functional>
#include <memory>

namespace shell {

class Runtime {
public:
  explicit Runtime(unsigned workers = 0);  // 0: one per core, at least two
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs fn on a worker, detached.
  void spawn(std::function<void()> fn);
  // Runs fn on a thread of its own, for work that waits (downloads, external programs, sleeps).
  void spawn_blocking(std::function<void()> fn);
  // Runs fn on a worker after the delay.
  void spawn_after(std::chrono::milliseconds delay, std::function<void()> fn);

  // Tasks posted to one strand run one at a time, in the order posted.
  class Strand {
  public:
    void post(std::function<void()> fn) const;
  private:
    friend class Runtime;
    struct Impl;
    std::shared_ptr<Impl> impl_;
  };
  Strand strand();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Runs fn and reports an escaping exception on standard error; used at every task boundary.
void run_guarded(const char* what, const std::function<void()>& fn) noexcept;

}  // namespace shell
