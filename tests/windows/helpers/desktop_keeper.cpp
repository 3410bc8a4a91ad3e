// desktop_keeper: holds Wine's desktop for a test run. Asking for the desktop window brings Wine's desktop
// process up with this program's standard handles (the test script gives it none), and a process that
// uses the desktop keeps it up until the run ends them both.
#include <windows.h>

int main() {
  if (!GetDesktopWindow()) return 1;
  Sleep(INFINITE);
}
