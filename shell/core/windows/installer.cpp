// Starting msiexec for a verified update package.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include "installer.h"

#include "shell/windows_text.h"

#include <windows.h>

namespace shell::detail {
namespace {

std::filesystem::path system_folder() {
  wchar_t buffer[MAX_PATH];
  // GetSystemDirectoryW returns 0 on failure, or a length of MAX_PATH or more when the buffer is
  // too small; either case uses the fixed System32 path.
  UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
  return n && n < MAX_PATH ? std::filesystem::path(buffer) : std::filesystem::path(L"C:\\Windows\\System32");
}

}  // namespace

std::vector<std::wstring> passive_install_command(const std::filesystem::path& package) {
  return {(system_folder() / L"msiexec.exe").wstring(), L"/i", package.wstring(), L"/passive"};
}

std::expected<void, std::string> start_passive_install(const std::filesystem::path& package) {
  auto command = passive_install_command(package);
  std::wstring line;
  // Each part goes through quote_argument and is joined with single spaces.
  for (const auto& part : command) line += (line.empty() ? L"" : L" ") + windows::quote_argument(part);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // The first argument names the program, so no search path is used; CreateProcessW may write into
  // the command line, which is why it gets line's mutable buffer.
  if (!CreateProcessW(command[0].c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
    return std::unexpected("the installer could not be started (os error " + std::to_string(GetLastError()) + ")");
  // Both handles are closed at once, so the installer keeps running unwatched.
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return {};
}

}  // namespace shell::detail
