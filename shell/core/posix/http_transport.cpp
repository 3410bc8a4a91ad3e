// The HTTP client's POSIX side over libcurl: one exchange per call, connections, name look-ups and TLS
// sessions shared by the client's exchanges, the stall limit kept by the progress callback on the bytes
// that arrive at the exchange's sockets.
#include <curl/curl.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/tcp.h>  // tcp_info with the received byte count, which glibc's copy lacks
#include <netinet/in.h>
#endif

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "http_transport.h"

namespace shell::http {

namespace detail {

struct Transport {
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Transport*>(self)->locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) { static_cast<Transport*>(self)->locks[data].unlock(); }

  Transport() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    share = curl_share_init();
    if (!share) throw std::bad_alloc();
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Transport::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Transport::unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  ~Transport() { curl_share_cleanup(share); }
};

namespace {

using Clock = std::chrono::steady_clock;

// What the callbacks share during one exchange.
struct State {
  const HeadSeen* on_head = nullptr;
  const DataSeen* on_data = nullptr;
  std::chrono::milliseconds stall{0};
  int status = 0;
  Headers headers;
  std::optional<Body> body;  // set once the final head has been seen
  std::optional<std::string> sink_error;
  std::exception_ptr fault;  // raised again once libcurl has returned
  Clock::time_point last_move = Clock::now();
  curl_off_t uploaded = 0;
  std::vector<curl_socket_t> sockets;  // this exchange's open sockets, with a stall limit only
  unsigned long long received = 0;     // bytes that have arrived at them, as last seen
  bool stalled = false;
};

// What has arrived at the sockets from the connection, before any decoding: heads, chunk framing and
// TLS records count as much as body bytes. Zero where the system does not tell; the header and body
// callbacks then keep the clock alone.
unsigned long long bytes_received(const std::vector<curl_socket_t>& sockets) {
  unsigned long long total = 0;
#ifdef __linux__
  for (curl_socket_t fd : sockets) {
    tcp_info info{};
    socklen_t size = sizeof info;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
        size >= offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
      total += info.tcpi_bytes_received;
  }
#else
  (void)sockets;
#endif
  return total;
}

int on_socket_made(void* user, curl_socket_t fd, curlsocktype) {
  static_cast<State*>(user)->sockets.push_back(fd);
  return CURL_SOCKOPT_OK;
}

int on_socket_close(void* user, curl_socket_t fd) {
  std::erase(static_cast<State*>(user)->sockets, fd);
  return close(fd);
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* s = static_cast<State*>(user);
  std::size_t n = size * count;
  s->last_move = Clock::now();
  try {
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
      s->headers.clear();
      auto blank = line.find(' ');
      s->status = 0;
      if (blank != std::string_view::npos) {
        auto code = line.substr(blank + 1, 3);
        std::from_chars(code.data(), code.data() + code.size(), s->status);
      }
    } else if (line.find_first_not_of(" \t\r\n") == std::string_view::npos) {
      if (s->status >= 200) {
        auto decided = (*s->on_head)(s->status, s->headers);
        if (!decided) {
          s->sink_error = decided.error();
          return 0;
        }
        s->body = *decided;
        if (s->body == Body::Release) return 0;  // ends the transfer here; curl closes the connection
      }
    } else if (auto header = header_line(line)) {
      s->headers.push_back(std::move(*header));
    }
  } catch (...) {
    s->fault = std::current_exception();
    return 0;
  }
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* s = static_cast<State*>(user);
  std::size_t n = size * count;
  s->last_move = Clock::now();
  if (s->body != Body::Deliver || n == 0) return n;
  try {
    if (auto taken = (*s->on_data)(std::string_view(data, n)); !taken) {
      s->sink_error = taken.error();
      return CURL_WRITEFUNC_ERROR;
    }
  } catch (...) {
    s->fault = std::current_exception();
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

// Called at every wake-up of the transfer (a socket turning readable among them) and at least once a second.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
  auto* s = static_cast<State*>(user);
  auto now = Clock::now();
  if (uploaded != s->uploaded) {
    s->uploaded = uploaded;
    s->last_move = now;
  }
  if (auto received = bytes_received(s->sockets); received != s->received) {
    s->received = received;
    s->last_move = now;
  }
  if (now - s->last_move < s->stall) return 0;
  s->stalled = true;
  return 1;
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

std::expected<void, HopFailure> exchange(Transport& transport, const Hop& hop, const Options& options,
                                         const HeadSeen& on_head, const DataSeen& on_data) {
  // Outlives the easy handle, whose callbacks point at it.
  State state;
  state.on_head = &on_head;
  state.on_data = &on_data;
  state.stall = options.stall;
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) return std::unexpected(HopFailure{Failure::Send, "out of memory"});
  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const auto& [name, value] : hop.headers) {
    // An empty value needs curl's "Name;" form, or curl drops the header.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (!grown) return std::unexpected(HopFailure{Failure::Send, "out of memory"});
    (void)headers.release();
    headers.reset(grown);
  }

  char error[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, hop.url.text.c_str());
  curl_easy_setopt(c, CURLOPT_SHARE, transport.share);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // we run on worker threads
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &state);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &state);
  if (options.stall.count() > 0) {
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &state);
    // The clock reads the sockets' own counts, so the exchange keeps to connections of its own, which
    // are closed, and so forgotten, before it returns.
    curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(c, CURLOPT_SOCKOPTFUNCTION, &on_socket_made);
    curl_easy_setopt(c, CURLOPT_SOCKOPTDATA, &state);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, &on_socket_close);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, &state);
  }
  if (options.connect_timeout.count() > 0)
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  if (options.decompress) curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");

  if (hop.method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (hop.method == "GET" && !hop.body) {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else {
    // Without a body, methods that carry one still send an empty one with its length.
    static const char empty[] = "";
    if (hop.body || hop.method == "POST" || hop.method == "PUT" || hop.method == "PATCH") {
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body ? hop.body->size() : 0));
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, hop.body ? hop.body->data() : empty);
    }
    if (hop.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  }

  CURLcode code = curl_easy_perform(c);
  if (state.fault) std::rethrow_exception(state.fault);
  if (state.sink_error) return std::unexpected(HopFailure{Failure::Sink, std::move(*state.sink_error)});
  if (code == CURLE_OK || state.body == Body::Release) return {};
  if (state.stalled) return std::unexpected(HopFailure{Failure::Stalled, ""});
  std::string detail = error[0] ? std::string(error) : std::string(curl_easy_strerror(code));
  return std::unexpected(HopFailure{state.body ? Failure::Body : Failure::Send, std::move(detail)});
}

}  // namespace detail

Client::Client() : transport_(std::make_unique<detail::Transport>()) {}
Client::~Client() = default;

}  // namespace shell::http
