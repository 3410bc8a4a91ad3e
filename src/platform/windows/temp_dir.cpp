// The temporary folder on Windows: what GetTempPathW gives (TMP, TEMP, USERPROFILE or the Windows folder).
#include <windows.h>

#include "platform/temp_dir.h"

namespace skarvelion_launcher::platform {

std::filesystem::path system_temp_dir() {
  wchar_t buffer[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  if (n == 0 || n > MAX_PATH) return std::filesystem::path(L"C:\\Windows\\Temp");
  return std::filesystem::path(std::wstring(buffer, n));
}

}  // namespace skarvelion_launcher::platform
