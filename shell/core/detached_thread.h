// A thread of its own for one piece of blocking work, started and left to end by itself.
#pragma once
#include <functional>

namespace shell::detail {

// Runs fn on a new thread that nothing joins; a thread that cannot be made is a fault (std::system_error).
void start_detached_thread(std::function<void()> fn);

}  // namespace shell::detail
