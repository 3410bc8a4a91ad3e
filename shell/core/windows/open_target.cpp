// The default handler on Windows: the shell's "open" verb for the target (a web address, mail or
// telephone link), never a command line.
#include <windows.h>
#include <shellapi.h>

#include "../open_target.h"
#include "shell/windows_text.h"

namespace shell::detail {

std::expected<void, std::string> open_with_default_handler(const std::string& target) {
  std::wstring wide = windows::to_wide(target);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = wide.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) return std::unexpected("failed to open " + target + ": " + windows::os_error_text(GetLastError()));
  return {};
}

}  // namespace shell::detail
