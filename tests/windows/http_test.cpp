// The HTTP client's Windows side (WinHTTP), run for real under Wine against the tests' raw loopback server:
// status, headers and a streamed body, a request body, redirects and their limit, the https-only refusal
// before any connection, the stall limit against a slow but moving answer, a refused connection.
// The system's own error wording differs between Wine and Windows, so those texts are compared by form.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "raw_server.h"
#include "shell/http.h"

namespace {

namespace http = shell::http;
using namespace std::chrono_literals;
using skarvelion_launcher::testing::RawServer;
using Connection = RawServer::Connection;
using Asked = RawServer::Asked;

// Each test gets its own RawServer with these routes, set up before the test body runs;
// server_.url builds addresses on that server.
class WindowsHttp : public ::testing::Test {
protected:
  void SetUp() override {
    // 1 << 20 is 1048576 bytes, enough to arrive in several pieces, and X-Part is sent twice so
    // the test can check that repeated headers are both kept, in order.
    server_.route("/big", [](Connection& c, const Asked&) {
      c.answer("200 OK", "X-Part: a\r\nX-Part: b\r\n", std::string(1 << 20, 'z'));
    });
    server_.route("/echo", [](Connection& c, const Asked& a) {
      c.answer("201 Created", "", a.method + "|" + a.body);
    });
    // The count after '=' in the path is how many redirects remain: /hops?left=2 answers 302 to
    // left=1, then 302 to left=0, which answers 200 "arrived".
    server_.route("/hops", [](Connection& c, const Asked& a) {
      int left = std::stoi(a.path.substr(a.path.find('=') + 1));
      if (left == 0) return c.answer("200 OK", "", "arrived");
      c.answer("302 Found", "Location: /hops?left=" + std::to_string(left - 1) + "\r\n", "");
    });
    // The Location is relative, so it resolves against /see-other to /echo-get, which echoes the
    // method it was asked with.
    server_.route("/see-other", [](Connection& c, const Asked&) {
      c.answer("303 See Other", "Location: echo-get\r\n", "");
    });
    server_.route("/echo-get", [](Connection& c, const Asked& a) { c.answer("200 OK", "", a.method); });
    // Points at plain http on another host, so a check that only looked at the first address would
    // let this through.
    server_.route("/off-machine", [](Connection& c, const Asked&) {
      c.answer("301 Moved Permanently", "Location: http://patches.skarvelion.invalid/p.zip\r\n", "");
    });
    server_.route("/stalls", [](Connection& c, const Asked&) {
      // Sends the head and 100 of the 100000 promised bytes, then stays silent for five seconds,
      // longer than the test's one-second stall limit.
      c.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(100, 'P'));
      c.pause(5s);
    });
    // 20 bytes every 250 ms for about four seconds: longer than the limit in all, never quiet for it.
    server_.route("/trickles", [](Connection& c, const Asked&) {
      c.send("HTTP/1.1 200 OK\r\nContent-Length: 320\r\n\r\n");
      std::vector<std::string> pieces;
      // Letters a to p make 16 pieces of 20 bytes, 320 in all, which matches the Content-Length.
      for (char letter = 'a'; letter <= 'p'; ++letter) pieces.emplace_back(20, letter);
      c.trickle(pieces, 250ms);
    });
    server_.route("/truncated", [](Connection& c, const Asked&) {
      // Only 17 body bytes follow a head that announces 100000, and the handler then ends, so the
      // body comes up short.
      c.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nPK only the start");
    });
  }

  RawServer server_;
};

TEST_F(WindowsHttp, StatusHeadersAndAStreamedBody) {
  http::Client client;
  std::size_t bytes = 0, pieces = 0;
  int status_at_first_byte = 0, status = 0;
  // The first callback receives the head and the second receives each body piece, so
  // status_at_first_byte shows whether the head arrived before any data.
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
  // More than one piece means the body was handed over in chunks, not collected and delivered
  // whole.
  EXPECT_GT(pieces, 1u);
  EXPECT_EQ(head->url, server_.url("/big"));
  // Header names come back lowercased ("x-part" for the server's "X-Part"), and both values stay,
  // in the order they were sent.
  http::Headers parts;
  for (const auto& h : head->headers)
    if (h.first == "x-part") parts.push_back(h);
  EXPECT_EQ(parts, (http::Headers{{"x-part", "a"}, {"x-part", "b"}}));

  auto posted = client.fetch({"POST", server_.url("/echo"), {{"Authorization", "Bearer t0k"}, {"Content-Type", "application/json"}},
                              R"({"gpu":[]})"});
  ASSERT_TRUE(posted) << http::error_text_with_detail(posted.error());
  EXPECT_EQ(posted->head.status, 201);
  EXPECT_EQ(posted->body, R"(POST|{"gpu":[]})");
  // asked().back() is the last request the server received: the header given by the caller must be
  // sent as is, and an Accept header is present although the request did not set one.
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
  // Eleven hops make eleven redirects, and the one refused is the eleventh, from left=1, so the
  // error names that address.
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
  // Both the direct address and the loopback redirect to it are refused, with the text naming the
  // off-machine address.
  for (const std::string& address : {off, server_.url("/off-machine")}) {
    auto answer = client.fetch({"GET", address, {}, std::nullopt}, options);
    ASSERT_FALSE(answer) << address;
    EXPECT_EQ(answer.error().failure, http::Failure::Refused);
    EXPECT_EQ(http::error_text(answer.error()), refusal);
  }
  // The server saw only the /off-machine request, so the redirect's target was refused without the
  // client asking for it.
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
  // With a one-second limit, the wording is the singular "1 second".
  EXPECT_EQ(http::error_text_with_detail(stalled.error()),
            "transfer stalled for url (" + server_.url("/stalls") + "): no data for 1 second");
  // Under four seconds shows that the stall limit ended the transfer, not the server's five-second
  // pause.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
  // The 100 bytes sent before the silence still reached the sink.
  EXPECT_EQ(body, std::string(100, 'P'));

  // A limit far above the gaps, so that a loaded machine's late wake-up of the server is not silence.
  options.stall = 3s;
  // The transfer lasts about four seconds, longer than the three-second limit, so it succeeds only
  // if the limit measures quiet gaps and not the whole transfer.
  auto slow = client.fetch({"GET", server_.url("/trickles"), {}, std::nullopt}, options);
  ASSERT_TRUE(slow) << http::error_text_with_detail(slow.error());
  EXPECT_EQ(slow->body.size(), 320u);
  // Bytes 300 to 319 are the sixteenth and last piece, all 'p'.
  EXPECT_EQ(slow->body.substr(300), std::string(20, 'p'));
}

TEST_F(WindowsHttp, FailuresKeepTheirForm) {
  // A port that was ours a moment ago and that nothing listens on.
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // With sin_port left at zero, bind takes a free port from the system, getsockname reads which
  // one, and closing the socket leaves that port with no listener.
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
  // error_text keeps a fixed form, while the system's own wording is only in detail, checked by
  // its "(os error N)" ending.
  EXPECT_EQ(http::error_text(no_server.error()), "error sending request for url (" + refused + ")");
  EXPECT_TRUE(no_server.error().detail.ends_with(")")) << no_server.error().detail;  // "... (os error N)"
  EXPECT_NE(no_server.error().detail.find("(os error "), std::string::npos) << no_server.error().detail;

  auto truncated = client.fetch({"GET", server_.url("/truncated"), {}, std::nullopt});
  ASSERT_FALSE(truncated);
  EXPECT_EQ(http::error_text(truncated.error()), "request or response body error for url (" + server_.url("/truncated") + ")");

  // An address that does not parse gives no url part, while one that parses with an unsupported
  // scheme carries its url.
  for (const auto& [address, text] : std::vector<std::pair<std::string, std::string>>{
           {"not a url", "builder error"}, {"ftp://127.0.0.1/p.zip", "builder error for url (ftp://127.0.0.1/p.zip)"}}) {
    auto answer = client.fetch({"GET", address, {}, std::nullopt});
    ASSERT_FALSE(answer);
    EXPECT_EQ(http::error_text(answer.error()), text);
  }
}

}  // namespace
