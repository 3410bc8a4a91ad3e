// Stand-in for the game client on Windows: records its arguments beside itself (each ended by a NUL byte,
// as UTF-8), then keeps running for as long as a file "keep-running" lies beside it.
#include <windows.h>
#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <string>

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::filesystem::path here = std::filesystem::path(self).parent_path();
  {
    std::ofstream out(here / L"argv.part", std::ios::binary);
    for (int i = 1; i < argc; ++i) {
      int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
      std::string arg(n > 0 ? n - 1 : 0, '\0');
      if (n > 1) WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, arg.data(), n, nullptr, nullptr);
      out << arg << '\0';
    }
  }
  MoveFileExW((here / L"argv.part").c_str(), (here / L"argv").c_str(), MOVEFILE_REPLACE_EXISTING);
  while (GetFileAttributesW((here / L"keep-running").c_str()) != INVALID_FILE_ATTRIBUTES) Sleep(50);
}
