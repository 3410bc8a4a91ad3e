// The Windows process layer, run for real under Wine: argument quoting, the non-blocking end test, the run to
// the end with both outputs, which handles a child gets, and the "(os error N)" texts.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <future>
#include <string>
#include <thread>
#include <vector>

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

// Windows hands a zero-byte write on a pipe to the reader as a zero-byte read, which is not the pipe's end
// (Wine passes no such read on, so there this only guards the output).
TEST(WindowsProcess, RunToEndReadsOnPastAZeroByteWrite) {
  auto done = platform::run_to_end(child(), {"empty-write"});
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->out, "[empty-write]\r\nafter\r\n");
}

// An anonymous pipe whose ends close with the scope.
struct Pipe {
  HANDLE read = nullptr, write = nullptr;
  explicit Pipe(bool inheritable_write) {
    EXPECT_TRUE(CreatePipe(&read, &write, nullptr, 0));
    SetHandleInformation(write, HANDLE_FLAG_INHERIT, inheritable_write ? HANDLE_FLAG_INHERIT : 0);
  }
  ~Pipe() {
    close_write();
    CloseHandle(read);
  }
  void close_write() {
    if (write) CloseHandle(write);
    write = nullptr;
  }
  // Everything written until the last write end closes, or nullopt when that does not happen in time.
  std::optional<std::string> drain(std::chrono::milliseconds limit) {
    std::string data;
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      DWORD available = 0;
      if (!PeekNamedPipe(read, nullptr, 0, nullptr, &available, nullptr))
        return GetLastError() == ERROR_BROKEN_PIPE ? std::optional(data) : std::nullopt;
      if (available == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      std::string chunk(available, '\0');
      DWORD n = 0;
      if (!ReadFile(read, chunk.data(), available, &n, nullptr)) return std::nullopt;
      data.append(chunk, 0, n);
    }
    return std::nullopt;
  }
};

// Another part of the launcher holds an inheritable handle while a child starts: the child must not take
// it along, or whoever waits for that handle's end waits for the child.
TEST(WindowsProcess, ChildrenTakeNoOtherInheritableHandleAlong) {
  struct Case {
    const char* how;
    std::function<std::future<void>(const std::vector<std::string>&)> launch;
  } cases[] = {
      {"start",
       [](const std::vector<std::string>& args) {
         auto p = platform::start(child(), args);
         EXPECT_TRUE(p) << p.error();
         return std::async(std::launch::deferred, [] {});
       }},
      {"run_to_end",
       [](const std::vector<std::string>& args) {
         return std::async(std::launch::async, [args] { EXPECT_TRUE(platform::run_to_end(child(), args)); });
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    std::string name = std::string("skarvelion-child-started-") + c.how;
    HANDLE started = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
    Pipe other(true);
    auto running = c.launch({"sleep", "3000", name});
    ASSERT_EQ(WaitForSingleObject(started, 20000), static_cast<DWORD>(WAIT_OBJECT_0));
    other.close_write();
    EXPECT_TRUE(other.drain(std::chrono::milliseconds(1000)).has_value()) << "the child holds the write end";
    running.wait();
    CloseHandle(started);
  }
}

// The game gets the launcher's standard handles, inheritable or not, and no copy of them stays behind.
TEST(WindowsProcess, StartPassesTheLaunchersStandardHandles) {
  for (bool inheritable : {true, false}) {
    SCOPED_TRACE(inheritable ? "inheritable" : "not inheritable");
    Pipe out(inheritable);
    HANDLE saved_out = GetStdHandle(STD_OUTPUT_HANDLE), saved_err = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, out.write);
    SetStdHandle(STD_ERROR_HANDLE, out.write);
    auto p = platform::start(child(), {"exit", "0"});
    SetStdHandle(STD_OUTPUT_HANDLE, saved_out);
    SetStdHandle(STD_ERROR_HANDLE, saved_err);
    ASSERT_TRUE(p) << p.error();
    out.close_write();
    EXPECT_EQ(out.drain(std::chrono::milliseconds(10000)), "[exit]\r\n[0]\r\n");
  }
}

// A windowed launcher has no standard handles at all: the game still starts.
TEST(WindowsProcess, StartWorksWithoutStandardHandles) {
  for (HANDLE none : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
    DWORD ids[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    HANDLE saved[3];
    for (int i = 0; i < 3; ++i) {
      saved[i] = GetStdHandle(ids[i]);
      SetStdHandle(ids[i], none);
    }
    auto p = platform::start(child(), {"exit", "3"});
    for (int i = 0; i < 3; ++i) SetStdHandle(ids[i], saved[i]);
    ASSERT_TRUE(p) << p.error();
    for (int i = 0; i < 100 && p->has_exited() == false; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(p->has_exited(), true);
  }
}

// A tool run beside the start of a long-running program (the game, another tool) must end with the tool, not
// with that program, as it did when the program inherited the tool's output pipes.
TEST(WindowsProcess, ToolRunsBesideOtherStartsEndWithTheTool) {
  using namespace std::chrono;
  const auto neighbour_runs = milliseconds(5000);
  const std::vector<std::string> neighbour = {"sleep", std::to_string(neighbour_runs.count())};
  std::atomic<bool> stop = false;
  std::thread neighbours([&] {
    std::vector<std::future<void>> tools;
    for (int i = 0; i < 12 && !stop; ++i) {
      if (i % 2)
        tools.push_back(std::async(std::launch::async, [&] { EXPECT_TRUE(platform::run_to_end(child(), neighbour)); }));
      else
        EXPECT_TRUE(platform::start(child(), neighbour));
      std::this_thread::sleep_for(milliseconds(40));
    }
  });
  auto longest = steady_clock::duration::zero();
  for (auto until = steady_clock::now() + milliseconds(1500); steady_clock::now() < until;) {
    auto t0 = steady_clock::now();
    auto done = platform::run_to_end(child(), {"exit", "0"});
    EXPECT_TRUE(done) << done.error();
    longest = std::max(longest, steady_clock::now() - t0);
  }
  stop = true;
  neighbours.join();
  RecordProperty("longest_run_ms", static_cast<int>(duration_cast<milliseconds>(longest).count()));
  // Under a loaded Wine a lone run can take a second; one that waited for a neighbour takes its whole run.
  EXPECT_LT(longest, neighbour_runs - milliseconds(1000))
      << duration_cast<milliseconds>(longest).count() << " ms for the longest run";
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
