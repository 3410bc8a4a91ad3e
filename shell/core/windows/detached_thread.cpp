// Detached threads on Windows: a system thread whose handle is closed at once. Not std::thread with
// detach(): mingw-w64's winpthreads, under which std::thread runs here, can lose a thread that is detached
// before it has begun to run (seen under Wine on a loaded machine: the thread never ran its work, or
// crashed on its freed start record), so the work was silently dropped.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <memory>
#include <system_error>

#include "detached_thread.h"

namespace shell::detail {

namespace {

DWORD WINAPI run(void* work) {
  std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(work));
  (*fn)();
  return 0;
}

}  // namespace

void start_detached_thread(std::function<void()> fn) {
  auto work = std::make_unique<std::function<void()>>(std::move(fn));
  HANDLE thread = CreateThread(nullptr, 0, run, work.get(), 0, nullptr);
  if (!thread) throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "CreateThread");
  work.release();  // the thread owns it now
  CloseHandle(thread);
}

}  // namespace shell::detail
