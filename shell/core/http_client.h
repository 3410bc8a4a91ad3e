// The shell's native HTTP client (libcurl): the scope check, requests with a shared connection cache,
// and the answer the page gets.
#pragma once
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/json.h"

namespace shell::detail {

// "**" matches any text, "*" any text without "/"; a pattern ending in "/" also covers what lies below it.
bool glob_match(std::string_view text, std::string_view pattern);
bool url_in_scope(std::string_view url, const std::vector<std::string>& patterns);

struct HttpRequest {
  std::string url;
  std::string method = "GET";
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
};

struct HttpResponse {
  std::string url;  // after redirects
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // of the final answer, names in lower case
  std::string body;
};

// One client: requests share its connections. Usable from several threads at once.
class HttpClient {
public:
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Blocks until the answer is complete; redirects are followed. The error is a display text.
  std::expected<HttpResponse, std::string> send(const HttpRequest& request);

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The page's answer {url, status, ok, headers, rawHeaders, data}, or the parse failure of a 2xx body.
std::expected<Json, std::string> page_answer(const HttpResponse& response);

// Reads the page's fetch arguments {url, method, headers, body} into a request.
std::expected<HttpRequest, std::string> request_from_page(const Json& args);

// Makes sure libcurl's global set-up has run; safe to call from any thread.
void ensure_curl();

}  // namespace shell::detail
