// The process layer with real programs: start errors, the non-blocking end test, and runs to the end.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "eventually.h"
#include "platform/process.h"

namespace {

using namespace skarvelion_launcher::platform;
using skarvelion_launcher::testing::eventually;
using namespace std::chrono_literals;

TEST(Process, StartErrorsCarryTheSystemText) {
  auto missing = start("/nonexistent-folder/game.exe", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

  auto not_executable = start(SKARVELION_SOURCE_DIR "/tests/game/CMakeLists.txt", {});
  ASSERT_FALSE(not_executable);
  EXPECT_EQ(not_executable.error(), "Permission denied (os error 13)");

  auto run_missing = run_to_end("/nonexistent-folder/tool", {"x"});
  ASSERT_FALSE(run_missing);
  EXPECT_EQ(run_missing.error(), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
}

// A shell that runs until the test creates the file named by its first argument, so that "still running"
// is known at each look, however slowly the test gets there.
const char* const kUntilFile = "while [ ! -e \"$1\" ]; do sleep 0.01; done";

std::string release_file() {
  return (std::filesystem::temp_directory_path() /
          ("process-test-release-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name()))
      .string();
}

TEST(Process, HasExitedNeverBlocksAndStaysTrue) {
  const std::string release = release_file();
  std::filesystem::remove(release);
  auto waiter = start("/bin/sh", {"-c", kUntilFile, "sh", release});
  ASSERT_TRUE(waiter) << waiter.error();
  EXPECT_EQ(waiter->has_exited(), false);
  EXPECT_EQ(waiter->has_exited(), false);
  std::ofstream(release).put('1');
  EXPECT_TRUE(eventually([&] { return waiter->has_exited() == true; }, 60s));
  EXPECT_EQ(waiter->has_exited(), true);
  std::filesystem::remove(release);
}

// A child released while it runs is reaped once it ends: no zombie stays behind.
TEST(Process, ReleasedRunningChildIsReapedWhenItEnds) {
  const std::string release = release_file();
  std::filesystem::remove(release);
  int pid;
  {
    auto child = start("/bin/sh", {"-c", kUntilFile, "sh", release});
    ASSERT_TRUE(child) << child.error();
    pid = child->id();
  }
  auto state = [pid] {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_text, comm, s;
    if (!(stat >> pid_text >> comm >> s)) return std::string("gone");
    return s;
  };
  EXPECT_NE(state(), "gone") << "released, and still running";
  std::ofstream(release).put('1');
  EXPECT_TRUE(eventually([&] { return state() == "gone"; }, 60s)) << "state " << state();
  std::filesystem::remove(release);
}

TEST(Process, RunToEndCollectsLargeOutputsOfBothStreams) {
  // 1 MiB on each stream, interleaved: far beyond a pipe's buffer.
  auto run = run_to_end("/bin/sh", {"-c", "head -c 1048576 /dev/zero | tr '\\0' o; head -c 1048576 /dev/zero | tr '\\0' e >&2; "
                                          "read line; echo \"stdin:$line\" >&2; exit 3"});
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->out.size(), 1048576u);
  EXPECT_EQ(run->out.find_first_not_of('o'), std::string::npos);
  EXPECT_EQ(run->err, std::string(1048576, 'e') + "stdin:\n");
  EXPECT_EQ(run->status_text(), "exit status: 3");
  EXPECT_FALSE(run->success());

  auto killed = run_to_end("/bin/sh", {"-c", "kill -9 $$"});
  ASSERT_TRUE(killed);
  EXPECT_EQ(killed->status_text(), "signal: 9 (SIGKILL)");
}

TEST(Process, ArgumentsArePassedUnchanged) {
  auto run = run_to_end("/bin/sh", {"-c", "for a in \"$@\"; do printf '[%s]' \"$a\"; done", "sh", "a b", "", "\"q\"", "ü"});
  ASSERT_TRUE(run);
  EXPECT_EQ(run->out, "[a b][][\"q\"][ü]");
  EXPECT_TRUE(run->success());
}

}  // namespace
