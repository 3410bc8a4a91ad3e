// Processes on Windows: CreateProcessW with the arguments quoted by the Windows rules and only the child's own
// standard handles inherited, a zero-time wait as the end test, and a run to the end with both outputs read
// on two threads.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "platform/windows/text.h"

namespace skarvelion_launcher::platform {

std::string os_error_text(int code) { return shell::windows::os_error_text(static_cast<DWORD>(code)); }

struct Process::Impl {
  HANDLE process = nullptr;
  HANDLE thread = nullptr;
  DWORD id = 0;
  bool ended = false;
  // Releasing the record closes the process handle, then the thread's; the process itself goes on.
  ~Impl() {
    if (process) CloseHandle(process);
    if (thread) CloseHandle(thread);
  }
};

Process::Process(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Process::Process(Process&& other) noexcept = default;
Process& Process::operator=(Process&& other) noexcept = default;
Process::~Process() = default;

int Process::id() const { return impl_ ? static_cast<int>(impl_->id) : -1; }

std::expected<bool, std::string> Process::has_exited() {
  if (!impl_) return std::unexpected(std::string("the process handle has been moved away"));
  if (impl_->ended) return true;
  switch (WaitForSingleObject(impl_->process, 0)) {
    case WAIT_OBJECT_0:
      impl_->ended = true;
      return true;
    case WAIT_TIMEOUT:
      return false;
    default:
      return std::unexpected(os_error_text(static_cast<int>(GetLastError())));
  }
}

namespace {

std::wstring command_line(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::wstring line = windows::quote_argument(program.wstring());
  for (const auto& a : args) line += L" " + windows::quote_argument(windows::to_wide(a));
  return line;
}

struct Handle {
  HANDLE h = nullptr;
  ~Handle() { reset(); }
  void reset() {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = nullptr;
  }
};

std::string last_error_text() { return os_error_text(static_cast<int>(GetLastError())); }

// Starts the program with exactly these standard handles (nullptr: none) and no other handle: the handles
// are listed for inheritance, so whatever else of the launcher is inheritable at that moment stays behind.
// The handles must be inheritable. No handle at all: nothing is inherited.
std::expected<PROCESS_INFORMATION, std::string> create_process(const std::filesystem::path& program,
                                                               const std::vector<std::string>& args,
                                                               HANDLE in, HANDLE out, HANDLE err) {
  std::wstring line = command_line(program, args);
  std::vector<HANDLE> inherited;
  for (HANDLE h : {in, out, err})
    if (h && std::find(inherited.begin(), inherited.end(), h) == inherited.end()) inherited.push_back(h);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup.StartupInfo;
  std::vector<unsigned char> attributes;
  DWORD flags = 0;
  if (!inherited.empty()) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    attributes.resize(size);
    auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return std::unexpected(last_error_text());
    startup.lpAttributeList = list;
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                   inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
      std::string error = last_error_text();
      DeleteProcThreadAttributeList(list);
      return std::unexpected(error);
    }
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = in;
    startup.StartupInfo.hStdOutput = out;
    startup.StartupInfo.hStdError = err;
    flags = EXTENDED_STARTUPINFO_PRESENT;  // only says that the list above is there
  }
  PROCESS_INFORMATION info{};
  BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, !inherited.empty(), flags, nullptr,
                                nullptr, &startup.StartupInfo, &info);
  std::string error = started ? std::string() : last_error_text();
  if (startup.lpAttributeList) DeleteProcThreadAttributeList(startup.lpAttributeList);
  if (!started) return std::unexpected(error);
  return info;
}

// The launcher's standard handles, made inheritable for one start: each handle itself where it already is,
// else one duplicate per distinct handle, closed with the scope. A missing or unusable one is nullptr.
struct StandardHandles {
  HANDLE in = nullptr, out = nullptr, err = nullptr;
  std::vector<std::pair<HANDLE, HANDLE>> duplicates;  // the launcher's handle, its inheritable duplicate

  StandardHandles() {
    in = take(STD_INPUT_HANDLE);
    out = take(STD_OUTPUT_HANDLE);
    err = take(STD_ERROR_HANDLE);
  }
  ~StandardHandles() {
    for (auto& [own, duplicate] : duplicates) CloseHandle(duplicate);
  }
  StandardHandles(const StandardHandles&) = delete;
  StandardHandles& operator=(const StandardHandles&) = delete;

  HANDLE take(DWORD which) {
    HANDLE own = GetStdHandle(which);
    DWORD info = 0;
    // A windowed program normally has none.
    if (!own || own == INVALID_HANDLE_VALUE || !GetHandleInformation(own, &info)) return nullptr;
    if (info & HANDLE_FLAG_INHERIT) return own;
    for (auto& [known, duplicate] : duplicates)
      if (known == own) return duplicate;
    HANDLE duplicate = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &duplicate, 0, TRUE, DUPLICATE_SAME_ACCESS))
      return nullptr;
    duplicates.emplace_back(own, duplicate);
    return duplicate;
  }
};

// Reads a pipe to its end, which is the writers' close (a zero-byte read is only a zero-byte write). Gives 0
// or the error that ended the reading early; the read end closes either way, so the child is never left
// blocked on a full pipe.
DWORD read_all(Handle& pipe, std::string& out) {
  char buffer[65536];
  DWORD n = 0, error = 0;
  while (ReadFile(pipe.h, buffer, sizeof buffer, &n, nullptr)) out.append(buffer, n);
  if (DWORD e = GetLastError(); e != ERROR_BROKEN_PIPE) error = e;
  pipe.reset();
  return error;
}

}  // namespace

std::expected<Process, std::string> start(const std::filesystem::path& program, const std::vector<std::string>& args) {
  StandardHandles standard;
  auto info = create_process(program, args, standard.in, standard.out, standard.err);
  if (!info) return std::unexpected(info.error());
  auto impl = std::make_unique<Process::Impl>();
  impl->process = info->hProcess;
  impl->thread = info->hThread;
  impl->id = info->dwProcessId;
  return Process(std::move(impl));
}

std::expected<Finished, std::string> run_to_end(const std::filesystem::path& program,
                                                const std::vector<std::string>& args) {
  // Created non-inheritable; the child's three ends become inheritable only for its start, and are closed
  // here right after it.
  Handle out_read, out_write, err_read, err_write, null_in;
  if (!CreatePipe(&out_read.h, &out_write.h, nullptr, 0) || !CreatePipe(&err_read.h, &err_write.h, nullptr, 0))
    return std::unexpected(last_error_text());
  null_in.h = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (null_in.h == INVALID_HANDLE_VALUE) return std::unexpected(last_error_text());
  for (HANDLE h : {null_in.h, out_write.h, err_write.h})
    if (!SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) return std::unexpected(last_error_text());

  auto info = create_process(program, args, null_in.h, out_write.h, err_write.h);
  out_write.reset();
  err_write.reset();
  null_in.reset();
  if (!info) return std::unexpected(info.error());
  Handle process{info->hProcess}, thread{info->hThread};

  Finished finished;
  DWORD err_error = 0;
  std::thread err_reader([&] { err_error = read_all(err_read, finished.err); });
  DWORD out_error = read_all(out_read, finished.out);
  err_reader.join();
  if (WaitForSingleObject(process.h, INFINITE) != WAIT_OBJECT_0) return std::unexpected(last_error_text());
  if (DWORD read_error = out_error ? out_error : err_error)
    return std::unexpected(os_error_text(static_cast<int>(read_error)));
  DWORD code = 0;
  if (!GetExitCodeProcess(process.h, &code)) return std::unexpected(last_error_text());
  finished.raw_status = static_cast<int>(code);
  return finished;
}

std::string Finished::status_text() const { return "exit code: " + std::to_string(static_cast<unsigned>(raw_status)); }

bool Finished::success() const { return raw_status == 0; }

}  // namespace skarvelion_launcher::platform
