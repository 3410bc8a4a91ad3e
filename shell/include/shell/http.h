// The program's one HTTP client: a request (method, address, headers, optional body), the answer's body
// handed to a sink as it arrives, redirects followed by hand with a check of every address before it is
// connected to, and an optional stall limit. Failures come back as a kind plus the address being fetched
// and the system's own text, from which each caller builds its texts. On POSIX it runs on libcurl, on
// Windows on WinHTTP with the system's TLS (Schannel) and proxy settings.
#pragma once
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell::http {

namespace detail {
struct Transport;  // the platform's side: one request and its answer, without redirects
}

using Headers = std::vector<std::pair<std::string, std::string>>;

// An absolute address as the client uses it. `text` is the normalized form that error texts name: scheme
// and host in lower case, "/" for an empty path.
struct Url {
  std::string scheme;
  std::string userinfo;   // without the "@"
  std::string host;       // an IPv6 address without its brackets
  std::optional<std::uint16_t> port;
  std::string target;     // path and query, as sent in the request line
  std::string text;

  std::uint16_t effective_port() const { return port.value_or(scheme == "https" ? 443 : 80); }
  bool web() const { return scheme == "http" || scheme == "https"; }
};

// nullopt when the text is no absolute address at all, or names no host where the scheme needs one (http,
// https, ws, wss, ftp). Any scheme is read; only a web address has a host.
std::optional<Url> parse_url(std::string_view text);
// A redirect's Location against the address that gave it; nullopt when it cannot be read.
std::optional<Url> resolve_url(const Url& base, std::string_view reference);
// localhost, 127.0.0.0/8 and ::1.
bool is_loopback(const Url& url);

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;  // sent as given; "Accept: */*" is added when none is given
  std::optional<std::string> body;
};

struct Head {
  std::string url;  // of the final answer, after redirects
  int status = 0;
  Headers headers;  // of the final answer, names in lower case, in their order
};

struct Response {
  Head head;
  std::string body;
};

enum class Failure {
  Builder,   // the address cannot be used: not parseable, no host, neither http nor https
  Refused,   // the address check refused an address, the first one or a redirect's; detail is its text
  Send,      // connection, TLS or the request itself, before the final answer's head
  Redirect,  // too many redirects, or one without a usable address
  Body,      // the final answer's body could not be read to its end
  Stalled,   // no byte moved for the stall period, while waiting for the head or inside the body
  Sink,      // the sink stopped the transfer; detail is its text
};

struct Error {
  Failure failure;
  std::string url;     // the address being fetched; empty when the first one could not be parsed
  std::string detail;  // the library's or the system's own text, or the caller's for Refused and Sink
};

// "builder error", "error sending request", "error following redirect", "request or response body error",
// "transfer stalled", each followed by " for url (" + the address + ")" when there is one; the detail is
// not part of it. Refused and Sink give their detail alone.
std::string error_text(const Error& error);
// The same followed by ": " and the detail, when there is one.
std::string error_text_with_detail(const Error& error);

// Where the final answer goes. A sink's error text stops the transfer (Failure::Sink).
struct Sink {
  std::function<std::expected<void, std::string>(const Head&)> head;  // before the first byte of the body
  std::function<std::expected<void, std::string>(std::string_view)> data;
  // False: the body is never read. The transfer ends once the head has arrived, and its connection is
  // released, so a body that is cut short or never ends changes nothing.
  bool read_body = true;
};

// Checks an address before the client connects to it: the first one and each redirect's.
using UrlCheck = std::function<std::expected<void, std::string>(const Url&)>;

// Allows https anywhere and plain http only to a loopback host.
std::expected<void, std::string> https_or_loopback(const Url& url);

struct Options {
  int max_redirects = 10;
  UrlCheck check;                               // none: every web address is allowed
  std::chrono::milliseconds stall{0};           // zero: no limit; else no byte arriving for it ends the transfer
  std::chrono::milliseconds connect_timeout{0};  // zero: the system's
  bool decompress = false;                      // offer gzip and deflate and unpack the answer
};

// A client holds its connections for reuse; it may be used from several threads at once.
class Client {
public:
  Client();
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Blocks until the answer has been handed to the sink to its end.
  std::expected<Head, Error> send(const Request& request, const Sink& sink, const Options& options = {});
  // The same with the body collected in memory.
  std::expected<Response, Error> fetch(const Request& request, const Options& options = {});

private:
  std::unique_ptr<detail::Transport> transport_;
};

}  // namespace shell::http
