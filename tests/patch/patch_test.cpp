// The patch command end to end: served over local HTTP, answered through the command path, with the
// stand-in package tools. Every run must leave no temporary folder or script behind.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "closed_port.h"
#include "harness.h"
#include "os_error.h"
#include "patch_harness.h"
#include "platform/files.h"
#include "stand_in.h"
#include "zip_writer.h"

namespace patch_test {
namespace {

// Replies are compared whole with EXPECT_EQ, so a success must carry exactly `ok: true` and a null
// value, and a failure must carry `ok: false` and that exact text.
Json ok() { return {{"ok", true}, {"value", nullptr}}; }
Json failed(const std::string& text) { return {{"ok", false}, {"value", text}}; }

using skarvelion_launcher::testing::IsOsError;
using skarvelion_launcher::testing::kFileNotFound;
using skarvelion_launcher::testing::kPathNotFound;
using skarvelion_launcher::platform::path_to_utf8;

// A failed answer whose text is the system's: compared by form where the wording is the system's own.
::testing::AssertionResult failed_with(const Json& reply, skarvelion_launcher::testing::OsError error,
                                       const std::string& prefix = "", const std::string& suffix = "") {
  // A reply with no "ok" key counts as a success here and is rejected. A non-string value is
  // rejected too, so reading the text below cannot throw.
  if (reply.value("ok", true) || !reply["value"].is_string())
    return ::testing::AssertionFailure() << "not a failure: " << reply.dump();
  const std::string text = reply["value"];
  // `prefix` and `suffix` go on to IsOsError, so a caller can allow launcher text around the
  // system's own wording. On a mismatch, the whole text becomes the failure message.
  if (!IsOsError(error, prefix, suffix).Matches(text)) return ::testing::AssertionFailure() << text;
  return ::testing::AssertionSuccess();
}

// A path as the launcher writes it: base joined by the platform's rule with relative, which stays as written.
std::string shown(const fs::path& base, const std::string& relative = "") {
  // `relative` goes through fs::path and `/=`, which adds the preferred separator only between the
  // parts. An empty `relative` leaves `base` with no trailing separator: shown(packages) is the
  // folder itself, and shown(packages, "backup") is the folder, one separator, then "backup".
  fs::path path = base;
  if (!relative.empty()) path /= fs::path(relative);
  return path_to_utf8(path);
}
// A one-character string rather than a char, so it can be concatenated into expected paths and
// regex sources that end in a separator.
const std::string kSeparator(1, static_cast<char>(fs::path::preferred_separator));

#ifdef _WIN32
// The wording of a zero exit, as it appears in the launcher's tool-result line, differs by
// platform. PackageIsPatchedOnceThenLeftAlone builds its expected line from it.
constexpr const char* kExitedWithZero = "exit code: 0";
#else
constexpr const char* kExitedWithZero = "exit status: 0";
#endif

// What the test framework itself leaves in the temporary folder while it captures the output (on Windows).
bool framework_file(const std::string& name) { return name.starts_with("gte") && name.ends_with(".tmp"); }

// The system's temporary folder for this process.
void set_temp_dir(const fs::path& dir) {
#ifdef _WIN32
  // GetTempPath consults TMP before TEMP, so setting TMP alone redirects this process's temporary
  // folder. Elsewhere TMPDIR, which std::filesystem::temp_directory_path reads, plays that part.
  SetEnvironmentVariableW(L"TMP", dir.c_str());
#else
  ::setenv("TMPDIR", dir.c_str(), 1);
#endif
}
void reset_temp_dir() {
#ifdef _WIN32
  // A null value deletes the variable, so the inherited lookup applies again. It runs in TearDown
  // before `root` is removed, so a later test never points at a deleted folder.
  SetEnvironmentVariableW(L"TMP", nullptr);
#else
  ::unsetenv("TMPDIR");
#endif
}

// The stand-in package tools: scripts on Linux, one helper program under both names on Windows.
fs::path stand_in_tool(const char* name) {
#ifdef _WIN32
  (void)name;
  // The name is ignored because a single helper serves as both tools. It is looked for beside the
  // running test executable, whose path fills a MAX_PATH buffer.
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return fs::path(self).parent_path() / L"stand_in_tool.exe";
#else
  // Each tool is a separate script in the source tree, found through the build's
  // SKARVELION_SOURCE_DIR.
  return fs::path(SKARVELION_SOURCE_DIR) / "tests/patch/tools" / name;
#endif
}

// Each triple is read as hash, script entry, package path, in that order. An empty vector gives
// `{"patches":[]}`, the empty list most tests use to get past the package stage without running a
// tool.
std::string manifest(const std::vector<std::array<std::string, 3>>& patches) {
  Json list = Json::array();
  for (const auto& [hash, script, upk] : patches) list.push_back({{"file_hash", hash}, {"patch_file", script}, {"upk_file", upk}});
  return Json{{"patches", list}}.dump();
}

// Every path below dir, relative to it.
// What the folder holds, as far as it can be read: the command may be removing a part of it meanwhile.
std::set<std::string> tree(const fs::path& dir) {
  // The error_code overloads stop the walk instead of throwing when a folder vanishes or cannot be
  // read. Names collected up to then are kept.
  std::set<std::string> names;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    names.insert(it->path().lexically_relative(dir).generic_string());
  return names;
}

const std::string kOriginal = "original core\n";
const std::string kPatched = "patched\r\ncore";  // as the stand-in patcher writes it from the script below
// The first line names the package. What follows the first newline matches kPatched byte for byte,
// carriage return included, so the digest check also proves the bytes passed through unchanged.
const std::string kScript = "Core.upk\npatched\r\ncore";

class PatchCommand : public ::testing::Test {
protected:
  // `tmp` becomes the process's temporary folder before any run, which is what lets patch() demand
  // it be empty afterwards.
  void SetUp() override {
    root = skarvelion_launcher::testing::make_temp_dir();
    tmp = root / "tmp";
    fs::create_directories(tmp);
    set_temp_dir(tmp);
    game = root / "game";
    client = game / "client";
    // `res` is the resource folder handed to every run, and the tools are copied under its
    // "resources" subfolder. `packages` is only named here: tests create it through write_file
    // when they need a package.
    res = root / "res";
    tools = res / "resources";
    fs::create_directories(tools);
    for (const char* tool : {"decompress.exe", "PatchUPK.exe"})
      fs::copy_file(stand_in_tool(tool), tools / tool);
    packages = client / "VorlanGame" / "CookedPCConsole";
  }
  void TearDown() override {
    // The variable is reset before `root` is removed.
    reset_temp_dir();
    fs::remove_all(root);
  }

  // Runs the command against url; checks that it answered and left no temporary file.
  Json patch(const std::string& url) {
    // clientDir goes through path_to_utf8 so that non-ASCII client paths survive the JSON message.
    auto answer = run_patch_command({{"url", url}, {"clientDir", path_to_utf8(client)}}, res);
    // The temporary folder is checked after every run, whether it succeeded or failed. Only the
    // test framework's own capture files are tolerated.
    auto left = tree(tmp);
    std::erase_if(left, framework_file);
    EXPECT_EQ(left, std::set<std::string>{}) << "temporary files left by " << url;
    if (!answer.reply) ADD_FAILURE() << "no answer for " << url;
    // With no answer, a null Json is returned, which equals neither ok() nor any failed() text, so
    // the caller's comparison fails as well.
    return answer.reply.value_or(Json());
  }
  Json patch(const ZipWriter& archive) {
    // serve replaces any body already under that name, so repeated calls in one test always fetch
    // the latest archive.
    server.serve("patch.zip", archive.bytes());
    return patch(server.url("/files/patch.zip"));
  }
  // Runs and keeps what the launcher wrote to standard output.
  Json patch_logged(const ZipWriter& archive, std::string& out) {
    ::testing::internal::CaptureStdout();
    // patch() reports through EXPECT and ADD_FAILURE, which do not throw, so GetCapturedStdout
    // below always ends the capture started above.
    Json reply = patch(archive);
    out = ::testing::internal::GetCapturedStdout();
    return reply;
  }
  std::string calls() const { return read_file(tools / "calls.log"); }

  LocalServer server;
  fs::path root, tmp, game, client, res, tools, packages;
};

TEST_F(PatchCommand, DownloadsThatGiveNoArchive) {
  // closed_port gives a port with nothing listening, so the connection is refused rather than
  // timing out.
  const std::string refused = "http://127.0.0.1:" + std::to_string(skarvelion_launcher::testing::closed_port()) + "/files/patch.zip";
  const std::string no_archive = "invalid Zip archive: No valid central directory found";
  const struct {
    std::string url, text;
  } cases[] = {
      {server.url("/files/not-there.zip"), no_archive},  // a 404 with an HTML page
      {server.url("/empty"), no_archive},
      {refused, "error sending request for url (" + refused + ")"},
      {server.url("/loop"), "error following redirect for url (" + server.url("/loop") + ")"},
#ifndef _WIN32  // Wine's WinHTTP takes a body that ends early for a whole one (the HTTP client's own suite)
      {server.url("/truncated"), "request or response body error for url (" + server.url("/truncated") + ")"},
#endif
      {"not a url", "builder error"},
      {"ftp://127.0.0.1/patch.zip", "builder error for url (ftp://127.0.0.1/patch.zip)"},
  };
  // A 404 page and an empty body both download without error and fail only when opened as an
  // archive. No case gets as far as making the client folder.
  for (const auto& c : cases) {
    EXPECT_EQ(patch(c.url), failed(c.text)) << c.url;
    EXPECT_FALSE(fs::exists(client)) << c.url;
  }
}

TEST_F(PatchCommand, PlainHttpReachesThisMachineOnly) {
  // Hosts that cannot be looked up: a look-up or a connection would end in "error sending request".
  const std::string off_machine = "http://patches.skarvelion.invalid/files/patch.zip";
  // Hosts under .invalid never resolve. Getting this refusal rather than "error sending request"
  // shows the check comes before any look-up, both at the start and at a redirect.
  const std::string refusal = "refused to fetch " + off_machine + " over plain http: only https is allowed off this machine";
  EXPECT_EQ(patch(off_machine), failed(refusal));
  EXPECT_EQ(patch(server.url("/redirect?to=") + off_machine), failed(refusal));  // refused at the redirect
  // https to the same host passes the check and fails at the look-up instead.
  EXPECT_EQ(patch("https://patches.skarvelion.invalid/files/patch.zip"),
            failed("error sending request for url (https://patches.skarvelion.invalid/files/patch.zip)"));
  EXPECT_FALSE(fs::exists(client));

  server.serve("patch.zip", ZipWriter().file("client_files/a.txt", "a").file("upk_patches/manifest.json", manifest({})).bytes());
  EXPECT_EQ(patch("http://localhost:" + std::to_string(server.port()) + "/files/patch.zip"), ok());
  EXPECT_EQ(read_file(client / "a.txt"), "a");
}

TEST_F(PatchCommand, TemporaryFolderThatCannotBeMade) {
  server.serve("patch.zip", ZipWriter().file("client_files/a.txt", "a").bytes());
  // The folder named here does not exist, so the launcher's own temporary folder under it cannot
  // be made. No patch() is used because its empty-folder check would read a folder that does not
  // exist.
  set_temp_dir(root / "no-such-folder");
  auto answer = run_patch_command({{"url", server.url("/files/patch.zip")}, {"clientDir", path_to_utf8(client)}}, res);
  ASSERT_TRUE(answer.reply);
  const std::string text = (*answer.reply)["value"];
  // The path in quotes, each backslash doubled.
  const std::string folder = std::regex_replace(
      std::regex_replace(shown(root / "no-such-folder") + kSeparator, std::regex("\\\\"), "\\\\"),
      std::regex("[.^$|()\\[\\]{}*+?\\\\]"), "\\$&");
  const auto at = text.find(" at path ");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_THAT(text.substr(0, at), IsOsError(kPathNotFound));
  EXPECT_TRUE(std::regex_match(text.substr(at), std::regex(" at path \"" + folder + "skarvelion_tmp[A-Za-z0-9]{6}\"")))
      << text;
  EXPECT_FALSE(fs::exists(client));
}

TEST_F(PatchCommand, ClientFilesLandBelowTheClientFolderOnly) {
  write_file(client / "top.txt", "old top");
  write_file(client / "keep.txt", "keep");
  const std::string absolute = root.generic_string() + "/slip-absolute.txt";
  ZipWriter archive;
  archive.folder("client_files/")
      .file("client_files/deep/er/file.txt", "two levels down")
      .file("client_files/top.txt", "new top", false)
      .folder("client_files/made/")
      .file("client_files//double.txt", "leading separators dropped")
      .file("client_files/./dot/./f.txt", "dots kept")
      // Not under the prefix.
      .file("client_files\\skipped.txt", "x")
      .file("Client_files/skipped.txt", "x")
      .file("client_files", "x")
      .file("client_filesX/skipped.txt", "x")
      // Names that would leave the client folder.
      .file("../slip-1.txt", "x")
      .file(absolute, "x")
      .file("C:/slip-3.txt", "x")
      .file("c:\\slip-3b.txt", "x")
      .file("\\\\server\\share\\slip-4.txt", "x")
      .file("client_files/../slip-5.txt", "x")
      .file("client_files/a/../../slip-6.txt", "x")
      .file("client_files/..\\slip-7.txt", "x")
      .file("client_files/\\..\\slip-8.txt", "x")
      .file("client_files/C:/slip-9.txt", "x")
      .file(std::string("client_files/nul\0.txt", 21), "x")
      .file("upk_patches/manifest.json", manifest({}));
  // Followed through a redirect, as the service's storage may answer.
  server.serve("patch.zip", archive.bytes());
  // /moved/ answers with a redirect to /files/, so the archive arrives only after a redirect is
  // followed.
  EXPECT_EQ(patch(server.url("/moved/patch.zip")), ok());

  // Outside the client folder, only what SetUp made may exist. The empty manifest means no tool
  // ran, so no calls.log appears.
  auto outside = tree(root);
  std::erase_if(outside, [](const std::string& n) { return n.starts_with("game/client/"); });
  EXPECT_EQ(outside, (std::set<std::string>{"game", "game/client", "res", "res/resources", "res/resources/decompress.exe",
                                            "res/resources/PatchUPK.exe", "tmp"}));
  // The "." segments name the folder they sit in, so the entry lands at dot/f.txt. The backup
  // folder below the packages appears even though the manifest lists nothing.
  EXPECT_EQ(tree(client), (std::set<std::string>{"deep", "deep/er", "deep/er/file.txt", "top.txt", "keep.txt", "made",
                                                 "double.txt", "dot", "dot/f.txt", "VorlanGame",
                                                 "VorlanGame/CookedPCConsole", "VorlanGame/CookedPCConsole/backup"}));
  EXPECT_EQ(read_file(client / "deep/er/file.txt"), "two levels down");
  EXPECT_EQ(read_file(client / "top.txt"), "new top");
  // Extraction overwrites named files but never clears the folder, so keep.txt keeps its old text.
  EXPECT_EQ(read_file(client / "keep.txt"), "keep");
  EXPECT_FALSE(fs::exists(absolute));
}

TEST_F(PatchCommand, ClientFolderIsMadeByTheFirstEntryBelowIt) {
  // patch() reads `client` at call time, so pointing it at three missing levels tests that the
  // launcher creates the whole chain.
  client = root / "new" / "sub" / "client";
  EXPECT_EQ(patch(ZipWriter().folder("client_files/").file("upk_patches/manifest.json", manifest({}))), ok());
  // No file, and the backup folder exists even for an empty list.
  EXPECT_EQ(tree(client), (std::set<std::string>{"VorlanGame", "VorlanGame/CookedPCConsole",
                                                 "VorlanGame/CookedPCConsole/backup"}));
}

TEST_F(PatchCommand, FirstEntryThatFailsEndsTheRun) {
  // The digest of kPatched makes a passing case reach the script. These cases fail earlier, so no
  // tool is expected to run.
  const std::string script_manifest = manifest({{sha256_hex(kPatched), "Core.script", "Core.upk"}});
  const struct {
    std::string name;
    std::vector<ZipEntry> entries;
    std::string text;
    std::set<std::string> files;
  } cases[] = {
      {"encrypted script",
       {{"client_files/a.txt", "a"}, {"upk_patches/Core.script", kScript, false, true}, {"client_files/b.txt", "b"},
        {"upk_patches/manifest.json", script_manifest}},
       "unsupported Zip archive: Password required to decrypt file",
       {"a.txt"}},
      {"encrypted entry with an unsafe name",
       {{"client_files/a.txt", "a"}, {"../x.txt", "x", true, true}, {"upk_patches/manifest.json", manifest({})}},
       "unsupported Zip archive: Password required to decrypt file",
       {"a.txt"}},
      {"checksum mismatch",
       {{"client_files/a.txt", "a"}, {"client_files/bad.bin", "all of the data", true, false, true},
        {"client_files/c.txt", "c"}, {"upk_patches/manifest.json", manifest({})}},
       "Invalid checksum",
       {"a.txt", "bad.bin"}},
      {"no manifest", {{"client_files/a.txt", "a"}, {"upk_patches\\manifest.json", manifest({})}},
       "specified file not found in archive", {"a.txt"}},
  };
  for (const auto& c : cases) {
    // Each case starts with no client folder, so `files` lists only what that case's run wrote.
    fs::remove_all(client);
    ZipWriter archive;
    for (const auto& e : c.entries) archive.add(e);
    // The encrypted script fails even after b.txt's position is reached? No: entries are written
    // in archive order, so a.txt exists and nothing after the failing entry does. A manifest named
    // with a backslash is not found under "upk_patches/manifest.json".
    EXPECT_EQ(patch(archive), failed(c.text)) << c.name;
    // Neither later entries nor the package patching ran.
    EXPECT_EQ(tree(client), c.files) << c.name;
  }
  // After the loop the folder holds the last case's files, where a.txt came first and was written
  // whole.
  EXPECT_EQ(read_file(client / "a.txt"), "a");
}

TEST_F(PatchCommand, ChecksumMismatchLeavesAllTheData) {
  std::string data(300000, 'z');
  // The mismatch surfaces only once the entry has been written out, so the file holds all 300000
  // bytes rather than a prefix.
  EXPECT_EQ(patch(ZipWriter().add({"client_files/bad.bin", data, true, false, true})), failed("Invalid checksum"));
  EXPECT_EQ(read_file(client / "bad.bin"), data);
}

// Entries go in a fixed order: notes, optional script, manifest. `with_script = false` gives a
// manifest that names a script the archive lacks.
ZipWriter package_archive(const std::string& manifest_text, bool with_script = true) {
  ZipWriter archive;
  archive.file("client_files/readme.txt", "patch notes");
  if (with_script) archive.file("upk_patches/Core.script", kScript);
  archive.file("upk_patches/manifest.json", manifest_text);
  return archive;
}

TEST_F(PatchCommand, PackageIsPatchedOnceThenLeftAlone) {
  write_file(packages / "Core.upk", kOriginal);
  const auto archive = package_archive(manifest({{sha256_hex(kPatched), "Core.script", "Core.upk"}}));
  std::string out;
  EXPECT_EQ(patch_logged(archive, out), ok());
  // The first run copies the original into the backup folder before the tools change the package.
  EXPECT_EQ(read_file(packages / "backup/Core.upk.bak"), kOriginal);
  EXPECT_EQ(read_file(packages / "Core.upk"), kPatched);
  EXPECT_NE(out.find("Current hash: " + sha256_hex(kOriginal) + "\nExpected hash: " + sha256_hex(kPatched) + "\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(kExitedWithZero + std::string(", stdout: \"restored Core.upk.bak\\n\", stderr: \"note\\n\"")),
            std::string::npos)
      << out;

  // Exactly the tools' arguments; the script went to a fresh ".tmp" file that is gone again.
  const std::string p = shown(packages);
  std::smatch m;
  const std::string log = calls();
  // The tools log one line per run, with each argument in brackets. decompress gets three
  // arguments (output folder, backup folder, backup file) and PatchUPK gets two (script file,
  // package folder).
  ASSERT_TRUE(std::regex_match(log, m, std::regex("decompress\\.exe \\[(.*)\\] \\[(.*)\\] \\[(.*)\\]\n"
                                                  "PatchUPK\\.exe \\[(.*)\\] \\[(.*)\\]\n")))
      << log;
  EXPECT_EQ(m[1], "-out=" + p);
  EXPECT_EQ(m[2], "-path=" + shown(packages, "backup"));
  EXPECT_EQ(m[3], shown(packages / "backup", "Core.upk.bak"));
  // The script was written to a file in `tmp` named ".tmp" plus six letters or digits. It is gone
  // now, since patch() found `tmp` empty.
  EXPECT_TRUE(std::regex_match(m[4].str(), std::regex(std::regex_replace(shown(tmp) + kSeparator + ".tmp", std::regex("[.^$|()\\[\\]{}*+?\\\\]"), "\\$&") + "[A-Za-z0-9]{6}")))
      << m[4];
  EXPECT_EQ(m[5], p);
  EXPECT_EQ(read_file(tools / "scripts.log"), kScript);

  // On the second run the package's digest already matches, so the log stays exactly as it was and
  // stdout shows only the two hash lines.
  EXPECT_EQ(patch_logged(archive, out), ok());
  EXPECT_EQ(calls(), log) << "no tool runs once the digest matches";
  EXPECT_EQ(out, "Current hash: " + sha256_hex(kPatched) + "\nExpected hash: " + sha256_hex(kPatched) + "\n");
}

TEST_F(PatchCommand, MatchingPackageGetsItsBackupAndNothingElse) {
  // The package already has the expected digest, so the script is never looked for and its absence
  // causes no failure.
  write_file(packages / "Core.upk", kPatched);
  std::string out;
  // The script is missing, which goes unnoticed.
  EXPECT_EQ(patch_logged(package_archive(manifest({{sha256_hex(kPatched), "Core.script", "Core.upk"}}), false), out),
            ok());
  EXPECT_EQ(out, "Current hash: " + sha256_hex(kPatched) + "\nExpected hash: " + sha256_hex(kPatched) + "\n");
  // The backup is still written, holding the already-patched bytes.
  EXPECT_EQ(read_file(packages / "backup/Core.upk.bak"), kPatched);
  EXPECT_FALSE(fs::exists(tools / "calls.log"));
}

TEST_F(PatchCommand, UpperCaseHashPatchesOnEveryRun) {
  write_file(packages / "Core.upk", kOriginal);
  std::string upper = sha256_hex(kPatched);
  // An upper-case hash never equals the computed lower-case one, so every run patches.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const auto archive = package_archive(manifest({{upper, "Core.script", "Core.upk"}}));
  EXPECT_EQ(patch(archive), ok());
  EXPECT_EQ(patch(archive), ok());
  const std::string log = calls();
  // Two runs with two tool lines each make 4 lines. The second run's package was already kPatched,
  // yet the backup keeps kOriginal.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4) << log;
  EXPECT_EQ(read_file(packages / "Core.upk"), kPatched);
  EXPECT_EQ(read_file(packages / "backup/Core.upk.bak"), kOriginal) << "the first backup is never refreshed";
}

TEST_F(PatchCommand, ToolsThatFailAndAMissingScript) {
  const struct {
    std::string name, cue;
    bool script;
    Json reply;  // null: the system's "file not found"
    std::string package;  // afterwards
    int tool_runs;
    bool result_line;
  } cases[] = {
      {"decompressor leaves nothing", "decompress.cue", true, nullptr, "modified", 1, false},
      {"patcher fails", "patch.cue", true, ok(), "pristine", 2, true},
      {"script missing", "", false, failed("specified file not found in archive"), "pristine", 1, true},
      {"decompressor missing", "", true, nullptr, "modified", 0, false},
  };
  // Each case starts from the same state: a modified package, a pristine backup, no log, no client
  // folder beyond those two files.
  for (const auto& c : cases) {
    fs::remove_all(client);
    fs::remove(tools / "calls.log");
    write_file(packages / "Core.upk", "modified");
    write_file(packages / "backup/Core.upk.bak", "pristine");
    // The case's cue file is created empty beside the tools and removed at the end of the
    // iteration, so the next case runs without it.
    if (!c.cue.empty()) write_file(tools / c.cue, "");
    const bool without_tool = c.name == "decompressor missing";
    // Renaming hides the decompressor for this case only. The name is restored at the end of the
    // iteration.
    if (without_tool) fs::rename(tools / "decompress.exe", tools / "decompress.away");
    std::string out;
    Json reply = patch_logged(package_archive(manifest({{sha256_hex(kPatched), "Core.script", "Core.upk"}}), c.script), out);
    // A null expected reply means the system's file-not-found text, whose wording varies by
    // platform and is matched by form.
    if (c.reply.is_null())
      EXPECT_TRUE(failed_with(reply, kFileNotFound)) << c.name;
    else
      EXPECT_EQ(reply, c.reply) << c.name;
    // "pristine" afterwards means the package was replaced from the backup. "modified" means it
    // was never touched.
    EXPECT_EQ(read_file(packages / "Core.upk"), c.package) << c.name;
    EXPECT_EQ(read_file(packages / "backup/Core.upk.bak"), "pristine") << c.name;
    const std::string log = calls();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), c.tool_runs) << c.name << ": " << log;
    // Whether the tools' result line appears in stdout is part of each case's expectation.
    EXPECT_EQ(out.find("Decompressor") != std::string::npos, c.result_line) << c.name << ": " << out;
    if (!c.cue.empty()) fs::remove(tools / c.cue);
    if (without_tool) fs::rename(tools / "decompress.away", tools / "decompress.exe");
  }
}

TEST_F(PatchCommand, PackageInASubfolder) {
  const std::string level = "Level.upk\nlevel patched";
  write_file(packages / "Maps/Level.upk", "level");
  ZipWriter archive;
  archive.file("upk_patches/Level.script", level)
      .file("upk_patches/manifest.json", manifest({{sha256_hex("level patched"), "Level.script", "Maps/Level.upk"}}));
  // The backup folder's own subfolders are not made.
  EXPECT_TRUE(failed_with(patch(archive), kPathNotFound));

  fs::create_directories(packages / "backup/Maps");
  EXPECT_EQ(patch(archive), ok());
  EXPECT_EQ(read_file(packages / "Maps/Level.upk"), "level patched");
  EXPECT_EQ(read_file(packages / "backup/Maps/Level.upk.bak"), "level");
  const std::string log = calls();
  // decompress's first two arguments use the package's own folder (Maps) and a "backup" folder
  // below it, while the backup file itself lies under the top-level backup folder.
  EXPECT_EQ(log.substr(0, log.find('\n')),
            "decompress.exe [-out=" + shown(packages, "Maps") + "] [-path=" + shown(packages / "Maps", "backup") + "] [" +
                shown(packages / "backup", "Maps/Level.upk.bak") + "]");
  // PatchUPK's last argument is the folder holding the package, here Maps.
  EXPECT_TRUE(log.ends_with("] [" + shown(packages, "Maps") + "]\n")) << log;
}

// Names beyond ASCII, on every platform: a client file in a folder of its own and a package whose script
// entry and file are named in UTF-8; a name without the UTF-8 flag is read as code page 437.
TEST_F(PatchCommand, NamesBeyondAscii) {
  using skarvelion_launcher::platform::path_from_utf8;
  const std::string folder = "Hangar \xC3\x84", file = "Flugbuch \xC3\xA9\xE2\x82\xAC.txt";  // Ä, é€
  const std::string package = "\xC3\x9C" "berflug \xE6\x98\x9F.upk";                            // Ü, 星
  const std::string script = "\xC3\x9C" "berflug.script";
  write_file(packages / path_from_utf8(package), kOriginal);
  ZipWriter archive;
  archive.utf8_file("client_files/" + folder + "/" + file, "log")
      .file("client_files/cp437-\xC3\x84.txt", "old name")
      .utf8_file("upk_patches/" + script, package + "\npatched")
      .file("upk_patches/manifest.json", manifest({{sha256_hex("patched"), script, package}}));
  EXPECT_EQ(patch(archive), ok());
  EXPECT_EQ(read_file(client / path_from_utf8(folder) / path_from_utf8(file)), "log");
  // Without the UTF-8 flag, each byte of the name maps to one code page 437 character, so two
  // bytes become two characters, stored again as UTF-8.
  EXPECT_EQ(read_file(client / path_from_utf8("cp437-\xE2\x94\x9C\xC3\xA4.txt")), "old name");  // ├ä
  EXPECT_EQ(read_file(packages / path_from_utf8(package)), "patched");
  EXPECT_EQ(read_file(packages / "backup" / path_from_utf8(package + ".bak")), kOriginal);
}

TEST_F(PatchCommand, HostilePackageNamesAreSkipped) {
  write_file(client / "VorlanGame/Outside.upk", "outside");
  const std::string hash = sha256_hex("anything");
  const std::string absolute = path_to_utf8(client / "VorlanGame/Outside.upk");
  std::string out;
  // Every entry names a path that is absolute, has a drive, climbs out, or holds a NUL. All are
  // skipped without failing the run.
  EXPECT_EQ(patch_logged(package_archive(manifest({{hash, "Core.script", "../Outside.upk"},
                                                   {hash, "Core.script", absolute},
                                                   {hash, "Core.script", "C:\\Outside.upk"},
                                                   {hash, "Core.script", "Sub/../../Outside.upk"},
                                                   {hash, "Core.script", "..\\Outside.upk"},
                                                   {hash, "Core.script", std::string("Core\0.upk", 9)}})),
                         out),
            ok());
  // Skipped entries print no hash lines, run no tool, and create nothing in the packages folder
  // except the backup folder.
  EXPECT_EQ(out, "");
  EXPECT_EQ(read_file(client / "VorlanGame/Outside.upk"), "outside");
  EXPECT_EQ(tree(packages), std::set<std::string>{"backup"});
  EXPECT_FALSE(fs::exists(tools / "calls.log"));
}

TEST_F(PatchCommand, EntriesRunInListOrderUntilOneFails) {
  write_file(packages / "Core.upk", kOriginal);
  write_file(packages / "Third.upk", "third");
  const std::string hash = sha256_hex(kPatched);
  // Entries run in list order. Core.upk is patched, the missing package ends the run with
  // file-not-found, and Third.upk is never reached.
  EXPECT_TRUE(failed_with(patch(package_archive(manifest({{hash, "Core.script", "Core.upk"},
                                            {hash, "Core.script", "Missing.upk"},
                                            {hash, "Core.script", "Third.upk"}}))),
            kFileNotFound));
  EXPECT_EQ(read_file(packages / "Core.upk"), kPatched);
  EXPECT_EQ(read_file(packages / "Third.upk"), "third");
  // Only entries that ran get a backup.
  EXPECT_EQ(tree(packages / "backup"), std::set<std::string>{"Core.upk.bak"});
}

TEST_F(PatchCommand, UnresolvableResourceFolderIsAFault) {
  server.serve("patch.zip", package_archive(manifest({})).bytes());
  ::testing::internal::CaptureStderr();
  // An empty resource path cannot be resolved, so the run ends with no answer. The predicate
  // closes the window once the client files are out and the temporary folder is empty again.
  auto answer = run_patch_command({{"url", server.url("/files/patch.zip")}, {"clientDir", client.string()}},
                                  fs::path(), [&] {
                                    auto left = tree(tmp);
                                    // While stderr is captured, the framework may hold a file in
                                    // `tmp`. That file is ignored here, but the final check below
                                    // runs after the capture ends.
                                    std::erase_if(left, framework_file);  // the captured output's, meanwhile
                                    return fs::exists(client / "readme.txt") && left.empty();
                                  });
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The message dereferences `reply`. gtest evaluates it only when the expectation fails, that is,
  // when a reply exists.
  EXPECT_FALSE(answer.reply) << answer.reply->dump();
  EXPECT_NE(err.find("Could not get resource directory"), std::string::npos) << err;
  EXPECT_EQ(read_file(client / "readme.txt"), "patch notes");
  // The client files were copied, but the package stage never started.
  EXPECT_FALSE(fs::exists(client / "VorlanGame"));
  EXPECT_EQ(tree(tmp), std::set<std::string>{});
}

// One patch at a time, whatever the page does: a second command while one runs is refused, and the run
// gives the flag back however it ends, by an answer or by a fault.
TEST_F(PatchCommand, SecondPatchWhileOneRunsIsRefused) {
  const std::string no_archive = "invalid Zip archive: No valid central directory found";
  server.serve("junk", "not an archive");
  server.serve("patch.zip", package_archive(manifest({})).bytes());
  auto args = [&](const std::string& path) {
    return Json{{"url", server.url(path)}, {"clientDir", client.string()}}.dump();
  };
  shell::testing::Harness h;
  // An empty path, as in UnresolvableResourceFolderIsAFault, makes any run that gets past the
  // client files end without an answer.
  h.resource_dir = fs::path();  // names no resource folder: a patch that gets that far faults
  shell::Builder builder;
  builder.manage<skarvelion_launcher::game::GameProcessState>();
  builder.manage<skarvelion_launcher::PatchRunState>();
  builder.invoke_handler(skarvelion_launcher::dispatch_command);
  h.drive(std::move(builder), [&](shell::testing::Harness& h, shell::AppHandle&) {
    // /held/ blocks in the server until release(), so the first command stays running while the
    // second is sent.
    auto first = std::async(std::launch::async, [&] { return h.invoke("download_and_apply_patch", args("/held/junk")); });
    // Waiting until the held request has arrived ensures the first run has started before the
    // second is sent.
    ASSERT_TRUE(server.wait_for_held(1));
    auto second = h.invoke("download_and_apply_patch", args("/files/patch.zip"));
    EXPECT_FALSE(second.ok);
    EXPECT_EQ(second.value, skarvelion_launcher::kPatchAlreadyRunning);
    EXPECT_FALSE(fs::exists(client)) << "the refused patch wrote into the client folder";
    // Once released, the first download gets "not an archive" and answers with the invalid-archive
    // text, which ends its run.
    server.release();
    auto answered = first.get();
    EXPECT_EQ(answered.value, no_archive);

    // Ended by a fault (no resource folder) after the client files were copied.
    EXPECT_FALSE(h.invoke("download_and_apply_patch", args("/files/patch.zip"), std::chrono::seconds(3)).arrived);
    EXPECT_EQ(read_file(client / "readme.txt"), "patch notes");
    shell::testing::Harness::Answer after;
    // The flag may still be held for a moment after the run ends this way. The loop retries for up
    // to ten seconds and stops at the first answer that is not the refusal.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         std::chrono::steady_clock::now() < until;) {
      after = h.invoke("download_and_apply_patch", args("/files/junk"));
      if (after.value != skarvelion_launcher::kPatchAlreadyRunning) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The invalid-archive text shows a new run actually started, so the run that ended without an
    // answer gave the flag back.
    EXPECT_EQ(after.value, no_archive) << "the faulted run kept the flag";
  });
  // Neither the answered run nor the one that ended without an answer left anything in the
  // temporary folder.
  EXPECT_EQ(tree(tmp), std::set<std::string>{});
}

}  // namespace
}  // namespace patch_test
