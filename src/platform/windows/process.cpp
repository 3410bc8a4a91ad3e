// Processes on Windows: CreateProcessW with the arguments quoted by the Windows rules, a zero-time wait as the
// end test, and a run to the end with both outputs read on two threads.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <thread>

#include "platform/process.h"
#include "platform/windows/text.h"

namespace skarvelion_launcher::platform {

std::string os_error_text(int code) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, static_cast<DWORD>(code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                           reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::string message = n ? windows::to_utf8(std::wstring_view(buffer, n)) : "Unknown error";
  if (buffer) LocalFree(buffer);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();
  return message + " (os error " + std::to_string(code) + ")";
}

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

// One argument, quoted so that CommandLineToArgvW and the C runtime read it back unchanged.
std::wstring quote(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == arg.size()) {
      out.append(backslashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
      out += L'"';
    } else {
      out.append(backslashes, L'\\');
      out += arg[i];
    }
  }
  return out + L"\"";
}

std::wstring command_line(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::wstring line = quote(program.wstring());
  for (const auto& a : args) line += L" " + quote(windows::to_wide(a));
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

std::string read_all(HANDLE h) {
  std::string out;
  char buffer[65536];
  DWORD n = 0;
  while (ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0) out.append(buffer, n);
  return out;
}

}  // namespace

std::expected<Process, std::string> start(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::wstring line = command_line(program, args);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT, nullptr,
                      nullptr, &startup, &info))
    return std::unexpected(os_error_text(static_cast<int>(GetLastError())));
  auto impl = std::make_unique<Process::Impl>();
  impl->process = info.hProcess;
  impl->thread = info.hThread;
  impl->id = info.dwProcessId;
  return Process(std::move(impl));
}

std::expected<Finished, std::string> run_to_end(const std::filesystem::path& program,
                                                const std::vector<std::string>& args) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  Handle out_read, out_write, err_read, err_write, null_in;
  if (!CreatePipe(&out_read.h, &out_write.h, &inherit, 0) || !CreatePipe(&err_read.h, &err_write.h, &inherit, 0))
    return std::unexpected(os_error_text(static_cast<int>(GetLastError())));
  SetHandleInformation(out_read.h, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read.h, HANDLE_FLAG_INHERIT, 0);
  null_in.h = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  if (null_in.h == INVALID_HANDLE_VALUE) return std::unexpected(os_error_text(static_cast<int>(GetLastError())));

  std::wstring line = command_line(program, args);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_in.h;
  startup.hStdOutput = out_write.h;
  startup.hStdError = err_write.h;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &info))
    return std::unexpected(os_error_text(static_cast<int>(GetLastError())));
  Handle process{info.hProcess}, thread{info.hThread};
  out_write.reset();
  err_write.reset();
  null_in.reset();

  Finished finished;
  std::thread err_reader([&] { finished.err = read_all(err_read.h); });
  finished.out = read_all(out_read.h);
  err_reader.join();
  if (WaitForSingleObject(process.h, INFINITE) != WAIT_OBJECT_0)
    return std::unexpected(os_error_text(static_cast<int>(GetLastError())));
  DWORD code = 0;
  if (!GetExitCodeProcess(process.h, &code)) return std::unexpected(os_error_text(static_cast<int>(GetLastError())));
  finished.raw_status = static_cast<int>(code);
  return finished;
}

std::string Finished::status_text() const { return "exit code: " + std::to_string(static_cast<unsigned>(raw_status)); }

bool Finished::success() const { return raw_status == 0; }

}  // namespace skarvelion_launcher::platform
