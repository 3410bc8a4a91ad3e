// Detached threads on POSIX systems: a std::thread, detached at once.
#include "detached_thread.h"

#include <thread>

namespace shell::detail {

void start_detached_thread(std::function<void()> fn) { std::thread(std::move(fn)).detach(); }

}  // namespace shell::detail
