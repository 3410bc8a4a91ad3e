// The Windows process layer, run for real under Wine: argument quoting, the non-blocking end test, the run to
// the end with both outputs, and the "(os error N)" texts.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/process.h"

namespace platform = skarvelion_launcher::platform;

namespace {

std::filesystem::path child() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return std::filesystem::path(self).parent_path() / L"win_child.exe";
}

TEST(WindowsProcess, ArgumentsRoundTripThroughTheWindowsQuotingRules) {
  std::vector<std::string> args = {"echo", "plain", "with space", "quote\"inside", "trail\\", "C:\\Program Files\\x\\",
                                   "a\\\\b\\\"c", "", "tab\there", "--flag=\"v a l\"", "ünï😀"};
  auto done = platform::run_to_end(child(), args);
  ASSERT_TRUE(done) << done.error();
  std::string expected;
  for (const auto& a : args) expected += "[" + a + "]\r\n";
  // The child's C runtime writes text mode: "\n" becomes "\r\n".
  EXPECT_EQ(done->out, expected);
  EXPECT_TRUE(done->success());
}

TEST(WindowsProcess, RunToEndCollectsBothOutputsAndTheExitCode) {
  auto io = platform::run_to_end(child(), {"io"});
  ASSERT_TRUE(io) << io.error();
  EXPECT_EQ(io->err.size(), 200000u);
  EXPECT_NE(io->out.find("done"), std::string::npos);
  auto code = platform::run_to_end(child(), {"exit", "7"});
  ASSERT_TRUE(code);
  EXPECT_EQ(code->raw_status, 7);
  EXPECT_FALSE(code->success());
  EXPECT_EQ(code->status_text(), "exit code: 7");
}

TEST(WindowsProcess, EndTestNeverBlocksAndReleaseLeavesTheProcessRunning) {
  auto p = platform::start(child(), {"sleep", "1500"});
  ASSERT_TRUE(p) << p.error();
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(p->has_exited(), false);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));
  DWORD pid = static_cast<DWORD>(p->id());
  { auto released = std::move(*p); }
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(WaitForSingleObject(h, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(WaitForSingleObject(h, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(h);

  auto quick = platform::start(child(), {"exit", "0"});
  ASSERT_TRUE(quick);
  for (int i = 0; i < 100 && quick->has_exited() == false; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(quick->has_exited(), true);
  EXPECT_EQ(quick->has_exited(), true);
}

TEST(WindowsProcess, MissingProgramGivesTheSystemTextWithItsNumber) {
  auto p = platform::start(child().parent_path() / L"no-such-program.exe", {});
  ASSERT_FALSE(p);
  // Wine words its messages its own way; the form and the number are what bind.
  EXPECT_TRUE(p.error().ends_with(" (os error 2)")) << p.error();
  EXPECT_GT(p.error().size(), std::string(" (os error 2)").size());
  auto r = platform::run_to_end(child().parent_path() / L"no-such-program.exe", {});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().ends_with(" (os error 2)")) << r.error();
}

}  // namespace
