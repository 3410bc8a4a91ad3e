// The patch download: one HTTP client per download, https only (plain http to this machine alone), the
// body streamed into a file as it arrives, a stall limit, and the client's failures as the page's texts.
#include <optional>
#include <span>

#include "game_patch.h"
#include "platform/files.h"
#include "shell/http.h"

namespace skarvelion_launcher::game_patch {

namespace {

// The target file, made when the first bytes arrive. The download comes first: when the file cannot be
// made or written, the rest of the body is still read and dropped, so that a download that then fails ends
// with its own text.
struct PatchFile {
  const DownloadTarget* target = nullptr;
  std::optional<platform::File> file;
  std::optional<std::string> failure;  // the first failure to make or write the file

  std::expected<void, std::string> open() {
    auto path = (*target)();
    if (!path) return std::unexpected(path.error());
    auto made = platform::File::create_truncate(*path);
    if (!made) return std::unexpected(made.error());
    file.emplace(std::move(*made));
    return {};
  }

  void write(std::string_view bytes) {
    if (failure) return;
    if (!file)
      if (auto opened = open(); !opened) {
        failure = opened.error();
        return;
      }
    if (auto put = file->write_all(std::as_bytes(std::span(bytes))); !put) failure = put.error();
  }
};

std::string page_text(const shell::http::Error& error) {
  // The client's detail stays out of the page's texts, except for a stall, where it says how long.
  return error.failure == shell::http::Failure::Stalled ? shell::http::error_text_with_detail(error)
                                                        : shell::http::error_text(error);
}

}  // namespace

std::expected<void, std::string> download_patch_archive(const std::string& url, const DownloadTarget& target,
                                                        std::chrono::milliseconds stall) {
  PatchFile patch{&target, std::nullopt, std::nullopt};
  shell::http::Sink sink{{}, [&](std::string_view bytes) -> std::expected<void, std::string> {
                           patch.write(bytes);
                           return {};
                         }};
  shell::http::Options options;
  options.check = shell::http::https_or_loopback;
  options.stall = stall;

  shell::http::Client client;
  auto head = client.send(shell::http::Request{"GET", url, {}, std::nullopt}, sink, options);
  if (!head) return std::unexpected(page_text(head.error()));
  if (patch.failure) return std::unexpected(*patch.failure);

  // An empty body still makes an (empty) file.
  if (!patch.file)
    if (auto opened = patch.open(); !opened) return opened;
  return patch.file->close();
}

}  // namespace skarvelion_launcher::game_patch
