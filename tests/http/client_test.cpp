// The client's POSIX side against a local server: the final answer's head and body as the sink sees
// them, redirects (the limit, the method after a 303, credentials kept to their origin), the address
// check at a redirect before anything is connected, a sink that stops the transfer, a refused connection.
#include <httplib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>

#include "closed_port.h"
#include "server_run.h"
#include "shell/http.h"

namespace {

namespace http = shell::http;

// Each test gets its own httplib server on its own port, with every route added before run_ is
// built from server_, and TearDown ends that run before the fixture's members are destroyed.
class HttpClient : public ::testing::Test {
protected:
  void SetUp() override {
    server_.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("X-Part", "a");
      res.set_header("X-Part", "b");
      // 4 << 20 is 4,194,304 bytes, so the client has to deliver the body in several pieces; the
      // two X-Part values under one name check that repeated headers both reach the head in order.
      res.set_content(std::string(4 << 20, 'z'), "application/octet-stream");
    });
    server_.Get(R"(/hops/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      // The captured number counts the hops left: /hops/2 redirects to /hops/1, then /hops/0,
      // which answers "arrived", so /hops/N costs exactly N redirects.
      int left = std::stoi(req.matches[1]);
      if (left == 0) return res.set_content("arrived", "text/plain");
      res.set_redirect("/hops/" + std::to_string(left - 1));
    });
    server_.Post("/see-other", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/seen", 303);
    });
    server_.Get("/seen", [](const httplib::Request& req, httplib::Response& res) {
      // Method, Authorization and body are joined by single spaces, so a missing header or empty
      // body shows as an empty field: "GET Bearer t0k " is a GET with the token and no body, "GET
      // " a GET with neither.
      res.set_content(req.method + " " + req.get_header_value("Authorization") + " " + req.body, "text/plain");
    });
    server_.Get("/to-localhost", [this](const httplib::Request&, httplib::Response& res) {
      // Points at this same server under a host name other than the one url() gives, so the client
      // must treat it as another origin even though the same handler answers.
      res.set_redirect("http://localhost:" + std::to_string(run_->port()) + "/seen");
    });
    server_.Get("/to-same-origin", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/seen"); });
    server_.Get("/to-forbidden", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/forbidden"); });
    server_.Get("/forbidden", [this](const httplib::Request&, httplib::Response& res) {
      // Atomic because the server's threads bump it while the test body reads it.
      ++forbidden_hits_;
      res.set_content("should not be asked", "text/plain");
    });
    run_.emplace(server_);
  }
  void TearDown() override { run_.reset(); }
  std::string url(const std::string& path) const { return run_->url(path); }

  httplib::Server server_;
  std::optional<skarvelion_launcher::testing::ServerRun> run_;
  std::atomic<int> forbidden_hits_ = 0;
};

TEST_F(HttpClient, TheSinkGetsTheHeadThenTheBodyInPieces) {
  http::Client client;
  std::vector<std::string> events;
  std::size_t bytes = 0, pieces = 0;
  http::Sink sink{[&](const http::Head& head) -> std::expected<void, std::string> {
                    events.push_back("head " + std::to_string(head.status));
                    return {};
                  },
                  [&](std::string_view data) -> std::expected<void, std::string> {
                    // Only the first piece adds an event, so events shows whether the head came
                    // before any data without one entry per piece.
                    if (pieces++ == 0) events.push_back("data");
                    bytes += data.size();
                    return {};
                  }};
  auto head = client.send({"GET", url("/big"), {}, std::nullopt}, sink);
  ASSERT_TRUE(head) << http::error_text_with_detail(head.error());
  EXPECT_EQ(events, (std::vector<std::string>{"head 200", "data"}));
  EXPECT_EQ(bytes, 4u << 20);
  EXPECT_GT(pieces, 1u);  // streamed, not handed over whole
  // With no redirect, the final address the head reports is the one asked for.
  EXPECT_EQ(head->url, url("/big"));
  http::Headers parts;
  // The client hands header names over lowercased, and filtering keeps the order in which both
  // values arrived.
  for (const auto& h : head->headers)
    if (h.first == "x-part") parts.push_back(h);
  EXPECT_EQ(parts, (http::Headers{{"x-part", "a"}, {"x-part", "b"}}));
}

// Ten redirects are allowed: /hops/10 ends at /hops/0, but /hops/11 needs an eleventh, refused
// when the client is at /hops/1, the address the error names.
TEST_F(HttpClient, RedirectsUpToTheLimit) {
  http::Client client;
  auto ten = client.fetch({"GET", url("/hops/10"), {}, std::nullopt});
  ASSERT_TRUE(ten) << http::error_text_with_detail(ten.error());
  EXPECT_EQ(ten->body, "arrived");
  EXPECT_EQ(ten->head.url, url("/hops/0"));
  auto eleven = client.fetch({"GET", url("/hops/11"), {}, std::nullopt});
  ASSERT_FALSE(eleven);
  EXPECT_EQ(http::error_text(eleven.error()), "error following redirect for url (" + url("/hops/1") + ")");
}

TEST_F(HttpClient, RedirectedRequestsKeepTheirCredentialsAtHome) {
  http::Client client;
  const http::Headers auth = {{"Authorization", "Bearer t0k"}};
  const struct {
    std::string method, path, seen;
  } cases[] = {
      {"POST", "/see-other", "GET Bearer t0k "},  // 303: GET without the body
      {"GET", "/to-same-origin", "GET Bearer t0k "},
      {"GET", "/to-localhost", "GET  "},  // another host: no credentials
  };
  for (const auto& c : cases) {
    // Only the POST case carries the body "secret". After the 303 the echo shows GET and an empty
    // body field, so both the method and the body were changed, while the token stayed for the
    // same origin.
    auto answer = client.fetch({c.method, url(c.path), auth,
                                c.method == "POST" ? std::optional<std::string>("secret") : std::nullopt});
    ASSERT_TRUE(answer) << c.path << ": " << http::error_text_with_detail(answer.error());
    EXPECT_EQ(answer->body, c.seen) << c.path;
  }
}

// The check sees the first address as well as each redirect target, and it sees them before any
// connection is made.
TEST_F(HttpClient, TheCheckRefusesARedirectBeforeItIsConnected) {
  http::Client client;
  http::Options options;
  std::vector<std::string> checked;
  options.check = [&](const http::Url& next) -> std::expected<void, std::string> {
    checked.push_back(next.target);
    if (next.target == "/forbidden") return std::unexpected("not there: " + next.text);
    return {};
  };
  auto answer = client.fetch({"GET", url("/to-forbidden"), {}, std::nullopt}, options);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().failure, http::Failure::Refused);
  EXPECT_EQ(http::error_text(answer.error()), "not there: " + url("/forbidden"));
  // The check ran on the starting address too, and forbidden_hits_ staying 0 shows the refused
  // target was never requested.
  EXPECT_EQ(checked, (std::vector<std::string>{"/to-forbidden", "/forbidden"}));
  EXPECT_EQ(forbidden_hits_, 0);
}

TEST_F(HttpClient, ASinkErrorStopsTheTransfer) {
  http::Client client;
  std::size_t pieces = 0;
  // The head callback is left empty, so only the data callback runs.
  http::Sink sink{{}, [&](std::string_view) -> std::expected<void, std::string> {
                    ++pieces;
                    return std::unexpected("disk full");
                  }};
  auto head = client.send({"GET", url("/big"), {}, std::nullopt}, sink);
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error().failure, http::Failure::Sink);
  EXPECT_EQ(http::error_text(head.error()), "disk full");
  // Exactly one piece, so no further data was handed over after the sink's error; a Sink failure's
  // text is just the sink's message.
  EXPECT_EQ(pieces, 1u);
}

TEST_F(HttpClient, AddressesThatCannotBeUsedAndARefusedConnection) {
  http::Client client;
  int closed = skarvelion_launcher::testing::closed_port();
  const std::string refused = "http://127.0.0.1:" + std::to_string(closed) + "/";
  // An address that cannot be parsed gives a bare "builder error", since there is no address to
  // name. A file: address parses but is refused, so its text is named. The closed port fails while
  // sending.
  const std::pair<std::string, std::string> cases[] = {
      {"not a url", "builder error"},
      {"file:///etc/passwd", "builder error for url (file:///etc/passwd)"},
      {"http://", "builder error"},  // no host: cannot be parsed
      {refused, "error sending request for url (" + refused + ")"},
  };
  for (const auto& [address, text] : cases) {
    auto answer = client.fetch({"GET", address, {}, std::nullopt});
    ASSERT_FALSE(answer) << address;
    EXPECT_EQ(http::error_text(answer.error()), text);
  }
}

}  // namespace
