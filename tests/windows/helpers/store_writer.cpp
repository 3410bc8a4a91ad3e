// A writer process for the store's interrupted-save test on Windows: writes the test's maps to the file
// named by its argument, one after the other, until it is killed.
#include <windows.h>
#include <shellapi.h>

#include "store/store_file.h"
#include "torn_maps.h"

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc < 2) return 2;
  const std::filesystem::path target(argv[1]);
  for (int i = 1;; ++i) (void)shell::store::write_store_file(target, store_testing::map_for(i));
}
