// The patch download: one libcurl client per download, the body streamed into a file as it arrives, and
// libcurl's failures mapped to the texts the page is given.
#include <curl/curl.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>

#include "game_patch.h"
#include "platform/process.h"

namespace skarvelion_launcher::game_patch {

namespace {

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// The address as the client understands it, or nullopt when it cannot be parsed at all.
struct ParsedUrl {
  std::string text;
  std::string scheme;
  bool has_host = false;
};

std::optional<ParsedUrl> parse_url(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  if (!handle) return std::nullopt;
  if (curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  ParsedUrl parsed;
  auto part = [&](CURLUPart which) -> std::optional<std::string> {
    char* value = nullptr;
    if (curl_url_get(handle.get(), which, &value, 0) != CURLUE_OK || !value) return std::nullopt;
    std::string text(value);
    curl_free(value);
    return text;
  };
  parsed.text = part(CURLUPART_URL).value_or(url);
  parsed.scheme = part(CURLUPART_SCHEME).value_or("");
  auto host = part(CURLUPART_HOST);
  parsed.has_host = host && !host->empty();
  return parsed;
}

// What the callbacks share during one transfer.
struct Transfer {
  const DownloadTarget* target = nullptr;
  std::unique_ptr<std::FILE, FileCloser> file;
  std::optional<std::string> sink_error;  // a failure of ours that stopped the transfer
  std::exception_ptr fault;               // a fault in a callback, raised again once libcurl has returned
  bool head_done = false;                 // the head of the final answer has been read
  int status = 0;                         // of the answer whose head is being read
  bool location = false;

  bool open() {
    auto path = (*target)();
    if (!path) {
      sink_error = path.error();
      return false;
    }
    errno = 0;
    file.reset(std::fopen(path->c_str(), "wb"));
    if (!file) {
      sink_error = platform::os_error_text(errno);
      return false;
    }
    return true;
  }
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  try {
    size_t n = size * count;
    if (!t->file && !t->open()) return CURL_WRITEFUNC_ERROR;
    if (n == 0) return 0;
    errno = 0;
    if (std::fwrite(data, 1, n, t->file.get()) != n) {
      t->sink_error = errno ? platform::os_error_text(errno) : "failed to write whole buffer";
      return CURL_WRITEFUNC_ERROR;
    }
    return n;
  } catch (...) {
    t->fault = std::current_exception();
    return CURL_WRITEFUNC_ERROR;
  }
}

bool starts_with_nocase(std::string_view line, std::string_view prefix) {
  if (line.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(line[i])) != prefix[i]) return false;
  return true;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    t->head_done = false;
    t->location = false;
    auto blank = line.find(' ');
    t->status = blank == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(blank + 1, 3)).c_str());
  } else if (starts_with_nocase(line, "location:")) {
    t->location = true;
  } else if (line == "\r\n" || line == "\n") {
    // Interim answers and the redirects that the client follows are not the answer the body comes with.
    bool followed = t->status >= 300 && t->status < 400 && t->location;
    t->head_done = t->status >= 200 && !followed;
  }
  return n;
}

}  // namespace

std::expected<void, std::string> download_patch_archive(const std::string& url, const DownloadTarget& target) {
  auto parsed = parse_url(url);
  if (!parsed) return std::unexpected("builder error");
  if ((parsed->scheme != "http" && parsed->scheme != "https") || !parsed->has_host)
    return std::unexpected("builder error for url (" + parsed->text + ")");

  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) return std::unexpected("builder error for url (" + parsed->text + ")");
  std::unique_ptr<curl_slist, ListDeleter> headers(curl_slist_append(nullptr, "Accept: */*"));

  Transfer transfer;
  transfer.target = &target;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, parsed->text.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // we run on worker threads
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);

  CURLcode code = curl_easy_perform(c);
  if (transfer.fault) std::rethrow_exception(transfer.fault);
  if (transfer.sink_error) return std::unexpected(*transfer.sink_error);

  if (code != CURLE_OK) {
    char* effective = nullptr;
    curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective);
    std::string suffix = " for url (" + std::string(effective ? effective : parsed->text.c_str()) + ")";
    long redirects = 0;
    curl_easy_getinfo(c, CURLINFO_REDIRECT_COUNT, &redirects);
    if (code == CURLE_TOO_MANY_REDIRECTS || (code == CURLE_UNSUPPORTED_PROTOCOL && redirects > 0))
      return std::unexpected("error following redirect" + suffix);
    if (transfer.head_done) return std::unexpected("request or response body error" + suffix);
    return std::unexpected("error sending request" + suffix);
  }

  // An empty body still makes an (empty) file.
  if (!transfer.file && !transfer.open()) return std::unexpected(*transfer.sink_error);
  std::FILE* file = transfer.file.release();
  errno = 0;
  if (std::fclose(file) != 0) return std::unexpected(platform::os_error_text(errno));
  return {};
}

}  // namespace skarvelion_launcher::game_patch
