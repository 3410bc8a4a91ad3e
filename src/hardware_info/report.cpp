// The report to the service: collect, then POST the document with the player's token. Each report has a
// client of its own; the answer is judged by its head, and its body is never read.
#include "hardware_info.h"
#include "shell/http.h"

namespace skarvelion_launcher::hardware_info {

namespace {

// The standard reason phrases (RFC 9110 and the IANA registry).
struct Phrase {
  long code;
  const char* text;
};
constexpr Phrase kPhrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Content Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Content"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

const char* reason_phrase(long code) {
  for (const auto& p : kPhrases)
    if (p.code == code) return p.text;
  return nullptr;
}

}  // namespace

std::string status_line(long code) {
  const char* phrase = reason_phrase(code);
  return std::to_string(code) + " " + (phrase ? phrase : "<unknown status code>");
}

std::expected<void, Error> send_hardware_info(const HardwareInfo& info, std::string_view token,
                                              std::string_view api_host) {
  shell::http::Request request{"POST", std::string(api_host) + "/user/hardware-id",
                               {{"Authorization", "Bearer " + std::string(token)},
                                {"Content-Type", "application/json"}},
                               to_json(info)};
  shell::http::Client client;
  // The status decides, as soon as the head is in; the body is never read, so one that is cut short or
  // never ends changes nothing.
  shell::http::Sink head_only;
  head_only.read_body = false;
  auto head = client.send(request, head_only);
  if (!head) return std::unexpected(Error{{"Failed to send request", shell::http::error_text_with_detail(head.error())}});
  if (head->status < 200 || head->status > 299)
    return std::unexpected(Error{{"Failed to send hardware info. Status: " + status_line(head->status)}});
  return {};
}

std::expected<void, Error> report_hardware_info(std::string_view token, std::string_view api_host,
                                                platform::HardwareSource& source) {
  // The token goes into the "Authorization" header: a CR or LF in it would end that line and add header
  // lines of its own, a NUL would cut it. Such a token is never sent, whatever client sends the report.
  if (token.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
    return std::unexpected(Error{{"Failed to send hardware info",
                                  "the access token holds a line break or a NUL character"}});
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
