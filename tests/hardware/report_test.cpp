// The report against a local server: the request as the service receives it, which statuses count as
// accepted, the answer judged by its head alone (a body cut short or never ending changes nothing), the
// error texts of a refusal and of no answer, and a failed collection or a token that cannot be a header
// value sending nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>

#include "hardware_info.h"
#include "raw_server.h"
#include "scripted_source.h"
#include "service_stub.h"

namespace {

namespace hw = skarvelion_launcher::hardware_info;
using namespace skarvelion_launcher::testing;

// Scripts a machine with one baseboard row and one disk row and nothing else; every other query is
// unnamed, so it gives no rows, and the GPU library does not load, so kSmallMachine is the whole
// body expected for it.
Script small_machine() {
  Script s;
  // The spaces around the serial are kept in the expected body, so the report must not trim
  // values.
  s.queries[std::string(hw::kBaseBoardQuery)] = {.rows = {{{"SerialNumber", text(u" B1 ")}}}};
  // A non-ASCII letter and a double quote check the text conversion: the letter reaches the body
  // as the narrow literal below, and the quote is escaped as \".
  s.queries[std::string(hw::kDiskDriveQuery)] = {
      .rows = {{{"Model", text(u"Disk ü")}, {"SerialNumber", text(u"D\"1")}}}};
  return s;
}
// Compact, with the keys in a fixed order, null for a single row that is missing and [] for a list
// with no rows, gpu included.
constexpr const char* kSmallMachine = R"({"baseboard":{"SerialNumber":" B1 "},"bios":null,"processor":null,)"
                                      R"("disk_drive":[{"Model":"Disk ü","SerialNumber":"D\"1"}],"os":null,"gpu":[]})";

TEST(HardwareReport, StatusesAndTheRequestTheServiceReceives) {
  // One status and the error texts expected for it, from outermost to innermost.
  struct Case {
    int status;
    std::vector<std::string> error;  // empty: accepted
  };
  // 200 and 299 are the edges of the accepted range and 300 already fails; 599 shows that a status
  // with no reason phrase still gets a text in its place.
  const std::vector<Case> cases = {
      {200, {}},
      {204, {}},
      {299, {}},
      {300, {"Failed to send hardware info", "Failed to send hardware info. Status: 300 Multiple Choices"}},
      {401, {"Failed to send hardware info", "Failed to send hardware info. Status: 401 Unauthorized"}},
      {404, {"Failed to send hardware info", "Failed to send hardware info. Status: 404 Not Found"}},
      {599, {"Failed to send hardware info", "Failed to send hardware info. Status: 599 <unknown status code>"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // A new stub for each case, so requests() holds only this case's request.
    ServiceStub service(c.status);
    ScriptedSource source(small_machine());
    ::testing::internal::CaptureStdout();
    auto reported = hw::report_hardware_info("eyJ.tok.en", service.api_host(), source);
    (void)::testing::internal::GetCapturedStdout();
    if (c.error.empty()) {
      // The innermost error text is read only if the expectation fails.
      EXPECT_TRUE(reported) << reported.error().texts.back();
    } else {
      ASSERT_FALSE(reported);
      EXPECT_EQ(reported.error().texts, c.error);
    }

    // The request is checked whether or not the status is refused, so a refusal still comes from
    // exactly one request with these headers and this body.
    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/api/user/hardware-id");
    EXPECT_EQ(requests[0].authorization, "Bearer eyJ.tok.en");
    EXPECT_EQ(requests[0].content_type, "application/json");
    EXPECT_EQ(requests[0].body, kSmallMachine);
  }
}

// RawServer lets each case write raw bytes, so an answer can promise more body than it sends, or
// stall.
TEST(HardwareReport, TheAnswerIsJudgedByItsHeadAlone) {
  using namespace std::chrono_literals;
  using Connection = RawServer::Connection;
  const struct {
    const char* name;
    std::function<void(Connection&)> answer;
    std::vector<std::string> error;  // empty: accepted
  } cases[] = {
      {"200 with its body cut short",
       [](Connection& c) { c.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n{\"message\":"); },
       {}},
      {"200, then the connection held open",
       [](Connection& c) {
         // The head promises 100000 bytes of body, only a few follow, and the connection is then
         // held for 20 s; the 5 s limit below shows that nothing waits for the rest.
         c.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n{\"message\":");
         c.pause(20s);
       },
       {}},
      {"500 with a body",
       [](Connection& c) { c.answer("500 Internal Server Error", "Content-Type: application/json\r\n", R"({"message":"down"})"); },
       {"Failed to send hardware info. Status: 500 Internal Server Error"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer service;
    service.route("/api/user/hardware-id", [&](Connection& connection, const RawServer::Asked&) { c.answer(connection); });
    auto started = std::chrono::steady_clock::now();
    // An empty HardwareInfo goes straight to send_hardware_info with no collection; the host is
    // the server's "/api" prefix, and the route above shows that "/user/hardware-id" is appended
    // to it.
    auto sent = hw::send_hardware_info(hw::HardwareInfo{}, "tok", service.url("/api"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "waited for a body that is not read";
    if (c.error.empty()) {
      EXPECT_TRUE(sent) << sent.error().texts.back();
    } else {
      ASSERT_FALSE(sent);
      // Called directly, the send gives one text; report_hardware_info above wraps the same text
      // under "Failed to send hardware info".
      EXPECT_EQ(sent.error().texts, c.error);
    }
    ASSERT_EQ(service.asked().size(), 1u);
    EXPECT_EQ(service.asked()[0].method, "POST");
  }
}

// The stub is destroyed when the block ends, so api_host names a server that no longer answers.
TEST(HardwareReport, NoAnswerIsAFailedRequest) {
  std::string api_host;
  {
    ServiceStub gone(200);
    api_host = gone.api_host();
  }
  auto sent = hw::send_hardware_info(hw::HardwareInfo{}, "tok", api_host);
  ASSERT_FALSE(sent);
  // A fixed outer text and a cause below it; only the cause's presence is checked, not its
  // wording.
  ASSERT_EQ(sent.error().texts.size(), 2u);
  EXPECT_EQ(sent.error().texts[0], "Failed to send request");
  EXPECT_FALSE(sent.error().texts[1].empty());
}

TEST(HardwareReport, AFailedCollectionSendsNothing) {
  ServiceStub service(200);
  Script failing;
  // Only the BIOS query fails, and that alone fails the whole report with the query's own text as
  // the inner error.
  failing.queries[std::string(hw::kBiosQuery)].error = "access denied";
  ScriptedSource source(failing);
  auto reported = hw::report_hardware_info("tok", service.api_host(), source);
  ASSERT_FALSE(reported);
  EXPECT_EQ(reported.error().texts, (std::vector<std::string>{"Failed to get hardware info", "access denied"}));
  EXPECT_TRUE(service.requests().empty());
}

// A line break in the token would end the "Authorization" line and add headers of the page's choosing.
TEST(HardwareReport, ATokenThatCannotBeAHeaderValueSendsNothing) {
  using namespace std::string_literals;
  // CR LF, a lone LF, a lone CR and an embedded NUL; the s suffix keeps the NUL inside the
  // std::string instead of ending the literal there.
  for (const std::string& token : {"eyJ.tok\r\nX-Injected: 1"s, "eyJ.tok\nX-Injected: 1"s, "eyJ.tok\r"s, "eyJ\0tok"s}) {
    // Dumping the token as JSON escapes its control characters, so the trace stays on one line.
    SCOPED_TRACE(nlohmann::json(token).dump());
    ServiceStub service(200);
    ScriptedSource source(small_machine());
    auto reported = hw::report_hardware_info(token, service.api_host(), source);
    ASSERT_FALSE(reported);
    EXPECT_EQ(reported.error().texts, (std::vector<std::string>{"Failed to send hardware info",
                                                                "the access token holds a line break or a NUL character"}));
    EXPECT_TRUE(service.requests().empty());
    // The token is checked before any collection, so the source records no call at all.
    EXPECT_TRUE(source.calls().empty()) << "collected for a report that cannot be sent";
  }
}

}  // namespace
