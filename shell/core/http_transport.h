// What each platform's HTTP side offers the portable client: one request and its answer, no redirects
// followed. The portable part reads the addresses, follows redirects, checks each address and builds the
// errors; the platform part moves the bytes.
#pragma once
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/http.h"

namespace shell::http::detail {

struct Hop {
  Url url;  // a web address with a host
  std::string method;
  Headers headers;
  std::optional<std::string> body;
};

// What becomes of an answer's body once its head has been read: handed over as it arrives, or never read,
// the exchange ending there and then with its connection released.
enum class Body { Deliver, Release };

// Called with each final (not 1xx) answer's head: status and headers, names in lower case. Interim answers
// are skipped. An error text stops the exchange as Failure::Sink.
using HeadSeen = std::function<std::expected<Body, std::string>(int status, const Headers& headers)>;
// Called with the body's bytes when the head was delivered. An error text stops it as Failure::Sink.
using DataSeen = std::function<std::expected<void, std::string>(std::string_view bytes)>;

struct HopFailure {
  Failure failure;  // Send, Body, Stalled or Sink
  std::string detail;
};

// ASCII lower case, for header names and schemes.
std::string ascii_lower(std::string_view s);

// One "name: value" line of an answer's head, the name in lower case and both trimmed; nullopt for a line
// without a colon (the status line, the blank line).
std::optional<std::pair<std::string, std::string>> header_line(std::string_view line);

std::expected<void, HopFailure> exchange(Transport& transport, const Hop& hop, const Options& options,
                                         const HeadSeen& on_head, const DataSeen& on_data);

}  // namespace shell::http::detail
