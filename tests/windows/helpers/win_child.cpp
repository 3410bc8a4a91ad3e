// A child program for the Windows process tests: prints the arguments it received one per line as
// "[arg]", then follows its first argument: "sleep MS [EVENT]" (sets the named event first, when given),
// "wait RELEASE [EVENT]" (sets EVENT, when given, then runs until the named event RELEASE is set, or a
// minute has passed), "exit N", "io" (writes to both outputs), "empty-write" (a zero-byte write to standard
// output, then a line).
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

static std::string utf8(const wchar_t* w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  for (int i = 1; i < argc; ++i) std::printf("[%s]\n", utf8(argv[i]).c_str());
  std::fflush(stdout);
  std::wstring mode = argc > 1 ? argv[1] : L"";
  if ((mode == L"sleep" || mode == L"wait") && argc > 3) {
    HANDLE started = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[3]);
    if (started) SetEvent(started);
  }
  if (mode == L"wait" && argc > 2) {
    HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, argv[2]);
    if (!release) return 100;
    WaitForSingleObject(release, 60000);
  }
  if (mode == L"sleep" && argc > 2) Sleep(static_cast<DWORD>(_wtoi(argv[2])));
  if (mode == L"exit" && argc > 2) return _wtoi(argv[2]);
  if (mode == L"io") {
    std::string big(200000, 'e');
    std::fprintf(stderr, "%s", big.c_str());
    std::printf("done\n");
  }
  if (mode == L"empty-write") {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "", 0, &written, nullptr);
    std::printf("after\n");
  }
  return 0;
}
