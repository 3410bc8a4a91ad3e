// Game client control with a real stand-in game: argument splitting, the slot rules, start errors, the
// status check and the status loop as the page sees it through the shell's events.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

#include "game.h"
#include "harness.h"
#include "main.h"
#include "os_error.h"
#include "stand_in.h"

namespace {

using namespace skarvelion_launcher;
using namespace std::chrono_literals;
using skarvelion_launcher::testing::eventually;
using skarvelion_launcher::testing::StandInGame;
using Clock = std::chrono::steady_clock;
using Strings = std::vector<std::string>;
using skarvelion_launcher::testing::IsOsError;
using skarvelion_launcher::testing::OsError;

// Whether the process with that id still runs (and, on Linux, has not been reaped).
bool process_alive(int pid) {
#ifdef _WIN32
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!process) return false;
  bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
#else
  return ::kill(pid, 0) == 0;
#endif
}

TEST(SplitWhiteSpace, EveryWhiteSpaceCharacterSeparates) {
  struct Case {
    std::string text;
    Strings pieces;
  } cases[] = {
      {"", {}},
      {" \t\n\v\f\r ", {}},
      {"  -a  -b ", {"-a", "-b"}},
      {"a\u00a0b\u3000c", {"a", "b", "c"}},
      {"a\u0085b\u1680c\u2000d\u200ae\u2028f\u2029g\u202fh\u205fi", {"a", "b", "c", "d", "e", "f", "g", "h", "i"}},
      // Not White_Space: information separators, zero-width space, byte-order mark; no quoting either.
      {"a\x1c" "b\u200bc\ufeffd", {"a\x1c" "b\u200bc\ufeffd"}},
      {"\"two words\"", {"\"two", "words\""}},
      {"-login=ünï -ini:Vorlan", {"-login=ünï", "-ini:Vorlan"}},
  };
  for (const auto& c : cases) EXPECT_EQ(game::split_white_space(c.text), c.pieces) << c.text;
}

#ifndef _WIN32  // the Windows rule: tests/windows/game_command_line_test.cpp
TEST(JoinInstallPath, SeparatorOnlyWhereTheFolderLacksOne) {
  EXPECT_EQ(game::join_install_path("", game::kGameExecutable).string(), "Binaries/Win32/VorlanGame-Win32-Shipping.exe");
  EXPECT_EQ(game::join_install_path("/games/vorlan", "x.txt").string(), "/games/vorlan/x.txt");
  EXPECT_EQ(game::join_install_path("/games/vorlan/", "x.txt").string(), "/games/vorlan/x.txt");
}
#endif

TEST(LaunchGame, StartsTheExecutableWithExactlyThePieces) {
  struct Case {
    std::string args;
    Strings argv;
  } cases[] = {
      {"  -nostartupmovies   -ini:A=B ", {"-nostartupmovies", "-ini:A=B"}},
      {"", {}},
      {" \t ", {}},
      {"-login=a@b.c\u00a0-password=p\u3000x", {"-login=a@b.c", "-password=p", "x"}},
  };
  for (const auto& c : cases) {
    StandInGame game;
    game::GameProcessState state;
    auto launched = game::launch_game(state, game.root.string(), c.args);
    ASSERT_TRUE(launched) << launched.error();
    EXPECT_EQ(game.recorded_args(), c.argv) << c.args;
  }
}

TEST(LaunchGame, StartErrorsAreTheSystemsTextAndLeaveTheSlotEmpty) {
  StandInGame present;
  skarvelion_launcher::testing::TempDir empty;
  // On Windows every one of them is a path whose folders cannot be found.
  constexpr OsError kMissing{2, "No such file or directory", 3};
  constexpr OsError kNotAFolder{20, "Not a directory", 3};
  struct Case {
    std::string install_dir;
    OsError error;
  } cases[] = {
      {(empty.path / "missing").string(), kMissing},
      {empty.path.string(), kMissing},
      {"", kMissing},  // relative to the working folder
      {(present.bin / "VorlanGame-Win32-Shipping.exe").string(), kNotAFolder},
  };
  for (const auto& c : cases) {
    game::GameProcessState state;
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto launched = game::launch_game(state, c.install_dir, "-a");
      ASSERT_FALSE(launched);
      EXPECT_THAT(launched.error(), IsOsError(c.error)) << c.install_dir;
    }
    EXPECT_FALSE(game::is_game_running(state));
  }
}

TEST(GameProcessState, AFaultWhileHeldPoisonsTheLock) {
  game::GameProcessState state;
  EXPECT_THROW(
      {
        auto guard = state.lock();
        throw std::runtime_error("step broke off");
      },
      std::runtime_error);
  EXPECT_THROW(state.lock(), shell::Fault);
  EXPECT_THROW(game::is_game_running(state), shell::Fault);
  EXPECT_THROW(game::launch_game(state, "", ""), shell::Fault);
}

TEST(GameProcessState, ReleasingARecordLeavesTheGameRunning) {
  StandInGame game;
  game.keep_running(true);
  int pid;
  {
    game::GameProcessState state;
    ASSERT_TRUE(game::launch_game(state, game.root.string(), ""));
    ASSERT_TRUE(game.recorded_args());
    pid = state.lock().slot()->id();
  }
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(process_alive(pid)) << "the released game was stopped";
  game.keep_running(false);
  EXPECT_TRUE(eventually([&] { return !process_alive(pid); })) << "the ended game was not reaped";
}

// The slot rules: refused while held, also after the exit, until a status check released the record.
TEST(GameStatus, SlotIsHeldUntilACheckSeesTheExit) {
  StandInGame game;
  shell::testing::Harness h;
  shell::Builder builder;
  builder.manage<game::GameProcessState>();
  h.drive(std::move(builder), [&](shell::testing::Harness& h, shell::AppHandle& app) {
    auto& state = app.state<game::GameProcessState>();
    game.keep_running(true);
    ASSERT_TRUE(game::launch_game(state, game.root.string(), "first"));
    ASSERT_EQ(game.recorded_args(), Strings{"first"});
    EXPECT_EQ(game::launch_game(state, game.root.string(), "second"), std::unexpected(std::string("Game is already running")));
    EXPECT_TRUE(game::is_game_running(state));
    game::update_game_status(app);

    game.keep_running(false);
    EXPECT_TRUE(eventually([&] { return !game::is_game_running(state); }));
    EXPECT_FALSE(game::is_game_running(state));
    EXPECT_EQ(game::launch_game(state, game.root.string(), "third"), std::unexpected(std::string("Game is already running")));
    EXPECT_FALSE(game.recorded_args(300ms)) << "a second game was started";

    game::update_game_status(app);  // releases the exited game
    game::update_game_status(app);
    ASSERT_TRUE(game::launch_game(state, game.root.string(), "fourth"));
    EXPECT_EQ(game.recorded_args(), Strings{"fourth"});

    ASSERT_TRUE(h.wait_for_events("game_status", 3, 10s));
    Strings payloads;
    for (const auto& e : h.events("game_status")) payloads.push_back(e.payload.dump());
    EXPECT_EQ(payloads, (Strings{"true", "false", "false"}));
  });
}

double seconds_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// The loop as the setup hook starts it, watched through the events that reach the page.
TEST(GameStatus, LoopReportsOnceASecondFromStartThroughTheGamesRun) {
  StandInGame game;
  shell::testing::Harness h;
  shell::Builder builder;
  builder.manage<game::GameProcessState>();
  builder.manage<HardwareIdState>();
  builder.invoke_handler(dispatch_command);
  h.drive(
      std::move(builder),
      [&](shell::testing::Harness& h, shell::AppHandle& app) {
        // No game: false once a second, the first a second after the start. The events are stamped when
        // the loop sent them, so a second between checks is a floor that no load lowers; the ceilings are
        // the one judge of "not slower" that there is, and leave a loaded machine a second and a half.
        ASSERT_TRUE(h.wait_for_events("game_status", 3, 15s));
        auto idle = h.events("game_status");
        EXPECT_GE(seconds_between(h.started, idle[0].at), 0.99);
        EXPECT_LE(seconds_between(h.started, idle[0].at), 2.5);
        for (std::size_t i = 1; i < idle.size(); ++i) {
          EXPECT_GE(seconds_between(idle[i - 1].at, idle[i].at), 0.99);
          EXPECT_LE(seconds_between(idle[i - 1].at, idle[i].at), 2.5);
        }
        for (const auto& e : idle) EXPECT_EQ(e.payload, false);

        // Running: true at every check.
        game.keep_running(true);
        auto launch = h.invoke("launch_game", R"({"installDir":)" + shell::Json(game.root.string()).dump() +
                                                  R"(,"args":"-x"})");
        ASSERT_TRUE(launch.arrived && launch.ok) << launch.value;
        EXPECT_EQ(launch.value, nullptr);
        ASSERT_TRUE(game.recorded_args());
        auto before = h.events("game_status").size();
        ASSERT_TRUE(h.wait_for_events("game_status", before + 2, 10s));
        for (std::size_t i = before; i < before + 2; ++i) EXPECT_EQ(h.events("game_status")[i].payload, true);

        // Ended: the next check reports false, and so does every later one. Judged against the moment the
        // game was seen gone: only a check that began before it may still say true, and then only once.
        int pid = app.state<game::GameProcessState>().lock().slot()->id();
        game.keep_running(false);
        ASSERT_TRUE(eventually([&] { return !process_alive(pid); }, 60s));
        auto gone = Clock::now();
        auto before_gone = h.events("game_status").size();
        ASSERT_TRUE(h.wait_for_events("game_status", before_gone + 3, 15s));
        Strings after;
        for (const auto& e : h.events("game_status"))
          if (e.at >= gone) after.push_back(e.payload.dump());
        ASSERT_GE(after.size(), 2u);
        if (after[0] == "true") after.erase(after.begin());
        EXPECT_EQ(after, Strings(after.size(), "false"));
        EXPECT_EQ(h.invoke("is_game_running").value, false);
      },
      setup_app);
}

}  // namespace
