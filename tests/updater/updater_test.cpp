// The start-up update check against a local server, with packages signed by the minisign tool at test time:
// no update, an update accepted (the program replaced and started, exit code 0 without exit hooks), the
// player declining, a tampered package and the wrong key (both told to the player) and a server that is down.
#include <fcntl.h>
#include <httplib.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>

#include "shell/json.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using shell::Json;

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

int run(const std::string& command) { return std::system(command.c_str()); }

struct Outcome {
  int code = -1;
  std::string out, err;
};

class Updater : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("updater-keys-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    for (const char* name : {"ours", "other"})
      ASSERT_EQ(run("minisign -G -W -p " + (dir_ / name).string() + ".pub -s " + (dir_ / name).string() +
                    ".key >/dev/null 2>&1"), 0);
    // The built-in key form: base64 of the whole public-key file.
    key_ = encode(dir_ / "ours.pub");
    ASSERT_EQ(key_.size(), 152u);
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  static std::string encode(const fs::path& file) {
    FILE* p = popen(("base64 -w0 " + file.string()).c_str(), "r");
    std::string out;
    char buf[256];
    while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
    return out;
  }

  void SetUp() override {
    work_ = fs::temp_directory_path() / ("updater-test-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(work_);
    fs::create_directories(work_ / "bin");
    target_ = work_ / "bin" / "skarvelion-launcher";
    write(target_, kOld);
    fs::permissions(target_, fs::perms::owner_all);
    marker_ = work_ / "started";
    package_ = "#!/bin/sh\necho \"new version started\" > \"" + marker_.string() + "\"\n";
    server_.Get(R"(/api/launcher-update/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      asked_path_ = req.path;
      if (answer_.is_null()) {
        res.status = 204;
        return;
      }
      res.set_content(answer_.dump(), "application/json");
    });
    server_.Get("/packages/launcher", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(served_.empty() ? package_ : served_, "application/octet-stream");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  void TearDown() override {
    server_.stop();
    thread_.join();
    fs::remove_all(work_);
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string endpoint() const {
    return base() + "/api/launcher-update/%7B%7Btarget%7D%7D/%7B%7Bcurrent_version%7D%7D";
  }

  // Signs the package with minisign (prehashed unless legacy) and offers it as the given version.
  void offer(const std::string& version, const std::string& key = "ours", bool legacy = false) {
    write(work_ / "package", package_);
    ASSERT_EQ(run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + (dir_ / key).string() + ".key -m " +
                  (work_ / "package").string() + " -x " + (work_ / "package.minisig").string() +
                  " -t 'skarvelion-launcher " + version + "' >/dev/null 2>&1"), 0);
    answer_ = {{"version", version}, {"notes", "Faster patching."}, {"url", base() + "/packages/launcher"},
               {"signature", read(work_ / "package.minisig")}};
  }

  Outcome start(const std::string& endpoint, const std::string& answer, int close_after_ms) {
    Outcome o;
    fs::path out = work_ / "out", err = work_ / "err";
    std::string program = UPDATER_APP;
    std::vector<std::string> args = {program, endpoint, key_, target_.string(), answer, std::to_string(close_after_ms)};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), &files, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&files);
    int status = 0;
    waitpid(pid, &status, 0);
    o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.out = read(out);
    o.err = read(err);
    return o;
  }

  bool started() {
    for (int i = 0; i < 50 && !fs::exists(marker_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return fs::exists(marker_);
  }
  std::size_t files_in_bin() { return std::distance(fs::directory_iterator(work_ / "bin"), fs::directory_iterator()); }

  static constexpr const char* kOld = "#!/bin/sh\necho old version\n";
  static inline fs::path dir_;
  static inline std::string key_;
  fs::path work_, target_, marker_;
  std::string package_, served_;
  Json answer_;
  std::string asked_path_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(Updater, NoUpdateLeavesTheProgramRunning) {
  for (Json answer : {Json(nullptr), Json{{"version", "0.8.0"}, {"url", "x"}, {"signature", "x"}},
                      Json{{"version", "0.8.0-rc.1"}, {"url", "x"}, {"signature", "x"}}}) {
    SCOPED_TRACE(answer.dump());
    answer_ = answer;
    Outcome o = start(endpoint(), "yes", 800);
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.out, "exit hook ran\n");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(asked_path_, "/api/launcher-update/linux/0.8.0");
    EXPECT_EQ(read(target_), kOld);
  }
}

TEST_F(Updater, AcceptedUpdateReplacesAndStartsTheProgram) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy signature" : "prehashed signature");
    fs::remove(marker_);
    write(target_, kOld);
    offer(legacy ? "0.9.0" : "0.8.1-beta.2", "ours", legacy);
    Outcome o = start(endpoint(), "yes", 20000);
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out, "asked: Update available\n");  // no exit hook
    EXPECT_EQ(read(target_), package_);
    EXPECT_NE(fs::status(target_).permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_TRUE(started());
    EXPECT_EQ(files_in_bin(), 1u);
  }
}

// An accepted update that fails is told to the player with its reason, and the running version goes on
// until its window closes.
TEST_F(Updater, RefusedUpdatesChangeNothing) {
  struct Case {
    std::string name, answer, key, served, reason;  // reason: empty when nothing failed
  };
  const std::vector<Case> cases = {
      {"declined", "no", "ours", "", ""},
      {"tampered", "yes", "ours", package_ + "rm -rf \"$HOME\"\n", "the package's signature does not verify"},
      {"wrong key", "yes", "other", "", "the signature was made with a different key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    offer("1.0.0", c.key);
    served_ = c.served;
    Outcome o = start(endpoint(), c.answer, 1500);
    EXPECT_EQ(o.code, 0);
    std::string told;
    if (!c.reason.empty())
      told = "told (error): Update failed\nThe update to Bridge Test 1.0.0 failed:\n" + c.reason +
             "\n\nBridge Test 0.8.0 goes on running.\n";
    EXPECT_EQ(o.out, "asked: Update available\n" + told + "exit hook ran\n");
    EXPECT_EQ(o.err, c.reason.empty() ? "" : "update failed: " + c.reason + "\n");
    EXPECT_EQ(read(target_), kOld);
    EXPECT_FALSE(fs::exists(marker_));
    EXPECT_EQ(files_in_bin(), 1u);  // no download left behind
  }
}

TEST_F(Updater, ServerDownEndsOnlyTheCheck) {
  Outcome o = start("http://127.0.0.1:1/api/launcher-update/%7B%7Btarget%7D%7D/%7B%7Bcurrent_version%7D%7D", "yes", 800);
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.out, "exit hook ran\n");
  EXPECT_TRUE(o.err.starts_with("update check failed: error sending request for url "
                                "(http://127.0.0.1:1/api/launcher-update/linux/0.8.0): ")) << o.err;
  EXPECT_EQ(read(target_), kOld);
}

}  // namespace
