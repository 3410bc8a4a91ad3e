// The patch download: its stall limit (a server that stops sending ends the download with its own text,
// one that sends slowly but steadily is waited for to the end), the order of its errors when the file
// cannot be made, and the addresses it can read.
#include <gtest/gtest.h>

#include <algorithm>

#include "address_cases.h"
#include "game_patch.h"
#include "os_error.h"
#include "patch_harness.h"
#include "stand_in.h"

namespace patch_test {
namespace {

using skarvelion_launcher::game_patch::download_patch_archive;

// For a server that goes silent: short, to keep the tests quick.
constexpr std::chrono::milliseconds kStall = std::chrono::seconds(1);
// For one that keeps moving: far above its gaps, so that a loaded machine's late wake-up of the server
// (seen at over 700 ms on two busy cores) is not taken for silence.
constexpr std::chrono::milliseconds kMovingStall = std::chrono::seconds(3);

// What /trickles sends: 20 bytes of each letter from a to p.
const std::string kTrickled = [] {
  std::string text;
  for (char c = 'a'; c <= 'p'; ++c) text += std::string(20, c);
  return text;
}();

class PatchDownload : public ::testing::Test {
protected:
  void SetUp() override {
    // 100 bytes, then silence until the client gives up (or the test ends).
    server_.Get("/stalls", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(100000, "application/zip", [this](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset == 0) return sink.write(std::string(100, 'P').data(), 100);
        for (int i = 0; i < 100 && !stopping_ && sink.is_writable(); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return false;
      });
    });
    // 20 bytes every 250 ms for about four seconds: longer than kMovingStall in all, never quiet for it
    // unless the machine holds the server back; the time of each write is recorded as it starts.
    server_.Get("/trickles", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(kTrickled.size(), "application/zip", [this](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset > 0) std::this_thread::sleep_for(std::chrono::milliseconds(250));
        {
          std::lock_guard lock(writes_mutex_);
          writes_.push_back(std::chrono::steady_clock::now());
        }
        return sink.write(std::string(20, static_cast<char>('a' + offset / 20)).data(), 20);
      });
    });
    server_.Get("/files/a.zip", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("PK archive bytes", "application/zip");
    });
    run_.emplace(server_);
    dir_ = skarvelion_launcher::testing::make_temp_dir();
  }
  void TearDown() override {
    stopping_ = true;
    run_.reset();
    fs::remove_all(dir_);
  }
  std::string url(const std::string& path) const { return run_->url(path); }
  std::expected<void, std::string> download(const std::string& path, std::chrono::milliseconds stall) {
    return download_patch_archive(url(path), [this]() -> std::expected<fs::path, std::string> { return dir_ / "patch.zip"; },
                                  stall);
  }
  // A download into what `target` names; `calls` counts how often it is asked.
  std::expected<void, std::string> download_to(const std::string& address,
                                               std::function<std::expected<fs::path, std::string>()> target, int& calls,
                                               std::chrono::milliseconds stall) {
    return download_patch_archive(address, [&]() { return ++calls, target(); }, stall);
  }

  // When /trickles began to write each piece.
  std::vector<std::chrono::steady_clock::time_point> trickle_writes() {
    std::lock_guard lock(writes_mutex_);
    return writes_;
  }

  httplib::Server server_;
  std::atomic<bool> stopping_ = false;
  std::mutex writes_mutex_;
  std::vector<std::chrono::steady_clock::time_point> writes_;
  fs::path dir_;
  std::optional<skarvelion_launcher::testing::ServerRun> run_;
};

TEST_F(PatchDownload, StalledDownloadEnds) {
  auto started = std::chrono::steady_clock::now();
  auto downloaded = download("/stalls", kStall);
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(downloaded);
  EXPECT_EQ(downloaded.error(), "transfer stalled for url (" + url("/stalls") + "): no data for 1 second");
  EXPECT_LT(took, std::chrono::seconds(4));
  EXPECT_EQ(read_file(dir_ / "patch.zip"), std::string(100, 'P'));  // what came before the silence
}

TEST_F(PatchDownload, SlowButMovingDownloadGoesOn) {
  auto downloaded = download("/trickles", kMovingStall);
  if (!downloaded) {
    // Judged by the server's record: only a machine that really held the server back may end this
    // download, and then with the stall text. A wrong stall would show the record's gaps of 250 ms; a
    // real silence one of about the limit, of which half is asked, since the record is taken beside the
    // writes and not at them.
    auto ended = std::chrono::steady_clock::now();
    auto writes = trickle_writes();
    ASSERT_FALSE(writes.empty()) << downloaded.error();
    writes.push_back(ended);
    std::chrono::steady_clock::duration silence{};
    for (std::size_t i = 1; i < writes.size(); ++i) silence = std::max(silence, writes[i] - writes[i - 1]);
    EXPECT_GE(silence, kMovingStall / 2) << downloaded.error();
    EXPECT_EQ(downloaded.error(), "transfer stalled for url (" + url("/trickles") + "): no data for 3 seconds");
    return;
  }
  EXPECT_EQ(read_file(dir_ / "patch.zip"), kTrickled);
}

// The file comes after the download: when it cannot be made or written while the body still arrives, a
// download that then fails ends with its own text, one that completes with the file's.
TEST_F(PatchDownload, DownloadFailureComesBeforeTheFilesFailure) {
  const std::string no_folder = "cannot make the folder at path \"tmp\"";
  const struct {
    const char* path;
    std::chrono::milliseconds stall;
    bool folder_fails;  // else the file's folder is missing
    std::string text;
  } cases[] = {
      {"/stalls", kStall, true, "transfer stalled for url (" + url("/stalls") + "): no data for 1 second"},
      {"/stalls", kStall, false, "transfer stalled for url (" + url("/stalls") + "): no data for 1 second"},
      {"/trickles", kMovingStall, true, no_folder},
      {"/trickles", kMovingStall, false, ""},  // the system's "not found" for the file
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.folder_fails ? ", no folder" : ", no file"));
    int calls = 0;
    auto downloaded = download_to(url(c.path), [&]() -> std::expected<fs::path, std::string> {
      if (c.folder_fails) return std::unexpected(no_folder);
      return dir_ / "missing" / "patch.zip";
    }, calls, c.stall);
    ASSERT_FALSE(downloaded);
    if (c.text.empty())
      EXPECT_THAT(downloaded.error(), skarvelion_launcher::testing::IsOsError(skarvelion_launcher::testing::kPathNotFound));
    else
      EXPECT_EQ(downloaded.error(), c.text);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
  }
}

TEST_F(PatchDownload, AddressesThatCannotBeParsedOrFetched) {
  for (const auto& c : skarvelion_launcher::testing::kAddressCases) {
    const std::string text = skarvelion_launcher::testing::with_port(c.text, run_->port());
    SCOPED_TRACE(text);
    fs::remove(dir_ / "patch.zip");
    int calls = 0;
    auto downloaded = download_to(text, [this]() -> std::expected<fs::path, std::string> { return dir_ / "patch.zip"; },
                                  calls, kStall);
    if (skarvelion_launcher::testing::web_address(c.read_as)) {
      ASSERT_TRUE(downloaded) << downloaded.error();
      EXPECT_EQ(read_file(dir_ / "patch.zip"), "PK archive bytes");
      continue;
    }
    ASSERT_FALSE(downloaded);
    EXPECT_EQ(downloaded.error(), c.read_as ? "builder error for url (" +
                                                  skarvelion_launcher::testing::with_port(c.read_as, run_->port()) + ")"
                                            : "builder error");
    EXPECT_EQ(calls, 0);
  }
}

}  // namespace
}  // namespace patch_test
