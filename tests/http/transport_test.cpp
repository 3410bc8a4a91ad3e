// The client against servers that misbehave on purpose, on this platform's transport (libcurl or WinHTTP):
// interim answers before the final one, bare LF line ends, heads and chunked bodies that trickle in slower
// than the stall limit allows for a whole line or chunk but never go quiet for it, servers that go silent
// before or inside the head, and servers that never end a head or a chunk's size.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "eventually.h"
#include "raw_server.h"
#include "shell/http.h"

namespace {

namespace http = shell::http;
using namespace std::chrono_literals;
using skarvelion_launcher::testing::eventually;
using skarvelion_launcher::testing::RawServer;

// For servers that go silent: short, to keep the tests quick; a loaded machine only makes the end later.
constexpr auto kStall = 1s;
// For servers that keep moving: far above their gaps, so that a loaded machine's late wake-up of the
// server (seen at over 700 ms on two busy cores) is not taken for silence.
constexpr auto kMovingStall = 3s;
constexpr auto kMovingGap = 250ms;

http::Options stall_options(std::chrono::milliseconds stall = kStall) {
  http::Options options;
  options.stall = stall;
  return options;
}

// A text sent a byte at a time.
std::vector<std::string> bytewise(std::string_view text) {
  std::vector<std::string> pieces;
  for (char c : text) pieces.emplace_back(1, c);
  return pieces;
}

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Header lines that fill a head up to about `size` bytes.
std::string padding(std::size_t size) {
  const std::string line = "X-Pad: " + std::string(1000, 'p') + "\r\n";
  std::string lines;
  while (lines.size() + line.size() <= size) lines += line;
  return lines;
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
      {"bare LF line ends", hint + "HTTP/1.1 200 OK\nContent-Length: 15\nX-Final: yes\n\nthe real answer"},
      {"bare LF line ends in a chunked answer and its trailer",
       hint + "HTTP/1.1 103 Early Hints\nLink: </style.css>; rel=preload\n\n" +
           "HTTP/1.1 200 OK\nTransfer-Encoding: chunked\nX-Final: yes\n\n9\nthe real \n6\nanswer\n0\nX-Sum: 1\n\n"},
      // libcurl allows 300 KiB for all the heads of one request.
      {"heads a little under 300 KiB",
       hint + "HTTP/1.1 200 OK\r\nContent-Length: 15\r\nX-Final: yes\r\n" + padding(295 * 1024) +
           "\r\nthe real answer"},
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

// Every piece comes well within the limit, but a header line, and a chunk's size line, takes longer than
// the limit to arrive whole: the clock counts bytes, not lines. (A chunk's size may have leading zeros.)
TEST(HttpTransport, TricklesThatKeepMovingComplete) {
  const struct {
    const char* name;
    std::vector<std::string> pieces;
    std::string body;
  } cases[] = {
      {"head", joined({bytewise("HTTP/1.1 200 OK\r\n"), {"Content-Length: 4\r\nConnection: close\r\n\r\n", "done"}}),
       "done"},
      // The last chunk comes whole: Wine's WinHTTP loses a body whose last-chunk line is split.
      {"chunked body",
       joined({{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"},
               bytewise("000000000000010\r\n"),
               {"0123456789abcdef", "\r\n", "10\r\n", "fedcba9876543210", "\r\n", "0\r\n\r\n"}}),
       "0123456789abcdeffedcba9876543210"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server;
    server.route("/trickles", [&](RawServer::Connection& connection, const RawServer::Asked&) {
      connection.trickle(c.pieces, kMovingGap);
    });
    http::Client client;
    auto answer = client.fetch({"GET", server.url("/trickles"), {}, std::nullopt}, stall_options(kMovingStall));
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
      {"half a head after an interim answer",
       "HTTP/1.1 103 Early Hints\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 10\r\n"},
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

// Servers that send the same bytes for ever, where only the client's limits end the answer: the client
// hangs up soon after its limit, whatever the transfer's speed, so the server has sent no more than the
// limit and what the sockets' buffers hold between the two.
TEST(HttpTransport, EndlessHeadsAndChunkSizesEndAtTheirLimits) {
  const std::string hint = "HTTP/1.1 103 Early Hints\r\n\r\n";
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  const struct {
    const char* name;
    std::string start, unit;
    const char* failure;
  } cases[] = {
      {"header lines after an interim answer", hint + "HTTP/1.1 200 OK\r\n", "X-Pad: " + std::string(100, 'p') + "\r\n",
       "error sending request"},
      {"interim answers", "", hint, "error sending request"},
      {"a chunk's size after an interim answer", hint + chunked, "0", "request or response body error"},
#ifdef _WIN32
      // libcurl reads trailer lines for as long as they come.
      {"trailer lines after an interim answer", hint + chunked + "0\r\n", "X-Sum: 1\r\n",
       "request or response body error"},
#endif
  };
  // Far above any limit of the client together with the sockets' buffers.
  constexpr std::size_t kCeiling = 32u << 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string batch;
    while (batch.size() < 16 * 1024) batch += c.unit;
    std::atomic<std::size_t> sent = 0;
    std::atomic<bool> ended = false, hung_up = false;
    RawServer server;
    server.route("/endless", [&](RawServer::Connection& connection, const RawServer::Asked&) {
      bool open = connection.send(c.start);
      std::size_t n = c.start.size();
      while (open && n < kCeiling)
        if ((open = connection.send(batch))) n += batch.size();
      sent = n;
      hung_up = !open;
      ended = true;
    });
    http::Client client;
    auto answer = client.fetch({"GET", server.url("/endless"), {}, std::nullopt});
    ASSERT_FALSE(answer);
    EXPECT_EQ(http::error_text(answer.error()), std::string(c.failure) + " for url (" + server.url("/endless") + ")");
    EXPECT_FALSE(answer.error().detail.empty());
    ASSERT_TRUE(eventually([&] { return ended.load(); }, 60s)) << "the client keeps the connection open";
    EXPECT_TRUE(hung_up) << "the server sent all of " << sent << " bytes";
    EXPECT_LT(sent, kCeiling);
  }
}

}  // namespace
