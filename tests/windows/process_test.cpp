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

// A named event that lets the child's "wait" mode end: until it is set, such a child surely runs, however
// slowly the test looks. Set at the latest when it goes.
int releases_made = 0;
struct Release {
  std::string name = "skarvelion-release-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++releases_made);
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
  Release() { EXPECT_NE(event, nullptr) << name; }
  ~Release() {
    set();
    CloseHandle(event);
  }
  Release(const Release&) = delete;
  Release& operator=(const Release&) = delete;
  void set() { SetEvent(event); }
};

// Waits for the started process's end; false when it has not ended within a minute (a fault, not a pace).
bool ended(const platform::Process& p) {
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(p.id()));
  if (!h) return false;
  bool done = WaitForSingleObject(h, 60000) == WAIT_OBJECT_0;
  CloseHandle(h);
  return done;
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
  Release release;
  auto p = platform::start(child(), {"wait", release.name});
  ASSERT_TRUE(p) << p.error();
  // The child cannot end before its release: any answer "false" is one that did not wait for the end.
  EXPECT_EQ(p->has_exited(), false);
  DWORD pid = static_cast<DWORD>(p->id());
  { auto released = std::move(*p); }
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(WaitForSingleObject(h, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  release.set();
  EXPECT_EQ(WaitForSingleObject(h, 60000), static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(h);

  auto quick = platform::start(child(), {"exit", "0"});
  ASSERT_TRUE(quick) << quick.error();
  ASSERT_TRUE(ended(*quick));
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
    std::future<void> running;
    {
      Release release;  // the child runs until this scope ends, so the pipe's end can only be our close
      running = c.launch({"wait", release.name, name});
      ASSERT_EQ(WaitForSingleObject(started, 60000), static_cast<DWORD>(WAIT_OBJECT_0));
      other.close_write();
      EXPECT_TRUE(other.drain(std::chrono::milliseconds(5000)).has_value()) << "the child holds the write end";
    }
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
    ASSERT_TRUE(ended(*p));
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
    ASSERT_TRUE(ended(*p));
    EXPECT_EQ(p->has_exited(), true);
  }
}

// A tool run beside the start of a long-running program (the game, another tool) must end with the tool, not
// with that program, as it did when the program inherited the tool's output pipes. The neighbours run until
// released, so a tool run that waited for one would end only after that neighbour: judged by that order.
TEST(WindowsProcess, ToolRunsBesideOtherStartsEndWithTheTool) {
  std::vector<platform::Process> started;
  std::vector<std::future<void>> tools;  // neighbours that are tools themselves
  Release release;                       // goes before the futures, which wait for their runs
  const std::vector<std::string> neighbour = {"wait", release.name};
  std::atomic<bool> all_started = false;
  std::thread neighbours([&] {
    for (int i = 0; i < 12; ++i) {
      if (i % 2) {
        tools.push_back(std::async(std::launch::async, [&] {
          auto done = platform::run_to_end(child(), neighbour);
          EXPECT_TRUE(done) << done.error();
        }));
      } else if (auto p = platform::start(child(), neighbour)) {
        started.push_back(std::move(*p));
      } else {
        ADD_FAILURE() << p.error();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    all_started = true;
  });
  for (int runs = 0; runs < 10 || !all_started; ++runs) {
    auto done = platform::run_to_end(child(), {"exit", "0"});
    EXPECT_TRUE(done) << done.error();
  }
  neighbours.join();
  for (auto& p : started) EXPECT_EQ(p.has_exited(), false) << "a tool run waited for a started neighbour";
  for (auto& t : tools)
    EXPECT_EQ(t.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "a tool run waited for a neighbour";
  release.set();
  for (auto& t : tools) t.wait();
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
