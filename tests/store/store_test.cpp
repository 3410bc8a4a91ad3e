// The settings store: first start, restarts, order of commands, delete, an unreadable file kept aside,
// the exit save and its failure line, and saves that a killed process interrupts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>

#include "app_harness.h"
#include "store/store_file.h"
#include "store/store_plugin.h"

namespace {

using bridge_testing::Answer;
using bridge_testing::Json;
using bridge_testing::RunningApp;
namespace fs = std::filesystem;

class Store : public ::testing::Test {
protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() / ("store-test-" + std::to_string(::getpid()));
    fs::remove_all(home_);
    fs::create_directories(home_);
    setenv("XDG_CONFIG_HOME", home_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(home_); }

  static shell::Builder with_store() {
    shell::Builder builder;
    builder.plugin(shell::store::make_store_plugin());
    return builder;
  }
  fs::path settings() const { return home_ / "test.bridge" / ".settings.dat"; }
  Json file() const {
    std::ifstream in(settings());
    return Json::parse(in);
  }
  static Json args(Json extra = Json::object()) {
    extra["path"] = ".settings.dat";
    return extra;
  }

  fs::path home_;
};

TEST_F(Store, FirstStartSetSaveAndRestart) {
  {
    RunningApp app(with_store());
    Answer entries = app.invoke("plugin:store|entries", args());
    ASSERT_TRUE(entries.ok);
    EXPECT_EQ(entries.value, Json::array());
    EXPECT_FALSE(fs::exists(settings()));
    EXPECT_TRUE(app.invoke("plugin:store|set", args({{"key", "installDir"}, {"value", "/games/vorlan"}})).ok);
    EXPECT_TRUE(app.invoke("plugin:store|save", args()).ok);
    EXPECT_EQ(file(), Json({{"installDir", "/games/vorlan"}}));
    EXPECT_TRUE(app.invoke("plugin:store|set", args({{"key", "autoLogin"}, {"value", false}})).ok);
  }  // closing saves every open store once more
  EXPECT_EQ(file(), Json({{"installDir", "/games/vorlan"}, {"autoLogin", false}}));
  RunningApp again(with_store());
  Answer entries = again.invoke("plugin:store|entries", args());
  EXPECT_EQ(entries.value, Json::parse(R"([["autoLogin",false],["installDir","/games/vorlan"]])"));
}

TEST_F(Store, CommandsApplyInOrderWithInterleavedSaves) {
  RunningApp app(with_store());
  // Two keystrokes: set, set, save, save, sent without waiting, as the page does.
  std::vector<std::future<std::string>> answers;
  for (auto [op, value] : std::vector<std::pair<std::string, std::string>>{
           {"set", "a"}, {"set", "ab"}, {"save", ""}, {"set", "abc"}, {"save", ""}, {"save", ""}})
    answers.push_back(op == "set"
                          ? app.invoke_async("plugin:store|set", args({{"key", "customLaunchArguments"}, {"value", value}}))
                          : app.invoke_async("plugin:store|save", args()));
  for (auto& a : answers) EXPECT_TRUE(RunningApp::wait(std::move(a)).ok);
  EXPECT_EQ(file()["customLaunchArguments"], "abc");
}

TEST_F(Store, DeleteAndUnreadableFiles) {
  fs::create_directories(settings().parent_path());
  std::ofstream(settings()) << R"({"gameCredentials":"eyJ9","skipIntroVids":true})";
  std::ofstream(settings().parent_path() / "broken.dat") << "{not json";
  RunningApp app(with_store());
  EXPECT_EQ(app.invoke("plugin:store|entries", {{"path", "broken.dat"}}).value, Json::array());
  EXPECT_EQ(app.invoke("plugin:store|delete", args({{"key", "gameCredentials"}})).value, true);
  EXPECT_EQ(app.invoke("plugin:store|delete", args({{"key", "gameCredentials"}})).value, false);
  EXPECT_TRUE(app.invoke("plugin:store|save", args()).ok);
  EXPECT_EQ(file(), Json({{"skipIntroVids", true}}));
  // Store paths stay below the configuration folder.
  for (const char* path : {"../escape.dat", "/tmp/escape.dat", "", "a/../../b"}) {
    Answer a = app.invoke("plugin:store|entries", {{"path", path}});
    EXPECT_FALSE(a.ok) << path;
    EXPECT_EQ(a.value, "invalid store path");
  }
}

// The next save would overwrite a file that could not be read: it is kept beside the new one, one copy.
TEST_F(Store, UnreadableFileIsKeptBesideTheNewOne) {
  fs::create_directories(settings().parent_path());
  const fs::path kept = settings().string() + ".unreadable";
  for (const std::string broken : {R"({"installDir":"/games/vor)", R"(["installDir"])"}) {
    SCOPED_TRACE(broken);
    std::ofstream(settings(), std::ios::trunc) << broken;
    ::testing::internal::CaptureStderr();
    {
      RunningApp app(with_store());
      EXPECT_EQ(app.invoke("plugin:store|entries", args()).value, Json::array());
      EXPECT_TRUE(app.invoke("plugin:store|set", args({{"key", "autoLogin"}, {"value", true}})).ok);
      EXPECT_TRUE(app.invoke("plugin:store|save", args()).ok);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "could not read store " + settings().string() + "; kept it as " + kept.string() + "\n");
    std::ifstream in(kept, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), broken);
    EXPECT_EQ(file(), Json({{"autoLogin", true}}));
    EXPECT_EQ(std::distance(fs::directory_iterator(settings().parent_path()), fs::directory_iterator()), 2);
  }
  // A readable file is read as ever and leaves the kept copy alone.
  ::testing::internal::CaptureStderr();
  {
    RunningApp again(with_store());
    EXPECT_EQ(again.invoke("plugin:store|entries", args()).value, Json::parse(R"([["autoLogin",true]])"));
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(fs::exists(kept));
}

TEST_F(Store, UnwritableFolderGivesTheExitLineAndTheAppStillEnds) {
  // The configuration folder's parent is a plain file, so no folder can be made there (even as root).
  std::ofstream(home_ / "blocker") << "x";
  setenv("XDG_CONFIG_HOME", (home_ / "blocker").c_str(), 1);
  ::testing::internal::CaptureStderr();
  {
    RunningApp app(with_store());
    EXPECT_TRUE(app.invoke("plugin:store|set", args({{"key", "autoLogin"}, {"value", true}})).ok);
    Answer save = app.invoke("plugin:store|save", args());
    EXPECT_FALSE(save.ok);
    EXPECT_EQ(save.value, "Not a directory (os error 20)");
  }
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "failed to save store " + (home_ / "blocker" / "test.bridge" / ".settings.dat").string() +
                     " with error Not a directory (os error 20)\n");
}

TEST_F(Store, KilledDuringSavesLeavesAValidFile) {
  fs::path target = home_ / "cfg" / ".settings.dat";
  // Maps of very different sizes, so a torn or partly written file could not pass as one of them.
  auto map_for = [](int i) {
    Json map = Json::object();
    map["round"] = i;
    map["customLaunchArguments"] = std::string(static_cast<std::size_t>((i % 7) * 40000), 'x');
    return map;
  };
  ASSERT_TRUE(shell::store::write_store_file(target, map_for(0)));
  std::mt19937 random(42);
  for (int round = 0; round < 25; ++round) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 1;; ++i) (void)shell::store::write_store_file(target, map_for(i));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 20000));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    std::ifstream in(target);
    Json map = Json::parse(in, nullptr, false);
    ASSERT_TRUE(map.is_object()) << "round " << round;
    EXPECT_EQ(map, map_for(map["round"].get<int>()));
  }
}

}  // namespace
