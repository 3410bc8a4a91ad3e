// The HTTP client's Windows side over WinHTTP: TLS from Schannel, the system's proxy settings, one
// session per client for its connections; redirects are left to the portable part, the stall limit is
// WinHTTP's time-outs for sending, for the head and for each receive; interim (1xx) answers are skipped,
// and where WinHTTP cannot move past one, the answers behind it are read here within libcurl's limits.
// Texts cross the API as UTF-16.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "http_transport.h"
#include "shell/windows_text.h"

namespace shell::http {

namespace {

using windows::to_utf8;
using windows::to_wide;

// The system's wording of a WinHTTP or system error, then " (os error N)".
std::string error_message(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  HMODULE winhttp = GetModuleHandleW(L"winhttp.dll");
  if (winhttp) flags |= FORMAT_MESSAGE_FROM_HMODULE;
  DWORD n = FormatMessageW(flags, winhttp, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = n ? to_utf8(std::wstring_view(buffer, n)) : "WinHTTP error";
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  return text + " (os error " + std::to_string(code) + ")";
}

struct HandleCloser {
  void operator()(HINTERNET h) const { WinHttpCloseHandle(h); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The answer's headers, names in lower case, without the status line.
Headers answer_headers(HINTERNET request) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                      &size, WINHTTP_NO_HEADER_INDEX);
  Headers headers;
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return headers;
  std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw.data(), &size,
                           WINHTTP_NO_HEADER_INDEX))
    return headers;
  raw.resize(size / sizeof(wchar_t));
  std::string text = to_utf8(raw);
  std::string_view rest = text;
  bool status_line = true;
  while (!rest.empty()) {
    auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (std::exchange(status_line, false)) continue;
    if (auto header = detail::header_line(line)) headers.push_back(std::move(*header));
  }
  return headers;
}

// Wine reports the socket's own time-out where Windows reports WinHTTP's.
detail::HopFailure failure_of(Failure failure, DWORD code, bool stall_limit) {
  if ((code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT) && stall_limit) return {Failure::Stalled, ""};
  return {failure, error_message(code)};
}

std::optional<int> status_of(HINTERNET request) {
  DWORD status = 0, size = sizeof status;
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                           &status, &size, WINHTTP_NO_HEADER_INDEX))
    return std::nullopt;
  return static_cast<int>(status);
}

std::optional<std::string> header_value(const Headers& headers, std::string_view name) {
  for (const auto& [n, v] : headers)
    if (n == name) return v;
  return std::nullopt;
}

// The bytes that WinHTTP hands over for the answer, each piece as soon as it is there; an empty piece at
// the end.
class Pieces {
public:
  explicit Pieces(HINTERNET request) : request_(request), buffer_(64 * 1024) {}

  std::expected<std::string_view, DWORD> next() {
    // Asking what is there first hands over every piece as it arrives, instead of waiting for a full buffer.
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request_, &available)) return std::unexpected(GetLastError());
    DWORD read = 0;
    if (available > 0 &&
        !WinHttpReadData(request_, buffer_.data(), std::min<DWORD>(available, static_cast<DWORD>(buffer_.size())), &read))
      return std::unexpected(GetLastError());
    return std::string_view(buffer_.data(), read);
  }

private:
  HINTERNET request_;
  std::vector<char> buffer_;
};

// libcurl's limit on the header bytes of one request, the interim answers' heads counted in: it bounds
// their number as well. The trailers of a chunked body take from it too.
constexpr std::size_t kHeadLimit = 300 * 1024;
// A chunk's size line, its extensions (never read) included. libcurl reads no more than 16 digits; a line
// this long is no size that a server means.
constexpr std::size_t kChunkSizeLineLimit = 4096;

// The rest of the connection after an interim answer, read by hand: the answers' heads and the final
// one's body, over one buffer that each part takes from at its front. Lines end in LF, with or without a
// CR before it, as libcurl reads them.
class AnswerReader {
public:
  AnswerReader(Pieces& pieces, bool stall_limit) : pieces_(pieces), stall_limit_(stall_limit) {}

  // The final answer's status and headers; the interim answers before it are skipped.
  std::expected<std::pair<int, Headers>, detail::HopFailure> final_head() {
    while (true) {
      auto status_line = head_line();
      if (!status_line) return std::unexpected(status_line.error());
      int status = status_code(*status_line);
      if (status == 0) return fail("an answer's status line cannot be read");
      Headers headers;
      while (true) {
        auto line = head_line();
        if (!line) return std::unexpected(line.error());
        if (line->empty()) break;
        if (auto header = detail::header_line(*line)) headers.push_back(std::move(*header));
      }
      if (status >= 200) {
        stage_ = Failure::Body;
        return std::pair{status, std::move(headers)};
      }
    }
  }

  // A chunked body, its trailers read and dropped.
  std::expected<void, detail::HopFailure> chunked_body(const detail::DataSeen& on_data) {
    while (true) {
      std::size_t room = kChunkSizeLineLimit;
      auto line = next_line(room, "a chunk's size line is too long");
      if (!line) return std::unexpected(line.error());
      if (!*line) return fail("the connection ended inside a chunk's size");
      auto size = chunk_size(**line);
      if (!size) return fail("a chunk's size cannot be read");
      if (*size == 0) break;
      if (auto given = give(*size, on_data, "the connection ended inside a chunk"); !given) return given;
      std::size_t end_room = 2;  // CRLF or LF
      auto end = next_line(end_room, "a chunk is longer than its size");
      if (!end) return std::unexpected(end.error());
      if (!*end) return fail("the connection ended inside a chunk");
      if (!(*end)->empty()) return fail("a chunk is longer than its size");
    }
    // The trailers up to their blank line; a connection that ends before it ends the body all the same.
    while (true) {
      auto line = header_block_line();
      if (!line) return std::unexpected(line.error());
      if (!*line || (*line)->empty()) return {};
    }
  }

  // A body framed by its length, or without one by the connection's end.
  std::expected<void, detail::HopFailure> framed_body(std::optional<unsigned long long> length,
                                                      const detail::DataSeen& on_data) {
    if (length) return give(*length, on_data, "the connection ended before the body was complete");
    while (true) {
      if (at_ == buffer_.size()) {
        auto more = fill();
        if (!more) return std::unexpected(more.error());
        if (!*more) return {};
      }
      if (auto given = give(buffer_.size() - at_, on_data, ""); !given) return given;
    }
  }

private:
  std::unexpected<detail::HopFailure> fail(std::string text) const {
    return std::unexpected(detail::HopFailure{stage_, std::move(text)});
  }

  // Reads more of the connection into the buffer: false at its end. What has been taken is dropped once it
  // is as large as what is left, so that moving the rest costs no more than the bytes taken.
  std::expected<bool, detail::HopFailure> fill() {
    if (at_ > 0 && at_ >= buffer_.size() - at_) {
      buffer_.erase(0, at_);
      scanned_ -= at_;
      at_ = 0;
    }
    auto piece = pieces_.next();
    if (!piece) return std::unexpected(failure_of(stage_, piece.error(), stall_limit_));
    buffer_.append(*piece);
    return !piece->empty();
  }

  // The next line without its end, taken from `room` with its end; nullopt when the connection ends first.
  // Each byte is searched once, however the line arrives. The view lasts until the next read.
  std::expected<std::optional<std::string_view>, detail::HopFailure> next_line(std::size_t& room,
                                                                               const char* too_long) {
    while (true) {
      auto end = buffer_.find('\n', scanned_);
      scanned_ = end == std::string::npos ? buffer_.size() : end;
      if (scanned_ - at_ >= room) return fail(too_long);
      if (end != std::string::npos) {
        std::string_view line = std::string_view(buffer_).substr(at_, end - at_);
        if (line.ends_with('\r')) line.remove_suffix(1);
        room -= end + 1 - at_;
        at_ = scanned_ = end + 1;
        return line;
      }
      auto more = fill();
      if (!more) return std::unexpected(more.error());
      if (!*more) return std::nullopt;
    }
  }

  // A line of a head or of the trailers, taken from the head limit.
  std::expected<std::optional<std::string_view>, detail::HopFailure> header_block_line() {
    return next_line(head_left_, "the answer's headers are too large");
  }

  // The connection's end inside a head is a failure.
  std::expected<std::string_view, detail::HopFailure> head_line() {
    auto line = header_block_line();
    if (!line) return std::unexpected(line.error());
    if (!*line) return fail("the connection ended inside an answer's head");
    return **line;
  }

  // Hands `size` bytes of the body on as they arrive; `cut_short` when the connection ends first.
  std::expected<void, detail::HopFailure> give(unsigned long long size, const detail::DataSeen& on_data,
                                               const char* cut_short) {
    while (size > 0) {
      if (at_ == buffer_.size()) {
        auto more = fill();
        if (!more) return std::unexpected(more.error());
        if (!*more) return fail(cut_short);
      }
      auto n = static_cast<std::size_t>(std::min<unsigned long long>(size, buffer_.size() - at_));
      if (auto taken = on_data(std::string_view(buffer_).substr(at_, n)); !taken)
        return std::unexpected(detail::HopFailure{Failure::Sink, std::move(taken.error())});
      at_ += n;
      scanned_ = std::max(scanned_, at_);
      size -= n;
    }
    return {};
  }

  // The status of an answer's first line, or 0.
  static int status_code(std::string_view line) {
    auto blank = line.find(' ');
    auto code = blank == std::string_view::npos ? std::string_view{} : line.substr(blank + 1, 3);
    int status = 0;
    if (!line.starts_with("HTTP/") || code.size() != 3 ||
        std::from_chars(code.data(), code.data() + 3, status).ptr != code.data() + 3 || status < 100)
      return 0;
    return status;
  }

  // The hexadecimal size before any extension.
  static std::optional<unsigned long long> chunk_size(std::string_view line) {
    std::string_view text = line.substr(0, line.find(';'));
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    unsigned long long size = 0;
    auto [at, ec] = std::from_chars(text.data(), text.data() + text.size(), size, 16);
    if (text.empty() || ec != std::errc() || at != text.data() + text.size()) return std::nullopt;
    return size;
  }

  Pieces& pieces_;
  bool stall_limit_;
  Failure stage_ = Failure::Send;  // until the final head is in
  std::string buffer_;
  std::size_t at_ = 0;       // the bytes before it have been taken
  std::size_t scanned_ = 0;  // searched for a line's end up to here
  std::size_t head_left_ = kHeadLimit;
};

// A WinHTTP that takes an interim answer for the final one hands over the rest of the connection as its
// body (Wine's does). The answers are read from those bytes here: further interim ones skipped, the final
// one's head handed on, its body framed by its own headers.
std::expected<void, detail::HopFailure> answers_after_interim(Pieces& pieces, const detail::Hop& hop,
                                                              const Options& options, const detail::HeadSeen& on_head,
                                                              const detail::DataSeen& on_data) {
  using detail::HopFailure;
  AnswerReader reader(pieces, options.stall.count() > 0);
  auto head = reader.final_head();
  if (!head) return std::unexpected(head.error());
  const auto& [status, headers] = *head;

  auto decided = on_head(status, headers);
  if (!decided) return std::unexpected(HopFailure{Failure::Sink, std::move(decided.error())});
  if (*decided == detail::Body::Release || hop.method == "HEAD" || status == 204 || status == 304) return {};
  if (auto encoding = header_value(headers, "content-encoding");
      options.decompress && encoding && detail::ascii_lower(*encoding) != "identity")
    return std::unexpected(HopFailure{Failure::Body, "a compressed answer after an interim one is not decoded"});

  if (detail::ascii_lower(header_value(headers, "transfer-encoding").value_or("")).find("chunked") != std::string::npos)
    return reader.chunked_body(on_data);
  std::optional<unsigned long long> length;
  if (auto text = header_value(headers, "content-length")) {
    unsigned long long n = 0;
    if (std::from_chars(text->data(), text->data() + text->size(), n).ec == std::errc()) length = n;
  }
  return reader.framed_body(length, on_data);
}

}  // namespace

namespace detail {

struct Transport {
  HINTERNET session = nullptr;
  DWORD open_error = 0;

  Transport() {
    // The system's proxy settings, automatic detection and scripts included (Windows 8.1 and later).
    session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session) {
      // Older systems: the user's proxy as set in the Internet options, else WinHTTP's own setting.
      WINHTTP_CURRENT_USER_IE_PROXY_CONFIG user{};
      if (WinHttpGetIEProxyConfigForCurrentUser(&user)) {
        if (user.lpszProxy)
          session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NAMED_PROXY, user.lpszProxy,
                                user.lpszProxyBypass ? user.lpszProxyBypass : WINHTTP_NO_PROXY_BYPASS, 0);
        for (LPWSTR text : {user.lpszAutoConfigUrl, user.lpszProxy, user.lpszProxyBypass})
          if (text) GlobalFree(text);
      }
      if (!session)
        session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    }
    if (!session) open_error = GetLastError();
  }
  ~Transport() {
    if (session) WinHttpCloseHandle(session);
  }
};

std::expected<void, HopFailure> exchange(Transport& transport, const Hop& hop, const Options& options,
                                         const HeadSeen& on_head, const DataSeen& on_data) {
  const bool stall_limit = options.stall.count() > 0;
  auto failed = [&](Failure failure, DWORD code) { return std::unexpected(failure_of(failure, code, stall_limit)); };
  if (!transport.session) return failed(Failure::Send, transport.open_error);

  Handle connection(WinHttpConnect(transport.session, to_wide(hop.url.host).c_str(), hop.url.effective_port(), 0));
  if (!connection) return failed(Failure::Send, GetLastError());
  Handle request(WinHttpOpenRequest(connection.get(), to_wide(hop.method).c_str(), to_wide(hop.url.target).c_str(), nullptr,
                                    WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                    WINHTTP_FLAG_ESCAPE_DISABLE | (hop.url.scheme == "https" ? WINHTTP_FLAG_SECURE : 0)));
  if (!request) return failed(Failure::Send, GetLastError());

  // Redirects are followed by the portable part, which checks every address first.
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
  DWORD no_cookies = WINHTTP_DISABLE_COOKIES;
  WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &no_cookies, sizeof no_cookies);
  if (options.decompress) {
    DWORD all = WINHTTP_DECOMPRESSION_FLAG_ALL;
    WinHttpSetOption(request.get(), WINHTTP_OPTION_DECOMPRESSION, &all, sizeof all);  // Windows 8.1 and later
  }
  // Zero waits without limit. Without a stall limit nothing but the connect is bounded, as on POSIX.
  auto ms = [](std::chrono::milliseconds d) { return static_cast<int>(std::min<long long>(d.count(), INT_MAX)); };
  int stall = stall_limit ? ms(options.stall) : 0;
  int connect = options.connect_timeout.count() > 0 ? ms(options.connect_timeout) : stall_limit ? stall : 60000;
  WinHttpSetTimeouts(request.get(), 0, connect, stall, stall);
  if (stall_limit) {
    // WinHTTP bounds the wait for the head by a time-out of its own, not the receive one: the stall limit
    // is that one too, so that a silent server ends after the same time, with the same text, as on POSIX.
    DWORD head = static_cast<DWORD>(stall);
    WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &head, sizeof head);
  }

  std::wstring headers;
  for (const auto& [name, value] : hop.headers) headers += to_wide(name) + L": " + to_wide(value) + L"\r\n";
  const std::string* body = hop.body ? &*hop.body : nullptr;
  DWORD body_size = body ? static_cast<DWORD>(body->size()) : 0;
  if (!WinHttpSendRequest(request.get(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                          headers.empty() ? 0 : static_cast<DWORD>(-1),
                          body ? const_cast<char*>(body->data()) : WINHTTP_NO_REQUEST_DATA, body_size, body_size, 0))
    return failed(Failure::Send, GetLastError());
  if (!WinHttpReceiveResponse(request.get(), nullptr)) return failed(Failure::Send, GetLastError());

  auto status = status_of(request.get());
  if (!status) return failed(Failure::Send, GetLastError());
  Pieces pieces(request.get());
  // An interim answer (1xx) is not the answer. A WinHTTP that hands one over reads the next answer on a
  // further call, or, where it cannot, passes the rest of the connection on as the interim one's body: Wine's
  // refuses that call as made in the wrong state. Any other failure is the call's own, a time-out among them.
  while (*status < 200) {
    if (!WinHttpReceiveResponse(request.get(), nullptr)) {
      DWORD code = GetLastError();
      if (code != ERROR_WINHTTP_INCORRECT_HANDLE_STATE) return failed(Failure::Send, code);
      return answers_after_interim(pieces, hop, options, on_head, on_data);
    }
    status = status_of(request.get());
    if (!status) return failed(Failure::Send, GetLastError());
  }
  Headers answer = answer_headers(request.get());
  auto decided = on_head(*status, answer);
  if (!decided) return std::unexpected(HopFailure{Failure::Sink, std::move(decided.error())});
  if (*decided == Body::Release) return {};  // closing the request releases the connection unread

  // A body that ends before its announced length is cut short; not every WinHTTP says so itself.
  std::optional<unsigned long long> announced;
  bool bodyless = hop.method == "HEAD" || *status == 204 || *status == 304;
  bool encoded = std::ranges::any_of(answer, [](const auto& h) { return h.first == "content-encoding"; });
  for (const auto& [name, value] : answer)
    if (unsigned long long n = 0; name == "content-length" && !bodyless && !(encoded && options.decompress) &&
                                  std::from_chars(value.data(), value.data() + value.size(), n).ec == std::errc())
      announced = n;
  unsigned long long received = 0;
  while (true) {
    auto piece = pieces.next();
    if (!piece) return failed(Failure::Body, piece.error());
    if (piece->empty()) {
      if (announced && received < *announced)
        return std::unexpected(HopFailure{Failure::Body, "the connection ended before the body was complete"});
      return {};
    }
    received += piece->size();
    if (auto taken = on_data(*piece); !taken) return std::unexpected(HopFailure{Failure::Sink, std::move(taken.error())});
  }
}

}  // namespace detail

Client::Client() : transport_(std::make_unique<detail::Transport>()) {}
Client::~Client() = default;

}  // namespace shell::http
