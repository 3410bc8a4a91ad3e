// The page's side of the shell's HTTP client: the scope check, the page's fetch arguments as a request,
// the options its requests go with, and the answer the page gets.
#pragma once
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/http.h"
#include "shell/json.h"

namespace shell::detail {

// "**" matches any text, "*" any text without "/"; a pattern ending in "/" also covers what lies below it.
bool glob_match(std::string_view text, std::string_view pattern);
bool url_in_scope(std::string_view url, const std::vector<std::string>& patterns);

// How the page's requests go: redirects followed, compressed answers unpacked, a bounded connect.
http::Options page_request_options();

// The page's answer {url, status, ok, headers, rawHeaders, data}, or the parse failure of a 2xx body.
std::expected<Json, std::string> page_answer(const http::Response& response);

// Reads the page's fetch arguments {url, method, headers, body} into a request.
std::expected<http::Request, std::string> request_from_page(const Json& args);

}  // namespace shell::detail
