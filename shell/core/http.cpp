// The portable part of the HTTP client: reading and resolving addresses, the loopback rule, the redirect
// loop with its per-address check, and the error texts. The bytes move in the platform's transport.
#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

#include "http_transport.h"

namespace shell::http {

namespace detail {

// Each byte goes through unsigned char, so bytes above 0x7F reach std::tolower as non-negative
// values.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::optional<std::pair<std::string, std::string>> header_line(std::string_view line) {
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  // Leading spaces and tabs go, and at the end CR and LF go too, so a line read with its "\r\n"
  // still yields a clean value.
  auto trim = [](std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r' || t.back() == '\n'))
      t.remove_suffix(1);
    return t;
  };
  return std::pair{ascii_lower(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))};
}

}  // namespace detail

namespace {

using detail::ascii_lower;

bool valid_scheme(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s.front()))) return false;
  return std::ranges::all_of(s, [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
}

// The scheme of an absolute address, or empty.
std::string_view scheme_of(std::string_view text) {
  // Only the text before the first colon is tried, so "a/b:c" has no scheme: the "/" fails
  // valid_scheme and the text counts as relative.
  auto colon = text.find(':');
  if (colon == std::string_view::npos) return {};
  auto scheme = text.substr(0, colon);
  return valid_scheme(scheme) ? scheme : std::string_view{};
}

// Spaces, controls, quotes, angle brackets and non-ASCII bytes travel percent-encoded.
std::string encode_target(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    // Everything from 0x00 to 0x20 and from 0x7F up is escaped. "%" itself passes through, so
    // escapes already in the text are not doubled.
    if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '`') {
      out += '%';
      // High nibble, then low nibble: byte 0xC3 becomes "%C3" and a space becomes "%20".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The URL standard's special schemes but "file", whose host may be empty.
bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
}

// An empty host passes here; parse_url and send reject it where a host is needed. "%" is let
// through so escaped names survive.
bool valid_reg_name(std::string_view host) {
  return std::ranges::all_of(host, [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '%';
  });
}

// The 16 bytes of an IPv6 address, or nullopt.
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view text) {
  // Starts all zero, so the groups a "::" stands for need no filling.
  std::array<std::uint16_t, 8> groups{};
  auto read_groups = [](std::string_view part, std::vector<std::uint16_t>& out) {
    if (part.empty()) return true;
    while (true) {
      auto colon = part.find(':');
      auto group = part.substr(0, colon);
      unsigned value = 0;
      // Each group is read in base 16. The four-digit limit on the next line keeps it within
      // 0xFFFF, and a dotted IPv4 tail fails the full-length check.
      auto [end, ec] = std::from_chars(group.data(), group.data() + group.size(), value, 16);
      if (group.empty() || group.size() > 4 || ec != std::errc() || end != group.data() + group.size()) return false;
      out.push_back(static_cast<std::uint16_t>(value));
      if (colon == std::string_view::npos) return true;
      part.remove_prefix(colon + 1);
    }
  };
  std::vector<std::uint16_t> head, tail;
  // Only the first "::" splits; a second one leaves an empty group in the tail, which read_groups
  // rejects.
  auto gap = text.find("::");
  if (gap == std::string_view::npos) {
    if (!read_groups(text, head) || head.size() != 8) return std::nullopt;
  } else {
    if (!read_groups(text.substr(0, gap), head) || !read_groups(text.substr(gap + 2), tail)) return std::nullopt;
    // With a gap at least one group must be implied, so seven written groups is the most.
    if (head.size() + tail.size() > 7) return std::nullopt;
  }
  std::ranges::copy(head, groups.begin());
  // Tail groups fill the end: "::1" gives head {} and tail {1}, so the groups are 0,0,0,0,0,0,0,1.
  std::ranges::copy(tail, groups.end() - static_cast<std::ptrdiff_t>(tail.size()));
  return groups;
}

std::string authority_text(const Url& url) {
  std::string out;
  if (!url.userinfo.empty()) out += url.userinfo + "@";
  // A host with a colon can only be an IPv6 literal, whose brackets parse_url removed; they are
  // put back here.
  out += url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
  // Only an explicit port is written, so an address keeps the form it was given in.
  if (url.port) out += ":" + std::to_string(*url.port);
  return out;
}

// RFC 3986, 5.2.4.
std::string remove_dot_segments(std::string_view in) {
  // Moves segments from in to out one at a time: "/a/b/../c" appends "/a" and "/b", then "/../c"
  // becomes "/c" and cuts out back to "/a", ending as "/a/c".
  std::string out;
  while (!in.empty()) {
    // Leading "../" and "./" of a relative input are dropped, since there is nothing above them to
    // climb to.
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./")) {
      in.remove_prefix(2);
    } else if (in.starts_with("/./")) {
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../") || in == "/..") {
      in = in.size() == 3 ? std::string_view("/") : in.substr(3);
      auto slash = out.rfind('/');
      // Climbing removes out's last segment with its slash; at the top, out simply empties.
      out.erase(slash == std::string::npos ? 0 : slash);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      // A plain segment runs with its leading slash up to the next slash.
      auto next = in.find('/', in.front() == '/' ? 1 : 0);
      out += in.substr(0, next);
      in = next == std::string_view::npos ? std::string_view{} : in.substr(next);
    }
  }
  return out;
}

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Exact match, so name must be lower case, as the transport's answer header names are. The first
// of several equal names wins.
std::optional<std::string> header_value(const Headers& headers, std::string_view name) {
  for (const auto& [n, v] : headers)
    if (n == name) return v;
  return std::nullopt;
}

// Request headers keep the caller's case, so each name is lowered before it is compared with name,
// which must be lower case.
bool has_header(const Headers& headers, std::string_view name) {
  return std::ranges::any_of(headers, [&](const auto& h) { return ascii_lower(h.first) == name; });
}

void drop_headers(Headers& headers, std::initializer_list<std::string_view> names) {
  std::erase_if(headers, [&](const auto& h) { return std::ranges::find(names, ascii_lower(h.first)) != names.end(); });
}

// Whole seconds read in seconds, anything else in milliseconds: 1000 gives "1 second", 30000 gives
// "30 seconds" and 1500 gives "1500 ms".
std::string period_text(std::chrono::milliseconds period) {
  auto ms = period.count();
  if (ms % 1000 != 0) return std::to_string(ms) + " ms";
  return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
}

}  // namespace

std::optional<Url> parse_url(std::string_view text) {
  auto scheme = scheme_of(text);
  // Without a valid scheme before the first colon nothing parses, so a bare "example.com/x" is
  // refused.
  if (scheme.empty()) return std::nullopt;
  Url url;
  url.scheme = ascii_lower(scheme);
  std::string_view rest = text.substr(scheme.size() + 1);
  std::string_view fragment;
  // The fragment is cut off before any other step; it comes back only at the end of text, never in
  // target.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    fragment = rest.substr(hash);
    rest = rest.substr(0, hash);
  }
  // As browsers read them: after "http:" and the like any run of slashes or backslashes leads to the
  // host, a backslash before the query separates as a slash does, and the host may not be empty.
  const bool special = is_special_scheme(url.scheme);
  std::string slashed;
  if (special) {
    slashed = rest;
    // Backslashes become slashes only before the first "?", so a query keeps its backslashes;
    // std::min turns a missing "?" into the whole text.
    std::replace(slashed.begin(), slashed.begin() + static_cast<std::ptrdiff_t>(std::min(slashed.find('?'), slashed.size())),
                 '\\', '/');
    rest = slashed;
    rest.remove_prefix(std::min(rest.find_first_not_of('/'), rest.size()));
  } else if (rest.starts_with("//")) {
    rest.remove_prefix(2);
  } else {
    // No authority: an opaque address, which has no host to connect to.
    url.target = encode_target(rest);
    url.text = url.scheme + ":" + url.target + encode_target(fragment);
    return url;
  }
  auto end = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, end);
  std::string_view target = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  // The last "@" splits, so in "a@b@host" the userinfo is "a@b" and the host is "host".
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    url.userinfo = std::string(authority.substr(0, at));
    authority.remove_prefix(at + 1);
  }
  std::string_view port;
  if (authority.starts_with("[")) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // The host is kept without brackets and in lower case, and it must read as IPv6.
    url.host = ascii_lower(authority.substr(1, close - 1));
    if (!parse_ipv6(url.host)) return std::nullopt;
    auto after = authority.substr(close + 1);
    if (!after.empty() && !after.starts_with(":")) return std::nullopt;
    port = after.empty() ? after : after.substr(1);
  } else {
    // rfind finds the port colon; when there is none, substr(0, npos) keeps the whole authority as
    // the host.
    auto colon = authority.rfind(':');
    url.host = ascii_lower(authority.substr(0, colon));
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
    if (!valid_reg_name(url.host)) return std::nullopt;
  }
  if (special && url.host.empty()) return std::nullopt;
  // A colon with nothing after it, as in "host:", leaves the port unset.
  if (!port.empty()) {
    unsigned value = 0;
    auto [p, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // Only decimal digits up to 65535 pass: "+80", "8o" and "70000" fail, while "080" reads as 80.
    if (ec != std::errc() || p != port.data() + port.size() || value > 65535) return std::nullopt;
    url.port = static_cast<std::uint16_t>(value);
  }
  url.target = encode_target(target.empty() || target.front() == '?' ? "/" + std::string(target) : target);
  url.text = url.scheme + "://" + authority_text(url) + url.target + encode_target(fragment);
  return url;
}

std::optional<Url> resolve_url(const Url& base, std::string_view reference) {
  // The reference's fragment is dropped first, so a resolved address never carries one.
  if (auto hash = reference.find('#'); hash != std::string_view::npos) reference = reference.substr(0, hash);
  if (!scheme_of(reference).empty()) {
    auto url = parse_url(reference);
    if (url && url->web()) {
      auto query = url->target.find('?');
      auto path = remove_dot_segments(url->target.substr(0, query));
      if (path.empty()) path = "/";
      return parse_url(url->scheme + "://" + authority_text(*url) + path +
                       (query == std::string::npos ? "" : url->target.substr(query)));
    }
    // Other absolute references come back as parsed, or as nullopt.
    return url;
  }
  // A "//host/x" reference takes the base's scheme and goes through the absolute branch above.
  if (reference.starts_with("//")) return resolve_url(base, base.scheme + ":" + std::string(reference));
  std::string_view base_target = base.target;
  auto base_query = base_target.find('?');
  std::string_view base_path = base_target.substr(0, base_query);
  auto query_at = reference.find('?');
  std::string_view path = reference.substr(0, query_at);
  std::string query = query_at == std::string_view::npos ? "" : std::string(reference.substr(query_at));
  std::string merged;
  // An empty path keeps the base path, and keeps the base query unless the reference brings its
  // own: base "/a/b?q" with "?r" gives "/a/b?r", and with "" gives "/a/b?q".
  if (path.empty()) {
    merged = base_path;
    if (query_at == std::string_view::npos && base_query != std::string_view::npos)
      query = std::string(base_target.substr(base_query));
  } else if (path.front() == '/') {
    merged = remove_dot_segments(path);
  } else {
    // A relative path joins the base path up to its last slash: base "/a/b/c" with "../d" gives
    // "/a/b/../d", which becomes "/a/d".
    auto slash = base_path.rfind('/');
    merged = remove_dot_segments(std::string(base_path.substr(0, slash == std::string_view::npos ? 0 : slash + 1)) +
                                 std::string(path));
  }
  if (merged.empty() || merged.front() != '/') merged.insert(merged.begin(), '/');
  return parse_url(base.scheme + "://" + authority_text(base) + merged + query);
}

bool is_loopback(const Url& url) {
  const std::string& host = url.host;
  if (host == "localhost" || host == "localhost.") return true;
  if (host.find(':') != std::string::npos) {
    auto groups = parse_ipv6(host);
    return groups && *groups == std::array<std::uint16_t, 8>{0, 0, 0, 0, 0, 0, 0, 1};
  }
  // Four decimal parts, the first one 127.
  std::string_view rest = host;
  int parts = 0, first = -1;
  while (true) {
    auto dot = rest.find('.');
    auto part = rest.substr(0, dot);
    unsigned value = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || ec != std::errc() || end != part.data() + part.size() || value > 255) return false;
    if (parts++ == 0) first = static_cast<int>(value);
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return parts == 4 && first == 127;
}

std::expected<void, std::string> https_or_loopback(const Url& url) {
  // https passes anywhere and plain http only for a loopback host; every other scheme, ws and ftp
  // included, is refused.
  if (url.scheme == "https" || (url.scheme == "http" && is_loopback(url))) return {};
  return std::unexpected("refused to fetch " + url.text + " over plain http: only https is allowed off this machine");
}

std::string error_text(const Error& error) {
  const char* what = "";
  switch (error.failure) {
    case Failure::Refused:
    case Failure::Sink: return error.detail;
    case Failure::Builder: what = "builder error"; break;
    case Failure::Send: what = "error sending request"; break;
    case Failure::Redirect: what = "error following redirect"; break;
    case Failure::Body: what = "request or response body error"; break;
    case Failure::Stalled: what = "transfer stalled"; break;
  }
  return error.url.empty() ? std::string(what) : std::string(what) + " for url (" + error.url + ")";
}

std::string error_text_with_detail(const Error& error) {
  std::string text = error_text(error);
  // Refused and Sink texts already are their detail, so it is not added twice.
  if (error.failure == Failure::Refused || error.failure == Failure::Sink || error.detail.empty()) return text;
  return text + ": " + error.detail;
}

std::expected<Head, Error> Client::send(const Request& request, const Sink& sink, const Options& options) {
  auto first = parse_url(request.url);
  // Text that does not parse has no normalized address, so the error carries none.
  if (!first) return std::unexpected(Error{Failure::Builder, "", ""});
  if (!first->web() || first->host.empty()) return std::unexpected(Error{Failure::Builder, first->text, ""});

  detail::Hop hop{*first, request.method, request.headers, request.body};
  // An Accept header already present, in any case, is kept as given.
  if (!has_header(hop.headers, "accept")) hop.headers.emplace_back("Accept", "*/*");
  for (int redirects = 0;; ++redirects) {
    // The check runs before every hop, the first included, so each redirect target is judged
    // before any byte goes to it.
    if (options.check)
      if (auto allowed = options.check(hop.url); !allowed)
        return std::unexpected(Error{Failure::Refused, hop.url.text, allowed.error()});

    Head head;
    std::optional<std::string> location;
    int redirect_status = 0;
    auto on_head = [&](int status, const Headers& headers) -> std::expected<detail::Body, std::string> {
      // A redirect status with a Location ends the hop: its body is released and the sink never
      // sees its head. A redirect status without Location is delivered as the final answer.
      location = is_redirect(status) ? header_value(headers, "location") : std::nullopt;
      if (location) {
        redirect_status = status;
        return detail::Body::Release;
      }
      // The head's url is the hop's, so after redirects it is the last address reached.
      head = Head{hop.url.text, status, headers};
      if (sink.head)
        if (auto taken = sink.head(head); !taken) return std::unexpected(taken.error());
      return sink.read_body ? detail::Body::Deliver : detail::Body::Release;
    };
    auto on_data = [&](std::string_view bytes) -> std::expected<void, std::string> {
      return sink.data ? sink.data(bytes) : std::expected<void, std::string>{};
    };
    if (auto done = detail::exchange(*transport_, hop, options, on_head, on_data); !done) {
      // The transport's stall detail is replaced with the configured period: a 30000 ms stall
      // reads "no data for 30 seconds".
      if (done.error().failure == Failure::Stalled) done.error().detail = "no data for " + period_text(options.stall);
      return std::unexpected(Error{done.error().failure, hop.url.text, std::move(done.error().detail)});
    }
    if (!location) return head;

    // With max_redirects 2, the Locations seen at redirects 0 and 1 are followed and the third one
    // fails; with 0, none is followed.
    if (redirects == options.max_redirects)
      return std::unexpected(Error{Failure::Redirect, hop.url.text, "too many redirects"});
    // A relative Location resolves against the current hop's address, not the first one.
    auto next = resolve_url(hop.url, *location);
    if (!next || !next->web() || next->host.empty())
      return std::unexpected(Error{Failure::Redirect, hop.url.text, "the redirect's address cannot be used"});
    // As browsers do: 303, and 301/302 after a POST, continue as GET without the body.
    if (hop.method != "HEAD" && hop.method != "GET" &&
        (redirect_status == 303 || (hop.method == "POST" && redirect_status != 307 && redirect_status != 308))) {
      hop.method = "GET";
      hop.body.reset();
      drop_headers(hop.headers, {"content-type", "content-length"});
    }
    // Credentials stay with the origin they were given for.
    if (next->scheme != hop.url.scheme || next->host != hop.url.host ||
        next->effective_port() != hop.url.effective_port())
      drop_headers(hop.headers, {"authorization", "cookie", "proxy-authorization"});
    hop.url = std::move(*next);
  }
}

std::expected<Response, Error> Client::fetch(const Request& request, const Options& options) {
  // Gathers the whole body in memory through a sink whose head callback accepts every head, then
  // attaches the head send returns for the last hop.
  Response response;
  Sink sink{[](const Head&) -> std::expected<void, std::string> { return {}; },
            [&](std::string_view bytes) -> std::expected<void, std::string> {
              response.body.append(bytes);
              return {};
            }};
  auto head = send(request, sink, options);
  if (!head) return std::unexpected(std::move(head.error()));
  response.head = std::move(*head);
  return response;
}

}  // namespace shell::http
