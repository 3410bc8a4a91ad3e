// The Windows file layer's folder removal: a file that another handle holds for a moment (a virus
// scanner looking at a new download) cannot be deleted yet, and its folder must still go once that
// handle closes.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <thread>

#include "platform/files.h"
#include "stand_in.h"

namespace {

namespace fs = std::filesystem;

TEST(WindowsFiles, AFolderGoesOnceAFileStillOpenInItIsClosed) {
  fs::path dir = skarvelion_launcher::testing::make_temp_dir();
  fs::create_directories(dir / "inner");
  HANDLE held = CreateFileW((dir / "inner" / "patch.zip").c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::thread closer([held] {
    Sleep(300);
    CloseHandle(held);
  });
  skarvelion_launcher::platform::remove_tree(dir);
  closer.join();
  EXPECT_FALSE(fs::exists(dir));
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

}  // namespace
