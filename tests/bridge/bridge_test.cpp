// The command bridge through the shell's real command path: a page message in, an answer out.
#include <gtest/gtest.h>

#include "game.h"
#include "harness.h"
#include "main.h"
#include "os_error.h"
#include "stand_in.h"

namespace {

using namespace skarvelion_launcher;
using skarvelion_launcher::testing::IsOsError;
using skarvelion_launcher::testing::kPathNotFound;
using skarvelion_launcher::testing::OsError;
using shell::Json;
using shell::testing::Harness;

// Each call builds a fresh harness and builder, so no state carries over from one test to the
// next. The driver runs inside `h.drive` with the app already running.
void drive_bridge(std::function<void(Harness&)> driver) {
  Harness h;
  shell::Builder builder;
  // These are the states the commands take as their injected `state` argument.
  builder.manage<game::GameProcessState>();
  builder.manage<PatchRunState>();
  // Every page command goes through `dispatch_command`, the launcher's real dispatcher.
  builder.invoke_handler(dispatch_command);
  h.drive(std::move(builder), [&](Harness& h, shell::AppHandle&) { driver(h); });
}

// The cases show that command names are exact: case and a trailing space both count. Missing args
// behave like `{}`. An array is not read positionally. Keys are case-sensitive. `installDir` is
// checked before `args`, and `1e2` is reported as `100.0`.
TEST(CommandBridge, RejectsNamesAndArgumentsWithItsOwnTexts) {
  struct Case {
    std::string cmd;
    std::optional<std::string> args;  // raw JSON; nullopt: the message has no "args" at all
    std::string text;
  } cases[] = {
      {"Launch_game", "{}", "command Launch_game not found"},
      {"launch_game ", "{}", "command launch_game  not found"},
      {"launch", "{}", "command launch not found"},
      {"", "{}", "command  not found"},
      {"launch_game", "{}",
       "invalid args `installDir` for command `launch_game`: command launch_game missing required key installDir"},
      {"launch_game", R"({"installDir":"/nowhere"})",
       "invalid args `args` for command `launch_game`: command launch_game missing required key args"},
      {"launch_game", std::nullopt,
       "invalid args `installDir` for command `launch_game`: command launch_game missing required key installDir"},
      {"launch_game", R"(["/nowhere",""])",
       "invalid args `installDir` for command `launch_game`: command launch_game missing required key installDir"},
      {"launch_game", R"({"InstallDir":"/nowhere","args":""})",
       "invalid args `installDir` for command `launch_game`: command launch_game missing required key installDir"},
      {"launch_game", R"({"installDir":null,"args":""})",
       "invalid args `installDir` for command `launch_game`: invalid type: null, expected a string"},
      {"launch_game", R"({"installDir":null})",
       "invalid args `installDir` for command `launch_game`: invalid type: null, expected a string"},
      {"launch_game", R"({"installDir":"/nowhere","args":true})",
       "invalid args `args` for command `launch_game`: invalid type: boolean `true`, expected a string"},
      {"launch_game", R"({"installDir":"/nowhere","args":-5})",
       "invalid args `args` for command `launch_game`: invalid type: integer `-5`, expected a string"},
      {"launch_game", R"({"installDir":"/nowhere","args":18446744073709551615})",
       "invalid args `args` for command `launch_game`: invalid type: integer `18446744073709551615`, expected a string"},
      {"launch_game", R"({"installDir":"/nowhere","args":1.5})",
       "invalid args `args` for command `launch_game`: invalid type: floating point `1.5`, expected a string"},
      {"launch_game", R"({"installDir":"/nowhere","args":1e2})",
       "invalid args `args` for command `launch_game`: invalid type: floating point `100.0`, expected a string"},
      {"launch_game", R"({"installDir":"/nowhere","args":["-a"]})",
       "invalid args `args` for command `launch_game`: invalid type: sequence, expected a string"},
      {"launch_game", R"({"installDir":"/nowhere","args":{}})",
       "invalid args `args` for command `launch_game`: invalid type: map, expected a string"},
      {"get_skarvelion_version", R"({"installDir":7})",
       "invalid args `installDir` for command `get_skarvelion_version`: invalid type: integer `7`, expected a string"},
      {"update_skarvelion_version", R"({"installDir":"/nowhere"})",
       "invalid args `newVersion` for command `update_skarvelion_version`: command update_skarvelion_version missing "
       "required key newVersion"},
      {"update_skarvelion_version", R"({"newVersion":"1.0"})",
       "invalid args `installDir` for command `update_skarvelion_version`: command update_skarvelion_version missing "
       "required key installDir"},
  };
  drive_bridge([&](Harness& h) {
    for (const auto& c : cases) {
      // A `nullopt` sends the message with no "args" member at all.
      auto answer = h.invoke(c.cmd, c.args);
      ASSERT_TRUE(answer.arrived) << c.cmd;
      EXPECT_FALSE(answer.ok) << c.cmd << " " << c.args.value_or("<none>");
      EXPECT_EQ(answer.value, c.text) << c.cmd << " " << c.args.value_or("<none>");
      // These rejections arrive before the handler returns, unlike the patch command's.
      EXPECT_TRUE(answer.during_dispatch) << c.cmd;
    }
  });
}

// The patch command binds in its own task: its rejections arrive after the handler has returned.
TEST(CommandBridge, PatchCommandBindsInItsTask) {
  // The texts show `url` is bound before `clientDir`, and the type errors expect a "borrowed
  // string".
  struct Case {
    std::optional<std::string> args;
    std::string text;
  } cases[] = {
      {"{}", "invalid args `url` for command `download_and_apply_patch`: command download_and_apply_patch missing "
             "required key url"},
      {std::nullopt, "invalid args `url` for command `download_and_apply_patch`: command download_and_apply_patch "
                     "missing required key url"},
      {R"({"clientDir":"/games"})", "invalid args `url` for command `download_and_apply_patch`: command "
                                    "download_and_apply_patch missing required key url"},
      {R"({"url":1,"clientDir":"/games"})",
       "invalid args `url` for command `download_and_apply_patch`: invalid type: integer `1`, expected a borrowed "
       "string"},
      {R"({"url":"https://example.invalid/p.zip","clientDir":null})",
       "invalid args `clientDir` for command `download_and_apply_patch`: invalid type: null, expected a borrowed "
       "string"},
      {R"({"url":"https://example.invalid/p.zip"})",
       "invalid args `clientDir` for command `download_and_apply_patch`: command download_and_apply_patch missing "
       "required key clientDir"},
  };
  drive_bridge([&](Harness& h) {
    for (const auto& c : cases) {
      auto answer = h.invoke("download_and_apply_patch", c.args);
      ASSERT_TRUE(answer.arrived);
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(answer.value, c.text);
      // Binding happens in the command's own task, so even an argument error is answered after
      // dispatch has returned.
      EXPECT_FALSE(answer.during_dispatch) << c.args.value_or("<none>");
    }
  });
}

// A NUL would cut a path, a program argument or an address at the system call; the version text is data.
TEST(CommandBridge, TextsWithANulAreRefusedBeforeAnythingHappens) {
  skarvelion_launcher::testing::TempDir dir;
  const std::string folder = dir.path.string();
  // NUL has to be a one-character `std::string`, since a string literal would end at it.
  // Concatenating with this string keeps it.
  const std::string nul(1, '\0');
  // The target is a file inside the folder, so a path cut at the NUL would still name a real
  // location.
  const std::string version_file = folder + "/skarvelion-version.txt";
  // For example, `refused("url", "download_and_apply_patch")` gives "invalid args `url` for
  // command `download_and_apply_patch`: url must not contain a NUL character".
  auto refused = [](const std::string& key, const std::string& cmd) {
    return "invalid args `" + key + "` for command `" + cmd + "`: " + key + " must not contain a NUL character";
  };
  struct Case {
    std::string cmd;
    Json args;
    std::string text;
  } cases[] = {
      {"launch_game", {{"installDir", folder + nul + "zzz"}, {"args", ""}}, refused("installDir", "launch_game")},
      {"launch_game", {{"installDir", folder}, {"args", "-a" + nul + "-b"}}, refused("args", "launch_game")},
      // Cut at the NUL, these would read and write the version file of the folder itself.
      {"get_skarvelion_version", {{"installDir", version_file + nul}}, refused("installDir", "get_skarvelion_version")},
      {"update_skarvelion_version", {{"installDir", version_file + nul}, {"newVersion", "1.0"}},
       refused("installDir", "update_skarvelion_version")},
      {"download_and_apply_patch", {{"url", "http://127.0.0.1:1/p.zip" + nul + "x"}, {"clientDir", folder}},
       refused("url", "download_and_apply_patch")},
      {"download_and_apply_patch", {{"url", "http://127.0.0.1:1/p.zip"}, {"clientDir", folder + "/a" + nul + "/sub"}},
       refused("clientDir", "download_and_apply_patch")},
  };
  drive_bridge([&](Harness& h) {
    for (const auto& c : cases) {
      auto answer = h.invoke(c.cmd, c.args.dump());
      ASSERT_TRUE(answer.arrived) << c.cmd;
      EXPECT_FALSE(answer.ok) << c.cmd;
      EXPECT_EQ(answer.value, c.text) << c.cmd;
      // The folder stays empty after every case, so nothing was written, unpacked or created
      // before the refusal.
      EXPECT_TRUE(std::filesystem::is_empty(dir.path)) << c.cmd << " left something in the folder";
    }
    // The version text itself may hold a NUL: it is written as it is.
    auto written = h.invoke("update_skarvelion_version",
                            Json{{"installDir", folder}, {"newVersion", "1" + nul + "2"}}.dump());
    EXPECT_TRUE(written.ok) << written.value;
    // The round trip returns all three characters, so the NUL is neither refused nor cut when
    // reading or writing the version.
    EXPECT_EQ(h.invoke("get_skarvelion_version", Json{{"installDir", folder}}.dump()).value, "1" + nul + "2");
  });
}

TEST(CommandBridge, AnswersOfTheSynchronousCommands) {
  skarvelion_launcher::testing::TempDir dir;
  // The path is stored JSON-quoted and escaped, so it can be spliced directly into the raw
  // argument texts below.
  std::string folder = Json(dir.path.string()).dump();
  drive_bridge([&](Harness& h) {
    struct Step {
      std::string cmd;
      std::string args;
      bool ok;
      Json value;
      // When this is set, `value` is not compared.
      std::optional<OsError> os_error = std::nullopt;  // compared by form where the wording is the system's
    } steps[] = {
        // Ignored keys: `state` is injected, never read; extra keys never reject.
        {"is_game_running", R"({"state":{"slot":1},"x":1})", true, false},
        {"is_game_running", R"([1,2])", true, false},
        {"get_skarvelion_version", R"({"installDir":)" + folder + R"(,"extra":null})", true, "null"},
        {"update_skarvelion_version", R"({"installDir":)" + folder + R"(,"newVersion":" 2.0\n","x":[]})", true, nullptr},
        {"get_skarvelion_version", R"({"installDir":)" + folder + "}", true, " 2.0\n"},
        {"update_skarvelion_version", R"({"installDir":)" + Json(dir.path.string() + "/missing").dump() +
                                          R"(,"newVersion":"1"})",
         false, "An error occurred while writing the new version"},
        {"launch_game", R"({"installDir":)" + folder + R"(,"args":"","state":null})", false, {}, kPathNotFound},
    };
    // The steps depend on their order. Before any write, the version reads as the text "null", not
    // JSON null. After the update it reads " 2.0\n" untrimmed. Writing into a missing subfolder
    // fails with a fixed text, and `launch_game` in the empty folder fails with the system's
    // path-not-found error.
    for (const auto& s : steps) {
      auto answer = h.invoke(s.cmd, s.args);
      ASSERT_TRUE(answer.arrived) << s.cmd;
      EXPECT_EQ(answer.ok, s.ok) << s.cmd << " " << s.args;
      if (s.os_error)
        EXPECT_THAT(answer.value.get<std::string>(), IsOsError(*s.os_error)) << s.cmd << " " << s.args;
      else
        EXPECT_EQ(answer.value, s.value) << s.cmd << " " << s.args;
      // Every one of these commands answers before the handler returns.
      EXPECT_TRUE(answer.during_dispatch) << s.cmd;
    }
  });
}

}  // namespace
