// The HTTP client's Windows side (WinHTTP), run for real under Wine against a small Winsock server in the
// test: status, headers and a streamed body, a request body, redirects and their limit, the https-only
// refusal before any connection, the stall limit against a slow but moving answer, a refused connection.
// The system's own error wording differs between Wine and Windows, so those texts are compared by form.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/http.h"

namespace {

namespace http = shell::http;
using namespace std::chrono_literals;

struct Asked {
  std::string method, path, head, body;
};

// One connection per answer; a route writes the raw answer and may take its time.
class WinsockServer {
public:
  using Route = std::function<void(SOCKET, const Asked&)>;

  WinsockServer() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    int len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listen(listener_, 16);
    accepter_ = std::thread([this] {
      while (true) {
        SOCKET s = accept(listener_, nullptr, nullptr);
        if (s == INVALID_SOCKET) return;
        std::lock_guard lock(mutex_);
        workers_.emplace_back([this, s] { serve(s); });
      }
    });
  }
  ~WinsockServer() {
    stopping_ = true;
    closesocket(listener_);
    accepter_.join();
    for (auto& w : workers_) w.join();
    WSACleanup();
  }

  void route(const std::string& path, Route r) { routes_[path] = std::move(r); }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::vector<Asked> asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  bool stopping() const { return stopping_; }

  static void send_text(SOCKET s, const std::string& text) { send(s, text.data(), static_cast<int>(text.size()), 0); }
  static void answer(SOCKET s, const std::string& status, const std::string& headers, const std::string& body) {
    send_text(s, "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
                     "\r\nConnection: close\r\n" + headers + "\r\n" + body);
  }

private:
  void serve(SOCKET s) {
    std::string in;
    char buf[4096];
    std::size_t head_end;
    while ((head_end = in.find("\r\n\r\n")) == std::string::npos) {
      int n = recv(s, buf, sizeof buf, 0);
      if (n <= 0) return (void)closesocket(s);
      in.append(buf, n);
    }
    Asked asked;
    asked.head = in.substr(0, head_end);
    auto sp1 = in.find(' '), sp2 = in.find(' ', sp1 + 1);
    asked.method = in.substr(0, sp1);
    asked.path = in.substr(sp1 + 1, sp2 - sp1 - 1);
    std::size_t length = 0;
    std::string lower_head = asked.head;
    for (auto& c : lower_head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (auto at = lower_head.find("\r\ncontent-length:"); at != std::string::npos) length = std::stoul(asked.head.substr(at + 17));
    asked.body = in.substr(head_end + 4);
    while (asked.body.size() < length) {
      int n = recv(s, buf, sizeof buf, 0);
      if (n <= 0) break;
      asked.body.append(buf, n);
    }
    {
      std::lock_guard lock(mutex_);
      asked_.push_back(asked);
    }
    auto query = asked.path.find('?');
    auto it = routes_.find(asked.path.substr(0, query));
    if (it == routes_.end())
      answer(s, "404 Not Found", "", "no such route");
    else
      it->second(s, asked);
    shutdown(s, SD_SEND);
    closesocket(s);
  }

  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::thread accepter_;
  std::mutex mutex_;
  std::vector<std::thread> workers_;
  std::map<std::string, Route> routes_;
  std::vector<Asked> asked_;
  std::atomic<bool> stopping_ = false;
};

class WindowsHttp : public ::testing::Test {
protected:
  void SetUp() override {
    server_.route("/big", [](SOCKET s, const Asked&) {
      WinsockServer::answer(s, "200 OK", "X-Part: a\r\nX-Part: b\r\n", std::string(1 << 20, 'z'));
    });
    server_.route("/echo", [](SOCKET s, const Asked& a) {
      WinsockServer::answer(s, "201 Created", "", a.method + "|" + a.body);
    });
    server_.route("/hops", [this](SOCKET s, const Asked& a) {
      int left = std::stoi(a.path.substr(a.path.find('=') + 1));
      if (left == 0) return WinsockServer::answer(s, "200 OK", "", "arrived");
      WinsockServer::answer(s, "302 Found", "Location: /hops?left=" + std::to_string(left - 1) + "\r\n", "");
    });
    server_.route("/see-other", [](SOCKET s, const Asked&) {
      WinsockServer::answer(s, "303 See Other", "Location: echo-get\r\n", "");
    });
    server_.route("/echo-get", [](SOCKET s, const Asked& a) { WinsockServer::answer(s, "200 OK", "", a.method); });
    server_.route("/off-machine", [](SOCKET s, const Asked&) {
      WinsockServer::answer(s, "301 Moved Permanently", "Location: http://patches.skarvelion.invalid/p.zip\r\n", "");
    });
    server_.route("/stalls", [this](SOCKET s, const Asked&) {
      WinsockServer::send_text(s, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(100, 'P'));
      for (int i = 0; i < 100 && !server_.stopping(); ++i) std::this_thread::sleep_for(50ms);
    });
    server_.route("/trickles", [](SOCKET s, const Asked&) {
      WinsockServer::send_text(s, "HTTP/1.1 200 OK\r\nContent-Length: 200\r\n\r\n");
      for (char c = 'a'; c < 'a' + 10; ++c) {
        std::this_thread::sleep_for(250ms);
        WinsockServer::send_text(s, std::string(20, c));
      }
    });
    server_.route("/truncated", [](SOCKET s, const Asked&) {
      WinsockServer::send_text(s, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nPK only the start");
    });
  }

  WinsockServer server_;
};

TEST_F(WindowsHttp, StatusHeadersAndAStreamedBody) {
  http::Client client;
  std::size_t bytes = 0, pieces = 0;
  int status_at_first_byte = 0, status = 0;
  http::Sink sink{[&](const http::Head& head) -> std::expected<void, std::string> {
                    status = head.status;
                    return {};
                  },
                  [&](std::string_view data) -> std::expected<void, std::string> {
                    if (pieces++ == 0) status_at_first_byte = status;
                    bytes += data.size();
                    return {};
                  }};
  auto head = client.send({"GET", server_.url("/big"), {}, std::nullopt}, sink);
  ASSERT_TRUE(head) << http::error_text_with_detail(head.error());
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(status_at_first_byte, 200);
  EXPECT_EQ(bytes, 1u << 20);
  EXPECT_GT(pieces, 1u);
  EXPECT_EQ(head->url, server_.url("/big"));
  http::Headers parts;
  for (const auto& h : head->headers)
    if (h.first == "x-part") parts.push_back(h);
  EXPECT_EQ(parts, (http::Headers{{"x-part", "a"}, {"x-part", "b"}}));

  auto posted = client.fetch({"POST", server_.url("/echo"), {{"Authorization", "Bearer t0k"}, {"Content-Type", "application/json"}},
                              R"({"gpu":[]})"});
  ASSERT_TRUE(posted) << http::error_text_with_detail(posted.error());
  EXPECT_EQ(posted->head.status, 201);
  EXPECT_EQ(posted->body, R"(POST|{"gpu":[]})");
  auto asked = server_.asked().back();
  EXPECT_NE(asked.head.find("Authorization: Bearer t0k\r\n"), std::string::npos) << asked.head;
  EXPECT_NE(asked.head.find("Accept: */*"), std::string::npos) << asked.head;
}

TEST_F(WindowsHttp, RedirectsAreFollowedByHandUpToTheLimit) {
  http::Client client;
  auto ten = client.fetch({"GET", server_.url("/hops?left=10"), {}, std::nullopt});
  ASSERT_TRUE(ten) << http::error_text_with_detail(ten.error());
  EXPECT_EQ(ten->body, "arrived");
  EXPECT_EQ(ten->head.url, server_.url("/hops?left=0"));
  auto eleven = client.fetch({"GET", server_.url("/hops?left=11"), {}, std::nullopt});
  ASSERT_FALSE(eleven);
  EXPECT_EQ(http::error_text(eleven.error()), "error following redirect for url (" + server_.url("/hops?left=1") + ")");
  auto other = client.fetch({"POST", server_.url("/see-other"), {}, "x"});
  ASSERT_TRUE(other) << http::error_text_with_detail(other.error());
  EXPECT_EQ(other->body, "GET");
}

TEST_F(WindowsHttp, PlainHttpOffThisMachineIsRefusedBeforeConnecting) {
  http::Client client;
  http::Options options;
  options.check = http::https_or_loopback;
  const std::string off = "http://patches.skarvelion.invalid/p.zip";
  const std::string refusal = "refused to fetch " + off + " over plain http: only https is allowed off this machine";
  for (const std::string& address : {off, server_.url("/off-machine")}) {
    auto answer = client.fetch({"GET", address, {}, std::nullopt}, options);
    ASSERT_FALSE(answer) << address;
    EXPECT_EQ(answer.error().failure, http::Failure::Refused);
    EXPECT_EQ(http::error_text(answer.error()), refusal);
  }
  EXPECT_EQ(server_.asked().size(), 1u);  // only the loopback redirect itself
}

TEST_F(WindowsHttp, StallEndsASilentAnswerButNotASlowOne) {
  http::Client client;
  http::Options options;
  options.stall = 1s;
  std::string body;
  http::Sink sink{{}, [&](std::string_view data) -> std::expected<void, std::string> {
                    body.append(data);
                    return {};
                  }};
  auto started = std::chrono::steady_clock::now();
  auto stalled = client.send({"GET", server_.url("/stalls"), {}, std::nullopt}, sink, options);
  ASSERT_FALSE(stalled);
  EXPECT_EQ(http::error_text_with_detail(stalled.error()),
            "transfer stalled for url (" + server_.url("/stalls") + "): no data for 1 second");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
  EXPECT_EQ(body, std::string(100, 'P'));

  auto slow = client.fetch({"GET", server_.url("/trickles"), {}, std::nullopt}, options);
  ASSERT_TRUE(slow) << http::error_text_with_detail(slow.error());
  EXPECT_EQ(slow->body.size(), 200u);
  EXPECT_EQ(slow->body.substr(180), std::string(20, 'j'));
}

TEST_F(WindowsHttp, FailuresKeepTheirForm) {
  // A port that was ours a moment ago and that nothing listens on.
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  int len = sizeof addr;
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  closesocket(s);
  const std::string refused = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/p.zip";

  http::Client client;
  auto no_server = client.fetch({"GET", refused, {}, std::nullopt});
  ASSERT_FALSE(no_server);
  EXPECT_EQ(http::error_text(no_server.error()), "error sending request for url (" + refused + ")");
  EXPECT_TRUE(no_server.error().detail.ends_with(")")) << no_server.error().detail;  // "... (os error N)"
  EXPECT_NE(no_server.error().detail.find("(os error "), std::string::npos) << no_server.error().detail;

  auto truncated = client.fetch({"GET", server_.url("/truncated"), {}, std::nullopt});
  ASSERT_FALSE(truncated);
  EXPECT_EQ(http::error_text(truncated.error()), "request or response body error for url (" + server_.url("/truncated") + ")");

  for (const auto& [address, text] : std::vector<std::pair<std::string, std::string>>{
           {"not a url", "builder error"}, {"ftp://127.0.0.1/p.zip", "builder error for url (ftp://127.0.0.1/p.zip)"}}) {
    auto answer = client.fetch({"GET", address, {}, std::nullopt});
    ASSERT_FALSE(answer);
    EXPECT_EQ(http::error_text(answer.error()), text);
  }
}

}  // namespace
