// The rules by which the page's requests reach the shell's HTTP client and its answers reach the page.
#include "http_client.h"

#include <algorithm>
#include <cctype>

namespace shell::detail {

http::Options page_request_options() {
  // Only the connect time and decompression are set here; every other option, the redirect limit
  // and the per-address check included, keeps its default.
  http::Options options;
  options.connect_timeout = std::chrono::seconds(30);
  options.decompress = true;
  return options;
}

// Matches the whole text, recursing one pattern character at a time; other characters must match
// exactly, case included.
bool glob_match(std::string_view text, std::string_view pattern) {
  if (pattern.empty()) return text.empty();
  if (pattern.starts_with("**")) {
    // "**" tries every split of the remaining text, slashes included.
    for (std::size_t i = 0; i <= text.size(); ++i)
      if (glob_match(text.substr(i), pattern.substr(2))) return true;
    return false;
  }
  if (pattern.front() == '*') {
    for (std::size_t i = 0; i <= text.size(); ++i) {
      if (glob_match(text.substr(i), pattern.substr(1))) return true;
      if (i < text.size() && text[i] == '/') break;
    }
    return false;
  }
  return !text.empty() && text.front() == pattern.front() && glob_match(text.substr(1), pattern.substr(1));
}

bool url_in_scope(std::string_view url, const std::vector<std::string>& patterns) {
  // The patterns are matched against the parsed address, whose scheme the parser gives in lower case,
  // so "HTTPS://host/" is judged as "https://host/". What does not parse is in no scope.
  auto parsed = http::parse_url(url);
  if (!parsed) return false;
  const std::string& normal = parsed->text;
  std::string with_slash = normal + "/";
  return std::ranges::any_of(patterns, [&](const std::string& p) {
    return glob_match(normal, p) || (p.ends_with("/") && glob_match(with_slash, p));
  });
}

namespace {

bool clean_header_text(std::string_view s) {
  // CR, LF and NUL are refused, so a name or value cannot end its header line early.
  return std::ranges::none_of(s, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

std::string lower(std::string s) {
  std::ranges::transform(s, s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

std::expected<Json, std::string> page_answer(const http::Response& response) {
  long status = response.head.status;
  bool ok = status >= 200 && status <= 299;
  Json headers = Json::object();
  Json raw = Json::object();
  for (const auto& [name, value] : response.head.headers) {
    raw[name].push_back(value);
    // Repeated names are joined in arrival order in headers and kept apart in rawHeaders: values
    // "a" and "b" give "a, b" and ["a", "b"].
    headers[name] = headers.contains(name) ? headers[name].get<std::string>() + ", " + value : value;
  }
  Json data;
  // An empty 2xx body becomes {}; an empty body with any other status fails to parse and becomes
  // the empty text.
  if (ok && response.body.empty()) {
    data = Json::object();
  } else {
    try {
      data = Json::parse(response.body);
    } catch (const Json::parse_error& e) {
      // Only a 2xx answer must be JSON; otherwise the body is handed over as text.
      if (ok) {
        std::string what = e.what();
        // Keeps what follows the first "] " of the parser's message, dropping its bracketed id.
        if (auto at = what.find("] "); at != std::string::npos) what = what.substr(at + 2);
        return std::unexpected("Failed to parse response `" + response.body + "` as JSON: " + what);
      }
      data = response.body;
    }
  }
  return Json{{"url", response.head.url}, {"status", status}, {"ok", ok},
              {"headers", headers},  {"rawHeaders", raw},         {"data", data}};
}

std::expected<http::Request, std::string> request_from_page(const Json& args) {
  http::Request request;
  if (!args.is_object() || !args.contains("url") || !args["url"].is_string())
    return std::unexpected("invalid request: `url` must be a text");
  request.url = args["url"].get<std::string>();
  // An explicit null counts as absent. The method is upper-cased and must be letters only, so
  // "get" becomes "GET" and "M-SEARCH" fails.
  if (args.contains("method") && !args["method"].is_null()) {
    if (!args["method"].is_string()) return std::unexpected("invalid request: `method` must be a text");
    request.method = args["method"].get<std::string>();
    std::ranges::transform(request.method, request.method.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (request.method.empty() || !std::ranges::all_of(request.method, [](unsigned char c) { return std::isalpha(c); }))
      return std::unexpected("invalid request: unknown method");
  }
  bool has_content_type = false;
  if (args.contains("headers") && !args["headers"].is_null()) {
    if (!args["headers"].is_object()) return std::unexpected("invalid request: `headers` must be an object");
    for (const auto& [name, value] : args["headers"].items()) {
      if (!value.is_string()) return std::unexpected("invalid request: header " + name + " must be a text");
      const std::string& text = value.get_ref<const std::string&>();
      // Empty names and names with a colon are refused, so a name cannot smuggle in a value.
      if (name.empty() || name.find(':') != std::string::npos || !clean_header_text(name) || !clean_header_text(text))
        return std::unexpected("invalid request: header " + name + " is not a valid header");
      // Compared in lower case, so a page's "content-type" suppresses the default Content-Type
      // added below.
      if (lower(name) == "content-type") has_content_type = true;
      request.headers.emplace_back(name, text);
    }
  }
  if (args.contains("body") && !args["body"].is_null()) {
    const Json& body = args["body"];
    // A body that is not an object with a text type, a plain string body among them, ends in the
    // unknown body type error.
    std::string type = body.is_object() && body.contains("type") && body["type"].is_string()
                           ? body["type"].get<std::string>() : std::string();
    if (type == "Json" && body.contains("payload")) {
      // Compact form with no indent; text that is not valid UTF-8 is replaced instead of throwing.
      request.body = body["payload"].dump(-1, ' ', false, Json::error_handler_t::replace);
      if (!has_content_type) request.headers.emplace_back("Content-Type", "application/json");
    } else if (type == "Text" && body.contains("payload") && body["payload"].is_string()) {
      request.body = body["payload"].get<std::string>();
      if (!has_content_type) request.headers.emplace_back("Content-Type", "text/plain;charset=UTF-8");
    } else {
      return std::unexpected("invalid request: unknown body type");
    }
  }
  return request;
}

}  // namespace shell::detail
