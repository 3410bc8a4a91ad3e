// The report to the service: collect, then POST the document with the player's token. Each report has a
// client of its own; the answer's body is not read.
#include <curl/curl.h>

#include <memory>

#include "hardware_info.h"

namespace skarvelion_launcher::hardware_info {

namespace {

const char* reason_phrase(long code) {
  switch (code) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Content";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return nullptr;
  }
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// Adds a header line, keeping the list on failure.
bool append(std::unique_ptr<curl_slist, SlistDeleter>& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (!grown) return false;
  (void)list.release();
  list.reset(grown);
  return true;
}

}  // namespace

std::string status_line(long code) {
  const char* phrase = reason_phrase(code);
  return std::to_string(code) + " " + (phrase ? phrase : "<unknown status code>");
}

std::expected<void, Error> send_hardware_info(const HardwareInfo& info, std::string_view token,
                                              std::string_view api_host) {
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global != CURLE_OK) return std::unexpected(Error{{curl_easy_strerror(global)}});
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return std::unexpected(Error{{"the HTTP client could not be created"}});

  std::unique_ptr<curl_slist, SlistDeleter> headers;
  if (!append(headers, "Authorization: Bearer " + std::string(token)) ||
      !append(headers, "Content-Type: application/json"))
    return std::unexpected(Error{{"the HTTP client could not be created"}});

  const std::string url = std::string(api_host) + "/user/hardware-id";
  const std::string body = to_json(info);
  char message[CURL_ERROR_SIZE] = {};
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, message);

  if (CURLcode rc = curl_easy_perform(h); rc != CURLE_OK) {
    std::string cause = message[0] ? message : curl_easy_strerror(rc);
    return std::unexpected(Error{{"Failed to send request", cause}});
  }
  long code = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  if (code < 200 || code > 299)
    return std::unexpected(Error{{"Failed to send hardware info. Status: " + status_line(code)}});
  return {};
}

std::expected<void, Error> report_hardware_info(std::string_view token, std::string_view api_host,
                                                platform::HardwareSource& source) {
  auto info = get_hardware_info(source);
  if (!info) return std::unexpected(Error{{info.error()}}.context("Failed to get hardware info"));
  auto sent = send_hardware_info(*info, token, api_host);
  if (!sent) return std::unexpected(std::move(sent.error()).context("Failed to send hardware info"));
  return {};
}

std::expected<void, Error> report_hardware_info(std::string_view token, std::string_view api_host) {
  auto source = platform::system_hardware_source();
  return report_hardware_info(token, api_host, *source);
}

}  // namespace skarvelion_launcher::hardware_info
