// The shell core: managed state, page messages and their routing, events both ways, answer-once, the runtime.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <thread>

#include "brotli_pack.h"
#include "fake_backend.h"
#include "harness.h"
#include "shell/shell.h"

namespace demo::inner {
// Nested in two namespaces so the duplicate-registration fault shows that the message carries the
// fully qualified type name.
struct Counter {
  int value = 7;
};
}  // namespace demo::inner

namespace {

using shell::Json;
using shell::testing::FakeBackend;
using shell::testing::Harness;

TEST(ManagedState, RegistersOnceAndFindsByType) {
  shell::StateManager states;
  states.manage(std::make_shared<demo::inner::Counter>());
  EXPECT_EQ(states.get<demo::inner::Counter>().value, 7);
  // A second manage for the same type must throw a Fault; reaching FAIL means it was silently
  // accepted.
  try {
    states.manage(std::make_shared<demo::inner::Counter>());
    FAIL() << "second registration accepted";
  } catch (const shell::Fault& fault) {
    EXPECT_STREQ(fault.what(), "state for type 'demo::inner::Counter' is already being managed");
  }
  // Asking for a type that was never managed throws instead of returning a default.
  EXPECT_THROW(states.get<int>(), shell::Fault);
}

TEST(Responder, AnswersAtMostOnce) {
  std::vector<std::pair<bool, Json>> sent;
  shell::Responder responder([&](bool ok, const Json& v) { sent.emplace_back(ok, v); });
  // The copy shares the answered state with the original, so once either side answers, both return
  // false and the callback is not called again.
  shell::Responder copy = responder;
  EXPECT_TRUE(responder.resolve(1));
  EXPECT_FALSE(copy.reject("late"));
  EXPECT_FALSE(responder.resolve(2));
  // Only the first resolve reached the callback, with ok true and value 1.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].first);
  EXPECT_EQ(sent[0].second, 1);
}

TEST(Runtime, OtherTasksRunWhileOneBlocksAndOneFaults) {
  // Two workers: the first task parks one on the latch, the second throws, and the third can only
  // finish within five seconds if the faulting worker survived and picked it up.
  shell::Runtime runtime(2);
  std::latch release(1);
  std::promise<void> ran;
  ::testing::internal::CaptureStderr();
  runtime.spawn([&] { release.wait(); });
  runtime.spawn([] { throw shell::Fault("broken"); });
  runtime.spawn([&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // Gives the faulting task time to write its log line before the captured stderr is read, since
  // the third task may finish first.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("task faulted: broken"), std::string::npos);
  // Lets the first task return so no worker stays blocked on the latch.
  release.count_down();
}

TEST(Runtime, StrandKeepsOrder) {
  // With four workers the posted tasks could run in parallel; the strand must run them one at a
  // time in posting order, so seen ends as 0 through 199.
  shell::Runtime runtime(4);
  auto strand = runtime.strand();
  std::mutex m;
  std::vector<int> seen;
  std::promise<void> done;
  for (int i = 0; i < 200; ++i)
    strand.post([&, i] {
      // The mutex still guards seen because consecutive strand tasks may run on different threads.
      std::lock_guard lock(m);
      seen.push_back(i);
      // Only the last task signals, so the wait below returns once all 200 have run.
      if (i == 199) done.set_value();
    });
  done.get_future().wait();
  for (int i = 0; i < 200; ++i) EXPECT_EQ(seen[i], i);
}

// Resolves each command with how many it has seen, so the second command, "save", answers 2; a
// command without args dumps as "null".
class RecordingPlugin : public shell::Plugin {
public:
  std::string name() const override { return "rec"; }
  void on_command(shell::CommandMessage m) override {
    seen.push_back(m.name + ":" + m.args.dump());
    m.responder.resolve(static_cast<int>(seen.size()));
  }
  void on_exit(const shell::AppHandle&) override { exited = true; }
  std::vector<std::string> seen;
  bool exited = false;
};

// Checks each routing branch: invoke to the handler, a missing envelope refused, a disabled bridge
// group, an unknown plugin, and plugin:rec|name to the plugin with name after the bar.
TEST(PageMessages, RoutedToCommandsPluginsAndGroups) {
  Harness h;
  auto plugin = std::make_unique<RecordingPlugin>();
  auto* rec = plugin.get();
  std::thread::id command_thread;
  shell::Builder builder;
  builder.plugin(std::move(plugin)).invoke_handler([&](shell::CommandMessage m) {
    command_thread = std::this_thread::get_id();
    m.responder.resolve(m.name + " " + m.args.dump());
  });
  std::vector<std::string> replies;
  std::promise<std::string> plugin_reply;
  h.run(std::move(builder), [&](Harness& h, shell::AppHandle& app) {
    replies.push_back(h.send(h.envelope({{"kind", "invoke"}, {"cmd", "launch_game"}, {"args", {{"a", 1}}}})));
    // Sent without envelope, so the forged token is refused before the command is looked at.
    replies.push_back(h.send({{"kind", "invoke"}, {"cmd", "launch_game"}, {"token", "forged"}}));
    replies.push_back(h.send(h.envelope({{"kind", "bridge"}, {"group", "clipboard"}, {"op", "readText"}})));
    replies.push_back(h.send(h.envelope({{"kind", "invoke"}, {"cmd", "plugin:nope|x"}})));
    // Plugin commands answer later, from the runtime, through the main loop.
    shell::testing::post_message(*h.shared->host, "main",
                                 h.envelope({{"kind", "invoke"}, {"cmd", "plugin:rec|set"}, {"args", {{"k", 1}}}}),
                                 [](std::string) {});
    // Closing the window from this reply ends h.run, which is also what triggers the plugin's
    // on_exit checked below.
    shell::testing::post_message(*h.shared->host, "main", h.envelope({{"kind", "invoke"}, {"cmd", "plugin:rec|save"}}),
                                 [&](std::string text) {
                                   plugin_reply.set_value(text);
                                   app.get_window("main")->close();
                                 });
  });
  // The invoke handler runs on the main thread, unlike plugin commands, which answer from the
  // runtime.
  EXPECT_EQ(command_thread, h.shared->main_thread);
  ASSERT_EQ(replies.size(), 4u);
  EXPECT_EQ(Json::parse(replies[0]), Json::parse(R"({"ok":true,"value":"launch_game {\"a\":1}"})"));
  EXPECT_EQ(Json::parse(replies[1]), Json::parse(R"({"ok":false,"value":"message refused"})"));
  EXPECT_EQ(Json::parse(replies[2])["value"],
            "The `clipboard` module is not enabled. You must enable one of its APIs in the allowlist.");
  EXPECT_EQ(Json::parse(replies[3])["value"], "plugin nope not found");
  EXPECT_EQ(Json::parse(plugin_reply.get_future().get())["value"], 2);
  EXPECT_EQ(rec->seen, (std::vector<std::string>{"set:{\"k\":1}", "save:null"}));
  EXPECT_TRUE(rec->exited);
}

// Any frame can post to the message channel. The token is compared before the body is looked at, and a body
// longer than any of our page's is refused unread: what is not copied out of the web view is not parsed.
TEST(PageMessages, TheTokenFirstAndNoBodyPastTheBound) {
  // at_bound pads the args so the whole body is exactly kMaxMessageLength characters, while one
  // more character must be refused.
  const std::string prefix = R"({"kind":"invoke","cmd":"echo","args":{"pad":")", suffix = R"("}})";
  const std::string at_bound =
      prefix + std::string(shell::kMaxMessageLength - prefix.size() - suffix.size(), 'x') + suffix;
  const std::string small = R"({"kind":"invoke","cmd":"echo"})";
  // 64 MiB, far past the bound, to show a huge declared length is never copied.
  constexpr std::size_t huge = std::size_t{64} << 20;
  struct Part {
    std::size_t length;
    std::string text;  // what a copy gives
  };
  // token_read and body_read record whether the copy callback ran; for example, a token whose
  // length is not 32 is never copied, and a wrong 32-long token is copied but stops the body from
  // being read.
  struct Case {
    const char* what;
    std::optional<Part> token;  // the right token is "TOKEN"
    std::optional<Part> body;
    bool answered;  // by the command, else refused
    bool token_read, body_read;
  };
  const Case cases[] = {
      {"no token", std::nullopt, Part{small.size(), small}, false, false, false},
      {"a wrong token with a huge body", Part{32, std::string(32, '0')}, Part{huge, small}, false, true, false},
      {"a token of another length is not copied either", Part{huge, "TOKEN"}, Part{small.size(), small}, false, false,
       false},
      {"the right token, a body one past the bound", Part{32, "TOKEN"}, Part{shell::kMaxMessageLength + 1, small},
       false, true, false},
      {"the right token, a body at the bound", Part{32, "TOKEN"}, Part{at_bound.size(), at_bound}, true, true, true},
      {"the right token, no body", Part{32, "TOKEN"}, std::nullopt, false, true, false},
      {"the right token, a body that is no object", Part{32, "TOKEN"}, Part{3, "[1]"}, false, true, true},
  };
  Harness h;
  shell::Builder builder;
  builder.invoke_handler([](shell::CommandMessage m) { m.responder.resolve("ran " + m.name); });
  h.run(std::move(builder), [&](Harness& h, shell::AppHandle& app) {
    // The real token is taken from the bridge script, since the test cannot know it beforehand.
    std::string token = shell::testing::token_of(h.shared->bridge_script);
    for (const Case& c : cases) {
      bool token_read = false, body_read = false;
      auto part = [&](const Part& p, bool& read) {
        // "TOKEN" stands for the real token at copy time; any other text is copied as given.
        std::string text = p.text == "TOKEN" ? token : p.text;
        // PostedText pairs the declared length with a copy callback, and read flips only when the
        // host actually copies the text.
        return shell::PostedText{p.length, [&read, text] {
                                   read = true;
                                   return text;
                                 }};
      };
      shell::PageMessage message;
      if (c.token) message.token = part(*c.token, token_read);
      if (c.body) message.body = part(*c.body, body_read);
      std::string reply;
      // Calling on_message directly lets the test see the reads without going through a backend.
      h.shared->host->on_message("main", message, [&](std::string text) { reply = std::move(text); });
      Json expected =
          c.answered ? Json{{"ok", true}, {"value", "ran echo"}} : Json{{"ok", false}, {"value", "message refused"}};
      EXPECT_EQ(Json::parse(reply), expected) << c.what;
      EXPECT_EQ(token_read, c.token_read) << c.what;
      EXPECT_EQ(body_read, c.body_read) << c.what;
    }
    app.get_window("main")->close();
  });
}

// A page emit is delivered on the runtime rather than the main thread, while a native emit becomes
// a script guarded by an origin check.
TEST(Events, PageToNativeOnTheRuntimeAndNativeToPage) {
  Harness h;
  std::promise<std::pair<std::string, std::thread::id>> heard;
  h.run(shell::Builder(), [&](Harness& h, shell::AppHandle& app) {
    app.get_window("main")->listen("eula-accepted", [&](const shell::Event& e) {
      heard.set_value({e.payload.value_or("<none>"), std::this_thread::get_id()});
    });
    // Emitted before the send, so its script is the first one the harness records.
    app.emit_all("game_status", true);
    auto reply = h.send(h.envelope({{"kind", "bridge"}, {"group", "event"}, {"op", "emit"},
                                    {"args", {{"event", "eula-accepted"}, {"payload", "{\"token\":\"t\"}"}}}}));
    EXPECT_EQ(Json::parse(reply)["ok"], true);
    app.get_window("main")->close();
  });
  auto [payload, thread] = heard.get_future().get();
  EXPECT_EQ(payload, "{\"token\":\"t\"}");
  // The listener ran off the main thread, on the runtime.
  EXPECT_NE(thread, h.shared->main_thread);
  ASSERT_FALSE(h.shared->scripts.empty());
  EXPECT_NE(h.shared->scripts[0].find("__dispatch(\"game_status\",true)"), std::string::npos);
  // Evaluated only where the top frame's document is of our origin, whatever the backend saw.
  EXPECT_TRUE(h.shared->scripts[0].starts_with("location.origin===\"skarvelion://localhost\"&&"));
}

// Both scripts act only in the top frame of our origin; the page's world never sees the channel or the
// token, which the bridge's world alone holds.
TEST(PageScript, OnlyForTheTopFrameOfOurOrigin) {
  Harness h;
  // Closing at once is enough, since both scripts are built at startup.
  h.run(shell::Builder(), [](Harness&, shell::AppHandle& app) { app.get_window("main")->close(); });
  for (const auto* script : {&h.shared->page_script, &h.shared->bridge_script}) {
    // The top-frame and origin guard must come before the first postMessage, so no other frame
    // reaches the channel.
    EXPECT_TRUE(script->find("if (window.top !== window || location.origin !== ORIGIN) return;") <
                script->find("postMessage"));
    EXPECT_NE(script->find("const ORIGIN = \"skarvelion://localhost\";"), std::string::npos);
  }
  // The bridge script embeds a 32-character token.
  EXPECT_EQ(shell::testing::token_of(h.shared->bridge_script).size(), 32u);
  // The page's own script carries neither the token nor the message handlers.
  EXPECT_EQ(h.shared->page_script.find("TOKEN"), std::string::npos);
  EXPECT_EQ(h.shared->page_script.find("messageHandlers"), std::string::npos);
}

// A frame page runs outside the bridge's origin: only its own host serves it, and the application's
// origin answers its path like any unknown one.
TEST(FramePages, ServedOnlyOnTheirOwnHost) {
  auto app_page = brotli_pack("app"), frame_page = brotli_pack("frame");
  std::vector<shell::Asset> assets{{"/index.html", "text/html", app_page, 3},
                                   {"/captcha.html", "text/html", frame_page, 5}};
  Harness h;
  auto config = h.config();
  config.assets = assets;
  config.frame_pages = {{"captcha", "/captcha.html"}};
  ::testing::internal::CaptureStderr();
  h.run(shell::Builder(), [](Harness& h, shell::AppHandle& app) {
    auto& host = *h.shared->host;
    // On the application's host, both the frame page's path and its bare name fall back to
    // index.html like any unknown path.
    EXPECT_EQ(host.serve("/captcha.html")->body, "app");
    EXPECT_EQ(host.serve("/captcha")->body, "app");
    EXPECT_EQ(host.serve("/")->body, "app");
    auto frame = host.serve_frame("captcha");
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->body, "frame");
    EXPECT_EQ(frame->mime, "text/html");
    // Only hosts listed in frame_pages are served; our own host and a path-like name are not frame
    // hosts.
    EXPECT_FALSE(host.serve_frame("localhost"));
    EXPECT_FALSE(host.serve_frame("index.html"));
    app.get_window("main")->close();
  }, config);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Asset `captcha.html` not found"), std::string::npos);
}

}  // namespace
