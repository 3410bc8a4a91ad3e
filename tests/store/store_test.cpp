// The settings store: first start, restarts, order of commands, delete, an unreadable file kept aside,
// the exit save and its failure line, and saves that a killed process interrupts.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#include <shlobj.h>

#include "shell/windows_text.h"
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <fstream>
#include <iterator>
#include <random>

#include "app_harness.h"
#include "os_error.h"
#include "store/store_file.h"
#include "store/store_plugin.h"
#include "torn_maps.h"

namespace {

using bridge_testing::Answer;
using bridge_testing::Json;
using bridge_testing::RunningApp;
namespace fs = std::filesystem;
using skarvelion_launcher::testing::IsOsError;

// Where the settings' folder (named by the bundle identifier) lies: on Linux a folder of the test's own as
// XDG_CONFIG_HOME; on Windows the user's roaming application-data folder itself.
#ifdef _WIN32
fs::path roaming_app_data() {
  wchar_t* path = nullptr;
  EXPECT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &path)));
  fs::path folder(path);
  CoTaskMemFree(path);
  return folder;
}
#endif

class Store : public ::testing::Test {
protected:
  void SetUp() override {
    scratch_ = fs::temp_directory_path() / ("store-test-" + std::to_string(std::random_device{}()));
    fs::remove_all(scratch_);
    fs::create_directories(scratch_);
#ifdef _WIN32
    home_ = roaming_app_data();
#else
    home_ = scratch_;
    setenv("XDG_CONFIG_HOME", home_.c_str(), 1);
#endif
    // A folder of each test's own: on Windows the tests share the roaming folder, and CTest runs them at once.
    identifier_ = std::string("test.bridge.") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(home_ / identifier_);
  }
  void TearDown() override {
    fs::remove_all(home_ / identifier_);
    fs::remove_all(scratch_);
  }

  static shell::Builder with_store() {
    shell::Builder builder;
    builder.plugin(shell::store::make_store_plugin());
    return builder;
  }
  shell::Config config() const { return bridge_testing::test_config(identifier_); }
  fs::path settings() const { return home_ / identifier_ / ".settings.dat"; }
  Json file() const {
    std::ifstream in(settings());
    return Json::parse(in);
  }
  static Json args(Json extra = Json::object()) {
    extra["path"] = ".settings.dat";
    return extra;
  }

  fs::path home_, scratch_;
  std::string identifier_;
};

TEST_F(Store, FirstStartSetSaveAndRestart) {
  {
    RunningApp app(with_store(), config());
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
  RunningApp again(with_store(), config());
  Answer entries = again.invoke("plugin:store|entries", args());
  EXPECT_EQ(entries.value, Json::parse(R"([["autoLogin",false],["installDir","/games/vorlan"]])"));
}

TEST_F(Store, CommandsApplyInOrderWithInterleavedSaves) {
  RunningApp app(with_store(), config());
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
  RunningApp app(with_store(), config());
  EXPECT_EQ(app.invoke("plugin:store|entries", {{"path", "broken.dat"}}).value, Json::array());
  EXPECT_EQ(app.invoke("plugin:store|delete", args({{"key", "gameCredentials"}})).value, true);
  EXPECT_EQ(app.invoke("plugin:store|delete", args({{"key", "gameCredentials"}})).value, false);
  EXPECT_TRUE(app.invoke("plugin:store|save", args()).ok);
  EXPECT_EQ(file(), Json({{"skipIntroVids", true}}));
  // Store paths stay below the configuration folder.
  // A NUL would cut the path at the system call: "x\0/y" would open "x".
  using namespace std::string_literals;
  for (const std::string& path : {"../escape.dat"s, "/tmp/escape.dat"s, ""s, "a/../../b"s, "x\0/y"s}) {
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
      RunningApp app(with_store(), config());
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
    RunningApp again(with_store(), config());
    EXPECT_EQ(again.invoke("plugin:store|entries", args()).value, Json::parse(R"([["autoLogin",true]])"));
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(fs::exists(kept));
}

TEST_F(Store, UnwritableFolderGivesTheExitLineAndTheAppStillEnds) {
  // A plain file stands where a folder of the store's path must be made, so none can be (even as root):
  // on Linux the configuration folder's parent, on Windows the application's own folder.
#ifdef _WIN32
  std::ofstream(home_ / identifier_) << "x";
  const fs::path blocked = settings();
  constexpr skarvelion_launcher::testing::OsError kBlocked{20, "Not a directory", ERROR_ALREADY_EXISTS};
#else
  std::ofstream(home_ / "blocker") << "x";
  setenv("XDG_CONFIG_HOME", (home_ / "blocker").c_str(), 1);
  const fs::path blocked = home_ / "blocker" / identifier_ / ".settings.dat";
  constexpr skarvelion_launcher::testing::OsError kBlocked{20, "Not a directory", 20};
#endif
  ::testing::internal::CaptureStderr();
  std::string error;
  {
    RunningApp app(with_store(), config());
    EXPECT_TRUE(app.invoke("plugin:store|set", args({{"key", "autoLogin"}, {"value", true}})).ok);
    Answer save = app.invoke("plugin:store|save", args());
    EXPECT_FALSE(save.ok);
    ASSERT_TRUE(save.value.is_string());
    error = save.value.get<std::string>();
    EXPECT_THAT(error, IsOsError(kBlocked));
  }
  std::string err = ::testing::internal::GetCapturedStderr();
  const std::u8string shown = blocked.u8string();
  EXPECT_EQ(err, "failed to save store " + std::string(shown.begin(), shown.end()) + " with error " + error + "\n");
}

TEST_F(Store, KilledDuringSavesLeavesAValidFile) {
  using store_testing::map_for;
  fs::path target = scratch_ / "cfg" / ".settings.dat";
  ASSERT_TRUE(shell::store::write_store_file(target, map_for(0)));
  std::mt19937 random(42);
  for (int round = 0; round < 25; ++round) {
#ifdef _WIN32
    // A writer process of its own (Windows has no fork), killed as abruptly.
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + (fs::path(self).parent_path() / L"store_writer.exe").wstring() + L"\" \"" +
                        target.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child))
        << "round " << round << ": the writer did not start: " << shell::windows::os_error_text(GetLastError());
    std::this_thread::sleep_for(std::chrono::microseconds(20000 + random() % 40000));
    TerminateProcess(child.hProcess, 9);
    WaitForSingleObject(child.hProcess, INFINITE);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
#else
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 1;; ++i) (void)shell::store::write_store_file(target, map_for(i));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 20000));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
#endif
    std::ifstream in(target);
    Json map = Json::parse(in, nullptr, false);
    ASSERT_TRUE(map.is_object()) << "round " << round;
    EXPECT_EQ(map, map_for(map["round"].get<int>()));
  }
}

}  // namespace
