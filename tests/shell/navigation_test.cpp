// The frames' navigation rule: the top frame shows only our origin; frames only a frame page's host,
// https, and the empty documents that new frames start with.
#include <gtest/gtest.h>

#include <vector>

#include "shell/navigation.h"

namespace {

using shell::Frame;

struct Case {
  const char* url;
  bool top, sub;
};

TEST(Navigation, TopFrameKeepsOurOriginAndFramesGetWhatTheCaptchaNeeds) {
  const std::vector<shell::FramePage> frames{{"captcha", "/captcha.html"}};
  const Case cases[] = {
      {"skarvelion://localhost/", true, false},
      {"skarvelion://localhost/enlist?x=1#top", true, false},
      {"SKARVELION://LOCALHOST/settings", true, false},
      {"skarvelion://captcha/?sitekey=k", false, true},
      {"skarvelion://captcha", false, true},
      {"skarvelion://other/", false, false},
      {"skarvelion://user@localhost/", false, false},
      {"skarvelion://localhost:8080/", false, false},
      {"skarvelion://localhost.evil.example/", false, false},
      {"skarvelion:localhost", false, false},
      {"https://www.provider.example/recaptcha/api2/anchor?k=1", false, true},
      {"https://", false, false},
      {"http://127.0.0.1:47615/hostile/page", false, false},
      {"http://localhost/", false, false},
      {"blob:skarvelion://captcha/0b4c9a8e-1f2d-4d6e-9a1b-3c5d7e9f1a2b", false, false},
      {"blob:https://www.provider.example/0b4c9a8e", false, false},
      {"data:text/html,<h1>Session expired</h1>", false, false},
      {"file:///home/player/.bashrc", false, false},
      {"about:blank", false, true},
      {"about:srcdoc", false, true},
      {"about:blank#x", false, true},
      {"about:config", false, false},
      {"javascript:alert(1)", false, false},
      {"ftp://files.example/", false, false},
      {"", false, false},
      {"not an address", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(shell::may_navigate(Frame::top, c.url, frames), c.top);
    EXPECT_EQ(shell::may_navigate(Frame::sub, c.url, frames), c.sub);
    EXPECT_EQ(shell::may_navigate(Frame::unknown, c.url, frames), c.top || c.sub);
    EXPECT_EQ(shell::is_own_origin(c.url), c.top);
  }
}

// A frame page's host is only a frame's: with none configured, our scheme's other hosts are refused.
TEST(Navigation, OnlyConfiguredFrameHosts) {
  EXPECT_FALSE(shell::may_navigate(Frame::sub, "skarvelion://captcha/", {}));
  EXPECT_FALSE(shell::may_navigate(Frame::top, "skarvelion://captcha/", {}));
  // Naming our own host as a frame page gives no frame our origin.
  const std::vector<shell::FramePage> odd{{"localhost", "/index.html"}};
  EXPECT_FALSE(shell::may_navigate(Frame::sub, "skarvelion://localhost/", odd));
}

}  // namespace
