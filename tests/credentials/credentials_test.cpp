// The credential-storage plugin against a real Secret Service that the test's wrapper starts, and with no
// Secret Service at all; no credential text may show up in the program's output or in any file in the clear.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app_harness.h"
#include "credentials/credentials_plugin.h"
#include "store/store_plugin.h"

namespace {

using bridge_testing::Answer;
using bridge_testing::Json;
using bridge_testing::RunningApp;
namespace fs = std::filesystem;

// Two different credential objects, each with a login and a password, so a read can show which
// store was kept; the second password has a non-ASCII letter, so the leak checks below look for
// its UTF-8 bytes.
const Json kFirst = {{"login", "first.pilot@vorlan.example"}, {"password", "Hangar-Door-4471"}};
const Json kSecond = {{"login", "vex@vorlan.example"}, {"password", "Qz7!ßecret-Kite-9020"}};

// A fresh builder is returned by value for each RunningApp, and every app gets both the store
// plugin and the credentials plugin.
shell::Builder with_plugins() {
  shell::Builder builder;
  builder.plugin(shell::store::make_store_plugin());
  builder.plugin(shell::credentials::make_credentials_plugin());
  return builder;
}

// Reads the whole file as raw bytes; a file that cannot be opened gives empty text and so counts
// as not containing the needle.
bool file_contains(const fs::path& file, const std::string& needle) {
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text.find(needle) != std::string::npos;
}

// Reading or removing with nothing stored is not an error, a second store replaces the first
// instead of adding to it, and a malformed credentials object is refused.
TEST(WithSecretService, ReadRemoveAndReplace) {
  RunningApp app(with_plugins());
  Answer nothing = app.invoke("plugin:credentials|read_game_credentials");
  ASSERT_TRUE(nothing.ok) << nothing.value;
  // Nothing stored is answered with a JSON null value, not with an error.
  EXPECT_EQ(nothing.value, nullptr);
  EXPECT_TRUE(app.invoke("plugin:credentials|remove_game_credentials").ok);
  EXPECT_TRUE(app.invoke("plugin:credentials|store_game_credentials", {{"credentials", kFirst}}).ok);
  EXPECT_TRUE(app.invoke("plugin:credentials|store_game_credentials", {{"credentials", kSecond}}).ok);
  EXPECT_EQ(app.invoke("plugin:credentials|read_game_credentials").value, kSecond);
  EXPECT_TRUE(app.invoke("plugin:credentials|remove_game_credentials").ok);
  EXPECT_EQ(app.invoke("plugin:credentials|read_game_credentials").value, nullptr);
  // This object has a login but no password field.
  Answer bad = app.invoke("plugin:credentials|store_game_credentials", {{"credentials", {{"login", "x"}}}});
  EXPECT_FALSE(bad.ok);
}

// Each app lives in its own scope, so the first is destroyed before the second starts and the
// second read goes through a real restart.
TEST(WithSecretService, CredentialsSurviveARestartAndNeverLeak) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  {
    RunningApp app(with_plugins());
    EXPECT_TRUE(app.invoke("plugin:credentials|store_game_credentials", {{"credentials", kSecond}}).ok);
    // The store plugin saves a real settings file, which puts one more file on disk for the leak
    // scan to search.
    EXPECT_TRUE(app.invoke("plugin:store|set", {{"path", ".settings.dat"}, {"key", "autoLogin"}, {"value", true}}).ok);
    EXPECT_TRUE(app.invoke("plugin:store|save", {{"path", ".settings.dat"}}).ok);
  }
  {
    RunningApp app(with_plugins());
    EXPECT_EQ(app.invoke("plugin:credentials|read_game_credentials").value, kSecond);
  }
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string err = ::testing::internal::GetCapturedStderr();
  for (const char* key : {"login", "password"}) {
    std::string secret = kSecond[key].get<std::string>();
    EXPECT_EQ(out.find(secret), std::string::npos);
    EXPECT_EQ(err.find(secret), std::string::npos);
    // Nothing under the test's home holds it in the clear: not the settings file, not the keyring's files.
    for (const auto& entry : fs::recursive_directory_iterator(std::getenv("HOME")))
      if (entry.is_regular_file()) {
        // Prints the offending file's path when the secret is found in it.
        EXPECT_FALSE(file_contains(entry.path(), secret)) << entry.path();
      }
  }
  // The store plugin's save wrote its file into a folder named test.bridge under XDG_CONFIG_HOME.
  EXPECT_TRUE(fs::exists(fs::path(std::getenv("XDG_CONFIG_HOME")) / "test.bridge" / ".settings.dat"));
}

// With no Secret Service, every operation fails, and each error text starts with that operation's
// own prefix and repeats neither credential value, including the store call that was given them.
TEST(WithoutSecretService, OperationsGiveErrorTexts) {
  RunningApp app(with_plugins());
  std::vector<Answer> answers = {
      app.invoke("plugin:credentials|store_game_credentials", {{"credentials", kSecond}}),
      app.invoke("plugin:credentials|read_game_credentials"),
      app.invoke("plugin:credentials|remove_game_credentials"),
  };
  // The prefixes are in the same order as the answers above, so index i pairs each answer with its
  // expected prefix.
  const char* prefixes[] = {"failed to store the game credentials: ", "failed to read the game credentials: ",
                            "failed to remove the game credentials: "};
  for (std::size_t i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE(prefixes[i]);
    EXPECT_FALSE(answers[i].ok);
    // A non-string value ends the test here, because get_ref below throws on a value that is not a
    // string.
    ASSERT_TRUE(answers[i].value.is_string());
    const std::string& text = answers[i].value.get_ref<const std::string&>();
    EXPECT_TRUE(text.starts_with(prefixes[i])) << text;
    EXPECT_EQ(text.find(kSecond["login"].get<std::string>()), std::string::npos);
    EXPECT_EQ(text.find(kSecond["password"].get<std::string>()), std::string::npos);
  }
}

}  // namespace
