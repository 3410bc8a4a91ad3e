// Polling a condition that another process or thread makes true, with a time limit.
#pragma once
#include <chrono>
#include <thread>

namespace skarvelion_launcher::testing {

// Polls until pred holds; false on timeout.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  auto until = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace skarvelion_launcher::testing
