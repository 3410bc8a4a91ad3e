// The stand-in package tools on Windows, one program copied under both names; it does what the scripts in
// tests/patch/tools do. As "decompress.exe": "-out=DIR" "-path=DIR" BACKUP leaves a copy of BACKUP in DIR
// under the backup's own name (with "decompress.cue" beside it, nothing, and it fails). As "PatchUPK.exe":
// SCRIPT DIR writes the script's content after its first line to DIR under the name on that line, keeping a
// copy of each script in "scripts.log" (with "patch.cue" beside it, it changes nothing and fails). Both log
// their calls in "calls.log".
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

static std::string utf8(const std::wstring& w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string s(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, s.data(), n, nullptr, nullptr);
  return s;
}

static void append(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary | std::ios::app) << text;
}

int main() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const fs::path here = fs::path(self).parent_path();
  const std::wstring name = fs::path(self).filename().wstring();
  std::string line = utf8(name);
  for (int i = 1; i < argc; ++i) line += " [" + utf8(argv[i]) + "]";
  append(here / L"calls.log", line + "\n");

  if (name == L"decompress.exe") {
    if (fs::exists(here / L"decompress.cue") || argc < 4) {
      std::fputs("cannot decompress\n", stderr);
      return 3;
    }
    const fs::path out = std::wstring(argv[1]).substr(5);  // after "-out="
    const fs::path backup = argv[3];
    if (!CopyFileW(backup.c_str(), (out / backup.filename()).c_str(), FALSE)) return 1;
    std::printf("restored %s\n", utf8(backup.filename().wstring()).c_str());
    std::fputs("note\n", stderr);
    return 0;
  }
  if (argc < 3) return 1;
  std::ifstream in(fs::path(argv[1]), std::ios::binary);
  if (!in) return 1;
  const std::string script{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  append(here / L"scripts.log", script);
  if (fs::exists(here / L"patch.cue")) {
    std::fputs("patch refused\n", stderr);
    return 1;
  }
  const auto end = script.find('\n');
  const std::string package = script.substr(0, end);
  const std::string content = end == std::string::npos ? "" : script.substr(end + 1);
  std::ofstream(fs::path(argv[2]) / fs::path(std::u8string(package.begin(), package.end())), std::ios::binary) << content;
  return 0;
}
