// The start-up update check as a real program against a local server: no update, an update accepted
// (installed, exit code 0 without exit hooks), the player declining, a tampered package and the wrong key
// (both told to the player) and a server that is down. On Linux the package is the new program, signed by
// the minisign tool; on Windows it is a Windows Installer package, signed here in minisign's form, which
// the system installer really installs.
#include <httplib.h>
#include <gtest/gtest.h>

#ifdef _WIN32
#include <sodium.h>
#include <windows.h>
// After windows.h.
#include <msi.h>

#include "shell/windows_text.h"
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <system_error>

#include "eventually.h"
#include "server_run.h"
#include "shell/json.h"

namespace {

namespace fs = std::filesystem;
using shell::Json;

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

using skarvelion_launcher::testing::eventually;

#ifdef _WIN32
constexpr const char* kTarget = "windows";
constexpr std::chrono::seconds kInstallerTime(20);  // for msiexec under Wine on a loaded machine

fs::path beside_tests(const wchar_t* name) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return fs::path(self).parent_path() / name;
}

// Runs the program to its end with its outputs in files, and waits for the program alone: under Wine, the
// desktop process that the installer's window brings up holds the program's standard handles long after
// it ended, so a pipe would never reach its end. The exit code, or why there is none, with the system's text.
std::expected<int, std::string> run_with_output_files(const fs::path& program, const std::vector<std::string>& args,
                                                      const fs::path& out, const fs::path& err) {
  auto failed = [&](const std::string& what) -> std::expected<int, std::string> {
    std::string error = shell::windows::os_error_text(GetLastError());
    return std::unexpected(what + " " + program.string() + ": " + error);
  };
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  auto create = [&](const fs::path& file) {
    return CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  HANDLE files[2] = {create(out), create(err)};
  std::expected<int, std::string> code = std::unexpected("no output files for " + program.string());
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> attributes(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
  if (files[0] == INVALID_HANDLE_VALUE || files[1] == INVALID_HANDLE_VALUE) {
    code = failed("cannot create the output files of");
  } else if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) {
    code = failed("cannot list the handles for");
  } else {
    // Only the two files: the test's server socket must not outlive it in a child.
    UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, files, sizeof files, nullptr, nullptr);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdOutput = files[0];
    startup.StartupInfo.hStdError = files[1];
    startup.lpAttributeList = list;
    std::wstring line = shell::windows::quote_argument(program.wstring());
    for (const auto& arg : args) line += L" " + shell::windows::quote_argument(shell::windows::to_wide(arg));
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT, nullptr,
                        nullptr, &startup.StartupInfo, &info)) {
      code = failed("cannot start");
    } else {
      DWORD exit_code = 0;
      if (WaitForSingleObject(info.hProcess, 60'000) != WAIT_OBJECT_0)
        code = std::unexpected(program.string() + " did not end within a minute");
      else if (!GetExitCodeProcess(info.hProcess, &exit_code))
        code = failed("no exit code of");
      else
        code = static_cast<int>(exit_code);
      CloseHandle(info.hThread);
      CloseHandle(info.hProcess);
    }
    DeleteProcThreadAttributeList(list);
  }
  for (HANDLE file : files)
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return code;
}

std::string base64(const unsigned char* bytes, std::size_t size) {
  std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// Key pairs and signatures in minisign's formats, made with libsodium (the tool is not on Windows).
class Signer {
public:
  // The public key in the updater's form: base64 of the whole public-key file.
  std::string make_key(const std::string& name) {
    Pair& pair = pairs_[name];
    randombytes_buf(pair.id, sizeof pair.id);
    unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
    crypto_sign_keypair(public_key, pair.secret);
    std::string raw = "Ed";
    raw.append(reinterpret_cast<const char*>(pair.id), sizeof pair.id);
    raw.append(reinterpret_cast<const char*>(public_key), sizeof public_key);
    std::string file = "untrusted comment: minisign public key " + hex(pair.id) + "\n" +
                       base64(reinterpret_cast<const unsigned char*>(raw.data()), raw.size()) + "\n";
    return base64(reinterpret_cast<const unsigned char*>(file.data()), file.size());
  }

  // The text of the signature file: prehashed (BLAKE2b-512 of the file) unless legacy.
  std::string sign(const std::string& name, const std::string& content, const std::string& comment, bool legacy) {
    const Pair& pair = pairs_.at(name);
    std::string message = content;
    if (!legacy) {
      unsigned char hash[64];
      crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(content.data()), content.size(),
                         nullptr, 0);
      message.assign(reinterpret_cast<const char*>(hash), sizeof hash);
    }
    unsigned char signature[crypto_sign_BYTES];
    detached(pair, message, signature);
    std::string raw = legacy ? "Ed" : "ED";
    raw.append(reinterpret_cast<const char*>(pair.id), sizeof pair.id);
    raw.append(reinterpret_cast<const char*>(signature), sizeof signature);
    unsigned char global[crypto_sign_BYTES];
    detached(pair, std::string(reinterpret_cast<const char*>(signature), sizeof signature) + comment, global);
    return "untrusted comment: signature from minisign secret key\n" +
           base64(reinterpret_cast<const unsigned char*>(raw.data()), raw.size()) + "\ntrusted comment: " + comment +
           "\n" + base64(global, sizeof global) + "\n";
  }

private:
  struct Pair {
    unsigned char id[8];
    unsigned char secret[crypto_sign_SECRETKEYBYTES];
  };
  static std::string hex(const unsigned char (&id)[8]) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 7; i >= 0; --i) out += {digits[id[i] >> 4], digits[id[i] & 15]};  // as the tool prints it
    return out;
  }
  static void detached(const Pair& pair, const std::string& message, unsigned char* out) {
    crypto_sign_detached(out, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         pair.secret);
  }
  std::map<std::string, Pair> pairs_;
};

// The package puts this file, with this text, into the program files folder, under this product code.
fs::path installed_file() {
  return fs::path(_wgetenv(L"ProgramFiles")) / L"Skarvelion Update Test" / L"skarvelion-update-test.txt";
}
constexpr const char* kInstalledText = "Skarvelion Update Test 0.9.0\n";
constexpr const wchar_t* kProductCode = L"{3D2B6A4C-7E1F-4C83-9B5A-2E6D8F1A3C07}";

// The installer has finished: its files are in place and the product is registered.
bool installed() {
  return MsiQueryProductStateW(kProductCode) == INSTALLSTATE_DEFAULT && read(installed_file()) == kInstalledText;
}

// Removes the test package; an installation still finishing makes msiexec refuse for a moment.
void uninstall(const fs::path& package, const fs::path& work) {
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  std::expected<int, std::string> code;
  EXPECT_TRUE(eventually([&] {
    code = run_with_output_files(fs::path(system) / L"msiexec.exe", {"/x", package.string(), "/qn"},
                                 work / "uninstall.out", work / "uninstall.err");
    return code == 0 && !fs::exists(installed_file());
  }, kInstallerTime)) << "the test package stays installed; msiexec: "
                      << (code ? "exit code " + std::to_string(*code) : code.error());
}

// Our package files among the downloads; msiexec's own temporary files come and go beside them.
bool is_package(const fs::path& file) { return file.filename().wstring().starts_with(L"skarvelion-update-"); }
#else
constexpr const char* kTarget = "linux";

int run(const std::string& command) { return std::system(command.c_str()); }

void write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// Runs the program to its end with its outputs in files; its exit code, or why there is none.
std::expected<int, std::string> run_with_output_files(const fs::path& program, const std::vector<std::string>& args,
                                                      const fs::path& out, const fs::path& err) {
  std::vector<std::string> argv_text = {program.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  int failed = posix_spawn(&pid, program.c_str(), &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  auto text = [](int code) { return std::system_category().message(code) + " (os error " + std::to_string(code) + ")"; };
  if (failed) return std::unexpected("cannot start " + program.string() + ": " + text(failed));
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) {
    std::string error = text(errno);
    return std::unexpected("cannot wait for " + program.string() + ": " + error);
  }
  if (!WIFEXITED(status)) return std::unexpected(program.string() + " ended by signal " + std::to_string(WTERMSIG(status)));
  return WEXITSTATUS(status);
}

// Key pairs and signatures made by the minisign tool.
class Signer {
public:
  Signer() : dir_(fs::temp_directory_path() / ("updater-keys-" + std::to_string(std::random_device()()))) {
    fs::create_directories(dir_);
  }
  ~Signer() { fs::remove_all(dir_); }

  std::string make_key(const std::string& name) {
    fs::path key = dir_ / name;
    EXPECT_EQ(run("minisign -G -W -p " + key.string() + ".pub -s " + key.string() + ".key >/dev/null"), 0);
    EXPECT_EQ(run("base64 -w0 " + key.string() + ".pub > " + key.string() + ".pub.b64"), 0);
    return read(key.string() + ".pub.b64");
  }

  std::string sign(const std::string& name, const std::string& content, const std::string& comment, bool legacy) {
    write(dir_ / "package", content);
    EXPECT_EQ(run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + (dir_ / name).string() + ".key -m " +
                  (dir_ / "package").string() + " -x " + (dir_ / "package.minisig").string() + " -t '" + comment +
                  "' >/dev/null"), 0);
    return read(dir_ / "package.minisig");
  }

private:
  fs::path dir_;
};
#endif

struct Outcome {
  bool exited_0 = false;
  std::string out, err;
};

class Updater : public ::testing::Test {
protected:
  static void TearDownTestSuite() {
    delete signer_;
    signer_ = nullptr;
  }

  void SetUp() override {
    // The keys are made once, by the first test's set-up rather than the suite's: a failure in the suite's
    // set-up marks every test skipped, and CTest then shows neither a failure nor its output.
    if (!signer_) {
#ifdef _WIN32
      ASSERT_GE(sodium_init(), 0) << "libsodium did not initialise";
#endif
      auto signer = std::make_unique<Signer>();
      std::string key = signer->make_key("ours");
      signer->make_key("other");
      ASSERT_EQ(key.size(), 152u) << "the public key in base64: " << key;
      signer_ = signer.release();
      key_ = key;
    }
    work_ = fs::temp_directory_path() / ("updater-test-" + std::to_string(std::random_device()()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(work_);
    fs::create_directories(work_ / "downloads");
#ifdef _WIN32
    // The package is downloaded into the temporary folder, which is the test's own here.
    for (const wchar_t* name : {L"TMP", L"TEMP"}) {
      const wchar_t* was = _wgetenv(name);
      saved_env_.emplace_back(name, was ? std::optional<std::wstring>(was) : std::nullopt);
      SetEnvironmentVariableW(name, (work_ / "downloads").c_str());
    }
    package_file_ = beside_tests(L"update-package.msi");
    package_ = read(package_file_);
    ASSERT_FALSE(package_.empty()) << package_file_;
#else
    target_ = work_ / "downloads" / "skarvelion-launcher";
    marker_ = work_ / "started";
    package_ = "#!/bin/sh\necho \"new version started\" > \"" + marker_.string() + "\"\n";
#endif
    reset();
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
    run_.emplace(server_);
  }
  void TearDown() override {
    run_.reset();
#ifdef _WIN32
    if (fs::exists(installed_file()) && eventually(installed, kInstallerTime)) uninstall(package_file_, work_);
    for (const auto& [name, was] : saved_env_) SetEnvironmentVariableW(name.c_str(), was ? was->c_str() : nullptr);
#endif
    std::error_code ignored;
    fs::remove_all(work_, ignored);
  }

  // The running version as it was before any update.
  void reset() {
#ifdef _WIN32
    // Left by an earlier run, or by the last case once its installer has finished.
    if (fs::exists(installed_file()) && eventually(installed, kInstallerTime)) uninstall(package_file_, work_);
    for (const auto& file : fs::directory_iterator(work_ / "downloads"))
      if (is_package(file.path())) fs::remove(file.path());
#else
    fs::remove(marker_);
    write(target_, kOld);
    fs::permissions(target_, fs::perms::owner_all);
#endif
  }

  // Whether the offered package took the old version's place.
  bool updated() {
#ifdef _WIN32
    return eventually(installed, kInstallerTime);
#else
    return read(target_) == package_ && (fs::status(target_).permissions() & fs::perms::owner_exec) != fs::perms::none &&
           eventually([&] { return fs::exists(marker_); }, std::chrono::seconds(5));
#endif
  }
  bool unchanged() {
#ifdef _WIN32
    return !fs::exists(installed_file());
#else
    return read(target_) == kOld && !fs::exists(marker_);
#endif
  }
  // Files in the download folder: the program alone on Linux (the package took its name); on Windows the
  // packages, none unless the installer was handed one.
  std::size_t downloads() {
    auto files = fs::directory_iterator(work_ / "downloads");
#ifdef _WIN32
    return std::count_if(fs::begin(files), fs::end(files), [](const auto& entry) { return is_package(entry.path()); });
#else
    return std::distance(fs::begin(files), fs::end(files));
#endif
  }
  static constexpr std::size_t kDownloadsBefore =
#ifdef _WIN32
      0;
#else
      1;
#endif

  std::string base() const { return run_->url(); }
  std::string endpoint() const {
    return base() + "/api/launcher-update/%7B%7Btarget%7D%7D/%7B%7Bcurrent_version%7D%7D";
  }

  // Offers the package as the given version, signed with the given key (prehashed unless legacy).
  void offer(const std::string& version, const std::string& key = "ours", bool legacy = false) {
    answer_ = {{"version", version}, {"notes", "Faster patching."}, {"url", base() + "/packages/launcher"},
               {"signature", signer_->sign(key, package_, "skarvelion-launcher " + version, legacy)}};
  }

  Outcome start(const std::string& endpoint, const std::string& answer, int close_after_ms) {
#ifdef _WIN32
    fs::path program = beside_tests(L"updater_app.exe");
    std::string install_path;  // the system installer knows where the program lives
#else
    fs::path program = UPDATER_APP;
    std::string install_path = target_.string();
#endif
    auto code = run_with_output_files(program, {endpoint, key_, install_path, answer, std::to_string(close_after_ms)},
                                      work_ / "out", work_ / "err");
    EXPECT_TRUE(code) << code.error();
    return {code == 0, read(work_ / "out"), read(work_ / "err")};
  }

  static constexpr const char* kOld = "#!/bin/sh\necho old version\n";
  static inline Signer* signer_ = nullptr;
  static inline std::string key_;
  fs::path work_, target_, marker_, package_file_;
#ifdef _WIN32
  std::vector<std::pair<std::wstring, std::optional<std::wstring>>> saved_env_;
#endif
  std::string package_, served_;
  Json answer_;
  std::string asked_path_;
  httplib::Server server_;
  std::optional<skarvelion_launcher::testing::ServerRun> run_;
};

TEST_F(Updater, NoUpdateLeavesTheProgramRunning) {
  for (Json answer : {Json(nullptr), Json{{"version", "0.8.0"}, {"url", "x"}, {"signature", "x"}},
                      Json{{"version", "0.8.0-rc.1"}, {"url", "x"}, {"signature", "x"}}}) {
    SCOPED_TRACE(answer.dump());
    answer_ = answer;
    Outcome o = start(endpoint(), "yes", 800);
    EXPECT_TRUE(o.exited_0);
    EXPECT_EQ(o.out, "exit hook ran\n");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(asked_path_, std::string("/api/launcher-update/") + kTarget + "/0.8.0");
    EXPECT_TRUE(unchanged());
  }
}

TEST_F(Updater, AcceptedUpdateIsInstalled) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy signature" : "prehashed signature");
    reset();
    offer(legacy ? "0.9.0" : "0.8.1-beta.2", "ours", legacy);
    Outcome o = start(endpoint(), "yes", 20000);
    EXPECT_TRUE(o.exited_0) << o.err;
    EXPECT_EQ(o.out, "asked: Update available\n");  // no exit hook
    EXPECT_EQ(o.err, "");
    EXPECT_TRUE(updated());
    EXPECT_EQ(downloads(), 1u);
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
    EXPECT_TRUE(o.exited_0);
    std::string told;
    if (!c.reason.empty())
      told = "told (error): Update failed\nThe update to Bridge Test 1.0.0 failed:\n" + c.reason +
             "\n\nBridge Test 0.8.0 goes on running.\n";
    EXPECT_EQ(o.out, "asked: Update available\n" + told + "exit hook ran\n");
    EXPECT_EQ(o.err, c.reason.empty() ? "" : "update failed: " + c.reason + "\n");
    EXPECT_TRUE(unchanged());
    EXPECT_EQ(downloads(), kDownloadsBefore);  // no download left behind
  }
}

TEST_F(Updater, ServerDownEndsOnlyTheCheck) {
  Outcome o = start("http://127.0.0.1:1/api/launcher-update/%7B%7Btarget%7D%7D/%7B%7Bcurrent_version%7D%7D", "yes", 800);
  EXPECT_TRUE(o.exited_0);
  EXPECT_EQ(o.out, "exit hook ran\n");
  EXPECT_TRUE(o.err.starts_with(std::string("update check failed: error sending request for url "
                                            "(http://127.0.0.1:1/api/launcher-update/") +
                                kTarget + "/0.8.0): "))
      << o.err;
  EXPECT_TRUE(unchanged());
}

}  // namespace
