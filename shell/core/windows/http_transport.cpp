// The HTTP client's Windows side over WinHTTP: TLS from Schannel, the system's proxy settings, one
// session per client for its connections; redirects are left to the portable part, the stall limit is
// WinHTTP's send and receive time-outs. Texts cross the API as UTF-16.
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
  auto failed = [&](Failure failure, DWORD code) {
    // Wine reports the socket's own time-out where Windows reports WinHTTP's.
    if ((code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT) && stall_limit)
      return std::unexpected(HopFailure{Failure::Stalled, ""});
    return std::unexpected(HopFailure{failure, error_message(code)});
  };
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

  std::wstring headers;
  for (const auto& [name, value] : hop.headers) headers += to_wide(name) + L": " + to_wide(value) + L"\r\n";
  const std::string* body = hop.body ? &*hop.body : nullptr;
  DWORD body_size = body ? static_cast<DWORD>(body->size()) : 0;
  if (!WinHttpSendRequest(request.get(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                          headers.empty() ? 0 : static_cast<DWORD>(-1),
                          body ? const_cast<char*>(body->data()) : WINHTTP_NO_REQUEST_DATA, body_size, body_size, 0))
    return failed(Failure::Send, GetLastError());
  if (!WinHttpReceiveResponse(request.get(), nullptr)) return failed(Failure::Send, GetLastError());

  DWORD status = 0, size = sizeof status;
  if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    return failed(Failure::Send, GetLastError());
  Headers answer = answer_headers(request.get());
  auto decided = on_head(static_cast<int>(status), answer);
  if (!decided) return std::unexpected(HopFailure{Failure::Sink, std::move(decided.error())});
  if (*decided == Body::Release) return {};  // closing the request releases the connection unread

  // A body that ends before its announced length is cut short; not every WinHTTP says so itself.
  std::optional<unsigned long long> announced;
  bool bodyless = hop.method == "HEAD" || status == 204 || status == 304;
  bool encoded = std::ranges::any_of(answer, [](const auto& h) { return h.first == "content-encoding"; });
  for (const auto& [name, value] : answer)
    if (unsigned long long n = 0; name == "content-length" && !bodyless && !(encoded && options.decompress) &&
                                  std::from_chars(value.data(), value.data() + value.size(), n).ec == std::errc())
      announced = n;
  unsigned long long received = 0;
  std::vector<char> buffer(64 * 1024);
  while (true) {
    // Asking what is there first hands over every piece as it arrives, instead of waiting for a full buffer.
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request.get(), &available)) return failed(Failure::Body, GetLastError());
    DWORD read = 0;
    if (available > 0 &&
        !WinHttpReadData(request.get(), buffer.data(), std::min<DWORD>(available, static_cast<DWORD>(buffer.size())), &read))
      return failed(Failure::Body, GetLastError());
    if (read == 0) {
      if (announced && received < *announced)
        return std::unexpected(HopFailure{Failure::Body, "the connection ended before the body was complete"});
      return {};
    }
    received += read;
    if (auto taken = on_data(std::string_view(buffer.data(), read)); !taken)
      return std::unexpected(HopFailure{Failure::Sink, std::move(taken.error())});
  }
}

}  // namespace detail

Client::Client() : transport_(std::make_unique<detail::Transport>()) {}
Client::~Client() = default;

}  // namespace shell::http
