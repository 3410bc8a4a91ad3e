// The client against servers that misbehave on purpose, on this platform's transport (libcurl or WinHTTP):
// interim answers before the final one, heads and chunked bodies that trickle in slower than the stall
// limit allows for a whole line or chunk but never go quiet for it, and servers that go silent before or
// inside the head, an interim answer's among them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "raw_server.h"
#include "shell/http.h"

namespace {

namespace http = shell::http;
using namespace std::chrono_literals;
using skarvelion_launcher::testing::RawServer;

// Short enough to keep the tests quick, long enough for a loaded machine's scheduling.
constexpr auto kStall = 1s;

http::Options stall_options() {
  http::Options options;
  options.stall = kStall;
  return options;
}

// The final answers keep their connection open: their own framing ends them.
TEST(HttpTransport, InterimAnswersBeforeTheFinalOneAreSkipped) {
  const std::string hint = "HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n";
  const struct {
    const char* name;
    std::string answer;
  } cases[] = {
      {"early hints", hint + "HTTP/1.1 200 OK\r\nContent-Length: 15\r\nX-Final: yes\r\n\r\nthe real answer"},
      {"two of them, then a chunked answer",
       hint + hint + "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nX-Final: yes\r\n\r\n"
                     "9\r\nthe real \r\n6;part=2\r\nanswer\r\n0\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server;
    server.route("/hinted", [&](RawServer::Connection& connection, const RawServer::Asked&) {
      connection.send(c.answer);
      connection.pause(10s);
    });
    http::Client client;
    auto started = std::chrono::steady_clock::now();
    auto answer = client.fetch({"GET", server.url("/hinted"), {}, std::nullopt});
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    ASSERT_TRUE(answer) << http::error_text_with_detail(answer.error());
    EXPECT_EQ(answer->head.status, 200);
    EXPECT_EQ(answer->body, "the real answer");
    auto has = [&](const char* name) {
      return std::ranges::any_of(answer->head.headers, [&](const auto& h) { return h.first == name; });
    };
    EXPECT_TRUE(has("x-final"));
    EXPECT_FALSE(has("link")) << "an interim answer's headers are not the final answer's";
  }
}

// Every piece comes well within the limit, but no header line and no chunk's framing is whole within it.
TEST(HttpTransport, TricklesThatKeepMovingComplete) {
  const struct {
    const char* name;
    std::vector<std::string> pieces;
    std::string body;
  } cases[] = {
      {"head",
       {"HT", "TP/", "1.1", " 20", "0 O", "K\r", "\nContent-Le", "ngth: 4\r", "\nConnection: close", "\r\n", "\r\n", "done"},
       "done"},
      // The last chunk comes whole: Wine's WinHTTP loses a body whose last-chunk line is split.
      {"chunked body",
       {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n", "1", "0", "\r", "\n",
        "0123456789abcdef", "\r", "\n", "1", "0", "\r", "\n", "fedcba9876543210", "\r", "\n", "0\r\n\r\n"},
       "0123456789abcdeffedcba9876543210"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server;
    server.route("/trickles", [&](RawServer::Connection& connection, const RawServer::Asked&) {
      connection.trickle(c.pieces, 300ms);
    });
    http::Client client;
    auto answer = client.fetch({"GET", server.url("/trickles"), {}, std::nullopt}, stall_options());
    if (!answer) {
      ADD_FAILURE() << http::error_text_with_detail(answer.error());
      continue;
    }
    EXPECT_EQ(answer->head.status, 200);
    EXPECT_EQ(answer->body, c.body);
  }
}

TEST(HttpTransport, ASilentServerEndsWithTheStallText) {
  const struct {
    const char* name;
    std::string before;
  } cases[] = {
      {"no answer at all", ""},
      {"an interim answer only", "HTTP/1.1 103 Early Hints\r\n\r\n"},
      {"half a head after an interim answer", "HTTP/1.1 103 Early Hints\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 10\r\n"},
#ifndef _WIN32
      // Wine's WinHTTP takes a head cut short by its time-out for a whole one.
      {"half a head", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server;
    server.route("/silent", [&](RawServer::Connection& connection, const RawServer::Asked&) {
      connection.send(c.before);
      connection.pause(10s);
    });
    http::Client client;
    auto started = std::chrono::steady_clock::now();
    auto answer = client.fetch({"GET", server.url("/silent"), {}, std::nullopt}, stall_options());
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(answer);
    EXPECT_EQ(http::error_text_with_detail(answer.error()),
              "transfer stalled for url (" + server.url("/silent") + "): no data for 1 second");
    EXPECT_GE(took, kStall);
    EXPECT_LT(took, 4s);
  }
}

}  // namespace
