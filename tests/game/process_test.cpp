// The process layer with real programs: start errors, the non-blocking end test, and runs to the end.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/process.h"

namespace {

using namespace skarvelion_launcher::platform;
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

TEST(Process, HasExitedNeverBlocksAndStaysTrue) {
  auto sleeper = start("/bin/sh", {"-c", "sleep 0.3"});
  ASSERT_TRUE(sleeper);
  EXPECT_EQ(sleeper->has_exited(), false);
  auto until = std::chrono::steady_clock::now() + 10s;
  while (sleeper->has_exited() == false && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(sleeper->has_exited(), true);
  EXPECT_EQ(sleeper->has_exited(), true);
}

// A child released while it runs is reaped once it ends: no zombie stays behind.
TEST(Process, ReleasedRunningChildIsReapedWhenItEnds) {
  int pid;
  {
    auto child = start("/bin/sh", {"-c", "sleep 0.2"});
    ASSERT_TRUE(child);
    pid = child->id();
  }
  auto state = [pid] {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_text, comm, s;
    if (!(stat >> pid_text >> comm >> s)) return std::string("gone");
    return s;
  };
  auto until = std::chrono::steady_clock::now() + 10s;
  while (state() != "gone" && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(state(), "gone");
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
