// The native HTTP client over libcurl, and the rules by which its answers reach the page.
#include "http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>

namespace shell::detail {

void ensure_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool glob_match(std::string_view text, std::string_view pattern) {
  if (pattern.empty()) return text.empty();
  if (pattern.starts_with("**")) {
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
  std::string with_slash = std::string(url) + "/";
  return std::ranges::any_of(patterns, [&](const std::string& p) {
    return glob_match(url, p) || (p.ends_with("/") && glob_match(with_slash, p));
  });
}

namespace {

bool clean_header_text(std::string_view s) {
  return std::ranges::none_of(s, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

std::string lower(std::string s) {
  std::ranges::transform(s, s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return std::string(s);
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<HttpResponse*>(out)->body.append(data, size * count);
  return size * count;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* out) {
  auto* response = static_cast<HttpResponse*>(out);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    response->headers.clear();  // a new answer after a redirect or a 100 Continue
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    response->headers.emplace_back(lower(trim(line.substr(0, colon))), trim(line.substr(colon + 1)));
  }
  return size * count;
}

}  // namespace

struct HttpClient::Impl {
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Impl*>(self)->locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) { static_cast<Impl*>(self)->locks[data].unlock(); }
};

HttpClient::HttpClient() : impl_(std::make_unique<Impl>()) {
  ensure_curl();
  impl_->share = curl_share_init();
  curl_share_setopt(impl_->share, CURLSHOPT_LOCKFUNC, &Impl::lock);
  curl_share_setopt(impl_->share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
  curl_share_setopt(impl_->share, CURLSHOPT_USERDATA, impl_.get());
  curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

HttpClient::~HttpClient() { curl_share_cleanup(impl_->share); }

std::expected<HttpResponse, std::string> HttpClient::send(const HttpRequest& request) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::unexpected("error sending request for url (" + request.url + "): out of memory");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
  for (const auto& [name, value] : request.headers) {
    // An empty value needs curl's "Name;" form, or curl drops the header.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    headers.reset(curl_slist_append(headers.release(), line.c_str()));
  }
  HttpResponse response;
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_SHARE, impl_->share);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &response);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &response);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  if (request.method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (request.method != "GET" || request.body) {
    // Without a body, methods that carry one still send an empty one with its length.
    static const char empty[] = "";
    bool with_body = request.body || request.method == "POST" || request.method == "PUT" || request.method == "PATCH";
    if (with_body) {
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body ? request.body->size() : 0));
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body ? request.body->data() : empty);
    }
    if (request.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  CURLcode code = curl_easy_perform(c);
  if (code != CURLE_OK)
    return std::unexpected("error sending request for url (" + request.url +
                           "): " + (error[0] ? std::string(error) : std::string(curl_easy_strerror(code))));
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  char* effective = nullptr;
  curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective);
  response.url = effective ? effective : request.url;
  return response;
}

std::expected<Json, std::string> page_answer(const HttpResponse& response) {
  bool ok = response.status >= 200 && response.status <= 299;
  Json headers = Json::object();
  Json raw = Json::object();
  for (const auto& [name, value] : response.headers) {
    raw[name].push_back(value);
    headers[name] = headers.contains(name) ? headers[name].get<std::string>() + ", " + value : value;
  }
  Json data;
  if (ok && response.body.empty()) {
    data = Json::object();
  } else {
    try {
      data = Json::parse(response.body);
    } catch (const Json::parse_error& e) {
      if (ok) {
        std::string what = e.what();
        if (auto at = what.find("] "); at != std::string::npos) what = what.substr(at + 2);
        return std::unexpected("Failed to parse response `" + response.body + "` as JSON: " + what);
      }
      data = response.body;
    }
  }
  return Json{{"url", response.url}, {"status", response.status}, {"ok", ok},
              {"headers", headers},  {"rawHeaders", raw},         {"data", data}};
}

std::expected<HttpRequest, std::string> request_from_page(const Json& args) {
  HttpRequest request;
  if (!args.is_object() || !args.contains("url") || !args["url"].is_string())
    return std::unexpected("invalid request: `url` must be a text");
  request.url = args["url"].get<std::string>();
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
      if (name.empty() || name.find(':') != std::string::npos || !clean_header_text(name) || !clean_header_text(text))
        return std::unexpected("invalid request: header " + name + " is not a valid header");
      if (lower(name) == "content-type") has_content_type = true;
      request.headers.emplace_back(name, text);
    }
  }
  if (args.contains("body") && !args["body"].is_null()) {
    const Json& body = args["body"];
    std::string type = body.is_object() && body.contains("type") && body["type"].is_string()
                           ? body["type"].get<std::string>() : std::string();
    if (type == "Json" && body.contains("payload")) {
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
