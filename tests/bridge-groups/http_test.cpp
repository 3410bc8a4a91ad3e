// HTTP through the shell's native client against a real local server: the answer's fields and the parsing
// rules the page relies on, redirects, request bodies and headers, and a refused connection.
#include <httplib.h>
#include <gtest/gtest.h>

#include <optional>

#include "app_harness.h"
#include "closed_port.h"
#include "http_client.h"
#include "server_run.h"

namespace {

using bridge_testing::Answer;
using bridge_testing::Json;
using bridge_testing::RunningApp;

// Each test gets a fresh server with the same routes. `run_` starts serving it, and `TearDown`
// stops it before `server_` is destroyed.
class Http : public ::testing::Test {
protected:
  void SetUp() override {
    server_.Get("/json", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"username":"vex","n":[1,2]})", "application/json");
    });
    // With status 200 and no body, the table expects `data` to come back as an empty JSON object.
    server_.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
    server_.Get("/text", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
    // The body here is plain text, unlike `/text`. The table shows that on a 404 such a body comes
    // back as a string instead of failing the fetch.
    server_.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("no such route", "text/plain");
    });
    server_.Get("/broken", [](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      res.set_content(R"({"code":"E_DB","message":"database down"})", "application/json");
    });
    // The redirect target is `/json`. The table expects the client to follow it and report `/json`
    // as the final `url`.
    server_.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/json"); });
    // `set_header` in httplib adds an entry rather than replacing one, so both `Set-Cookie` lines
    // are sent.
    server_.Get("/cookies", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Set-Cookie", "a=1");
      res.set_header("Set-Cookie", "b=2");
      res.set_content("{}", "application/json");
    });
    server_.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      // The route echoes back what arrived: the method, the raw body, the `Content-Type` and
      // `Authorization` values, and whether `Authorization` was present at all.
      Json seen = {{"method", req.method}, {"body", req.body}, {"type", req.get_header_value("Content-Type")},
                   {"auth", req.get_header_value("Authorization")}, {"hasAuth", req.has_header("Authorization")}};
      res.set_content(seen.dump(), "application/json");
    });
    // Serving starts only after every route above is registered.
    run_.emplace(server_);
  }
  void TearDown() override { run_.reset(); }
  // This is valid only between `SetUp` and `TearDown`, while `run_` holds a value.
  std::string url(const std::string& path) { return run_->url(path); }

  httplib::Server server_;
  std::optional<skarvelion_launcher::testing::ServerRun> run_;
};

TEST_F(Http, AnswersFollowThePageRules) {
  struct Case {
    std::string path;
    bool ok;
    long status;
    Json data;  // the answer's data, or the failure text
  };
  // Only `/text` fails the whole fetch: a 200 body that is not JSON rejects. `/empty` yields `{}`,
  // `/missing` keeps its text, and `/broken` parses its JSON despite the 500.
  const std::vector<Case> cases = {
      {"/json", true, 200, Json::parse(R"({"username":"vex","n":[1,2]})")},
      {"/empty", true, 200, Json::object()},
      {"/text", false, 0, "Failed to parse response `hello` as JSON: syntax error while parsing value - invalid "
                          "literal; last read: 'h'"},
      {"/missing", true, 404, "no such route"},
      {"/broken", true, 500, Json::parse(R"({"code":"E_DB","message":"database down"})")},
      {"/moved", true, 200, Json::parse(R"({"username":"vex","n":[1,2]})")},
  };
  // The extra parentheses keep this from being read as a function declaration (the most vexing
  // parse).
  RunningApp app((shell::Builder()));
  Answer client = app.bridge("http", "createClient");
  ASSERT_TRUE(client.ok);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Answer a = app.bridge("http", "fetch", {{"client", client.value}, {"url", url(c.path)}, {"method", "GET"},
                                            {"headers", Json::object()}, {"body", nullptr}});
    ASSERT_EQ(a.ok, c.ok) << a.value.dump();
    if (!c.ok) {
      // Only the prefix is compared, because the rest of the text is the JSON parser's own
      // wording.
      EXPECT_TRUE(a.value.get<std::string>().starts_with("Failed to parse response `hello`")) << a.value;
      continue;
    }
    EXPECT_EQ(a.value["status"], c.status);
    // `ok` follows the status. For example, 404 and 500 give false and 200 gives true.
    EXPECT_EQ(a.value["ok"], c.status >= 200 && c.status < 300);
    EXPECT_EQ(a.value["data"], c.data);
    // `url` is the final address, so `/moved` reports `/json`.
    EXPECT_EQ(a.value["url"], c.path == "/moved" ? url("/json") : url(c.path));
    EXPECT_TRUE(a.value["headers"].is_object());
    EXPECT_TRUE(a.value["rawHeaders"].is_object());
  }
}

TEST_F(Http, BodiesHeadersAndRepeatedHeaders) {
  RunningApp app((shell::Builder()));
  Answer client = app.bridge("http", "createClient");
  // A `Json` body is sent serialized, and `Content-Type` is set to `application/json`, which the
  // echo shows.
  Answer json = app.bridge("http", "fetch",
                           {{"client", client.value}, {"url", url("/echo")}, {"method", "POST"},
                            {"headers", {{"Authorization", "Bearer t0k"}}},
                            {"body", {{"type", "Json"}, {"payload", {{"email", "a@b.c"}}}}}});
  ASSERT_TRUE(json.ok) << json.value;
  EXPECT_EQ(json.value["data"]["method"], "POST");
  // The echoed body is parsed before comparing, so key order and spacing in the sent text do not
  // matter.
  EXPECT_EQ(Json::parse(json.value["data"]["body"].get<std::string>()), Json({{"email", "a@b.c"}}));
  EXPECT_EQ(json.value["data"]["type"], "application/json");
  EXPECT_EQ(json.value["data"]["auth"], "Bearer t0k");
  Answer text = app.bridge("http", "fetch",
                           {{"client", client.value}, {"url", url("/echo")}, {"method", "post"},
                            {"headers", {{"Authorization", ""}, {"Content-Type", "text/x-note"}}},
                            {"body", {{"type", "Text"}, {"payload", "plain words"}}}});
  ASSERT_TRUE(text.ok) << text.value;
  EXPECT_EQ(text.value["data"]["body"], "plain words");
  EXPECT_EQ(text.value["data"]["type"], "text/x-note");
  // Without a method, headers or body, the fetch still reaches the GET-only `/cookies` route.
  Answer cookies = app.bridge("http", "fetch", {{"client", client.value}, {"url", url("/cookies")}});
  ASSERT_TRUE(cookies.ok);
  // `rawHeaders` keeps each repeated header as a list under its lowercase name. `headers` joins
  // the values with ", ".
  EXPECT_EQ(cookies.value["rawHeaders"]["set-cookie"], Json({"a=1", "b=2"}));
  EXPECT_EQ(cookies.value["headers"]["set-cookie"], "a=1, b=2");
  // A header that would smuggle a second one is refused before anything is sent.
  Answer smuggled = app.bridge("http", "fetch", {{"client", client.value}, {"url", url("/echo")}, {"method", "POST"},
                                                 {"headers", {{"X-A", "1\r\nX-B: 2"}}}});
  EXPECT_FALSE(smuggled.ok);
  // The refusal text names the offending header.
  EXPECT_EQ(smuggled.value, "invalid request: header X-A is not a valid header");
}

TEST_F(Http, RefusedConnectionIsAPlainText) {
  // The target uses the port `closed_port` returns, so the connection attempt is refused.
  int port = skarvelion_launcher::testing::closed_port();
  std::string target = "http://127.0.0.1:" + std::to_string(port) + "/user";
  RunningApp app((shell::Builder()));
  Answer client = app.bridge("http", "createClient");
  Answer a = app.bridge("http", "fetch", {{"client", client.value}, {"url", target}, {"method", "POST"}});
  ASSERT_FALSE(a.ok);
  ASSERT_TRUE(a.value.is_string());
  // Only the prefix, which includes the full target URL, is fixed. The rest is the connection
  // error's own wording.
  EXPECT_TRUE(a.value.get<std::string>().starts_with("error sending request for url (" + target + "): ")) << a.value;
  // A dropped client is gone.
  EXPECT_TRUE(app.bridge("http", "dropClient", {{"client", client.value}}).ok);
  // After `dropClient`, the same client id is unknown, even for a URL that worked earlier.
  EXPECT_EQ(app.bridge("http", "fetch", {{"client", client.value}, {"url", url("/json")}}).value, "HTTP client not found");
}

TEST(HttpScope, GlobPatterns) {
  const std::vector<std::string> scope = {"https://**/", "http://**/"};
  struct Case {
    const char* url;
    bool allowed;
  };
  for (auto [url, allowed] : std::vector<Case>{{"https://api.skarvelion.net/api/accounts/user", true},
                                               {"http://127.0.0.1:8080/", true},
                                               {"https://host", true},
                                               {"file:///etc/passwd", false},
                                               {"ftp://host/file", false},
                                               {"HTTPS://host/", true},
                                               {"Http://host/path?q=1", true},
                                               {"FILE:///etc/passwd", false},
                                               {"not an address", false},
                                               {"data:text/plain,https://x/", false},
                                               {" https://host/", false}})
    EXPECT_EQ(shell::detail::url_in_scope(url, scope), allowed) << url;
}

}  // namespace
