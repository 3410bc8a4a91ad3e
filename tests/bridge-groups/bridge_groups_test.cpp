// The script bridge's table: what every group answers, and the refusal texts of what it does not offer.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app_harness.h"
#include "gtk_bridge.h"

namespace {

using bridge_testing::Answer;
using bridge_testing::Json;
using bridge_testing::RunningApp;

// The same link test_config sets as docs_url, which refusal texts end with.
const std::string kDocs = "https://docs.example/bridge";

// One bridge call and the answer it must get.
struct Case {
  std::string group, op;
  Json args;
  bool ok;
  Json value;  // null with ok: any value is fine
};

class BridgeTable : public ::testing::Test {
protected:
  void SetUp() override {
    // A stand-in for the system's default handler that records what it was handed.
    dir_ = std::filesystem::temp_directory_path() / ("bridge-table-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    // The script appends its first argument as one line to the file opened, so the test can read
    // back each target in call order.
    std::ofstream(dir_ / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" << (dir_ / "opened").string() << "\"\n";
    // owner_all sets the execute bit the script needs to run.
    std::filesystem::permissions(dir_ / "xdg-open", std::filesystem::perms::owner_all);
    // The directory goes first so its xdg-open is found before any other; an unset PATH falls back
    // to /usr/bin:/bin.
    std::string path = dir_.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    setenv("PATH", path.c_str(), 1);
    // gtk_init_check fails without a display; then window_ stays null and the window cases are
    // left out.
    if (gtk_init_check(nullptr, nullptr)) {
      window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
      gtk_window_set_title(window_, "Bridge table");
      // This size is the innerSize the window cases expect.
      gtk_window_set_default_size(window_, 640, 480);
    }
  }
  void TearDown() override {
    if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
    std::filesystem::remove_all(dir_);
  }

  std::vector<std::string> opened() {
    std::vector<std::string> lines;
    std::ifstream in(dir_ / "opened");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::filesystem::path dir_;
  GtkWindow* window_ = nullptr;
};

TEST_F(BridgeTable, AnswersAndRefusals) {
  // The refusal text for a whole group that is not offered, built as The `<group> followed by this
  // tail.
  const std::string not_enabled = "` module is not enabled. You must enable one of its APIs in the allowlist.";
  const std::string api = "API not in the allowlist (" + kDocs + ")";
  // named gives the refusal for one operation, for example 'app > show' not in the allowlist
  // (link).
  auto named = [&](const std::string& name) { return "'" + name + "' not in the allowlist (" + kDocs + ")"; };
  const std::string rule = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";
  const std::string open_refused = "target not allowed: it must match the shell-open rule " + rule;

  // The fetch cases with client 1 rely on the client created before the loop, and client 999 is
  // never created.
  std::vector<Case> cases = {
      {"app", "getName", {}, true, "Bridge Test"},
      {"app", "getVersion", {}, true, "0.8.0"},
      {"app", "getShellVersion", {}, true, "1.0.0"},
      {"app", "show", {}, false, named("app > show")},
      {"app", "hide", {}, false, named("app > hide")},
      {"window", "setTitle", {{"value", "x"}}, false, named("window > setTitle")},
      {"window", "center", {}, false, named("window > center")},
      {"window", "maximize", {}, false, named("window > maximize")},
      {"window", "startDragging", {}, false, named("window > startDragging")},
      {"window", "create", {{"label", "second"}}, false, api},
      {"shell", "open", {{"path", "tel:12"}}, true, nullptr},
      {"shell", "open", {{"path", "tel:1"}}, false, open_refused},
      {"shell", "open", {{"path", "TEL:12"}}, false, open_refused},
      {"shell", "open", {{"path", "ftp://files.example/x"}}, false, open_refused},
      {"shell", "open", {{"path", "file:///etc/passwd"}}, false, open_refused},
      {"shell", "open", {{"path", "mailto:pilot@skarvelion.example"}}, true, nullptr},
      {"shell", "open", {{"path", "https://skarvelion.example/news"}}, true, nullptr},
      {"shell", "open", {{"path", "https://"}}, false, open_refused},
      {"shell", "execute", {{"program", "sh"}}, false, api},
      {"shell", "kill", {{"pid", 1}}, false, api},
      {"event", "listen", {{"event", "game_status"}}, true, nullptr},
      {"event", "emit", {{"event", "x"}, {"payload", "1"}}, true, nullptr},
      {"notification", "requestPermission", {}, true, "denied"},
      {"notification", "isPermissionGranted", {}, true, false},
      {"notification", "notify", {{"title", "hi"}}, false, api},
      {"http", "fetch", {{"client", 1}, {"url", "file:///etc/passwd"}}, false,
       "url not allowed on the configured scope: file:///etc/passwd"},
      {"http", "fetch", {{"client", 1}, {"url", "ftp://files.example/patch.zip"}}, false,
       "url not allowed on the configured scope: ftp://files.example/patch.zip"},
      {"http", "fetch", {{"client", 999}, {"url", "https://x.example/"}}, false, "HTTP client not found"},
      {"fs", "readFile", {}, false, "The `fs" + not_enabled},
      {"path", "resolve", {}, false, "The `path" + not_enabled},
      {"os", "platform", {}, false, "The `os" + not_enabled},
      {"process", "exit", {}, false, "The `process" + not_enabled},
      {"cli", "getMatches", {}, false, "The `cli" + not_enabled},
      {"globalShortcut", "register", {}, false, "The `globalShortcut" + not_enabled},
      {"clipboard", "readText", {}, false, "The `clipboard" + not_enabled},
      {"Clipboard", "readText", {}, false, "The `Clipboard" + not_enabled},
  };
  // Window queries need a real GTK window, so they join the table only when SetUp made one.
  if (window_) {
    cases.push_back({"window", "title", {}, true, "Bridge table"});
    cases.push_back({"window", "isResizable", {}, true, true});
    cases.push_back({"window", "isDecorated", {}, true, true});
    cases.push_back({"window", "isFullscreen", {}, true, false});
    cases.push_back({"window", "isMinimized", {}, true, false});
    cases.push_back({"window", "scaleFactor", {}, true, 1});
    cases.push_back({"window", "innerSize", {}, true, Json{{"width", 640}, {"height", 480}}});
  }

  // The window is copied into the lambda so the bridge group finds it for any label.
  GtkWindow* window = window_;
  RunningApp app(shell::Builder(), bridge_testing::test_config(),
                 [window](shell::BridgeGroups& groups, const shell::AppHandle& handle) {
                   shell::gtk::add_bridge_groups(groups, handle, [window](const std::string&) { return window; });
                 });
  // The page's first request creates its one client; the scope check comes before any request is sent.
  Answer client = app.bridge("http", "createClient");
  // createClient must answer 1, since the fetch cases name client 1.
  ASSERT_TRUE(client.ok);
  EXPECT_EQ(client.value, 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.group + " " + c.op + " " + c.args.dump());
    // {} in a Case is a null Json, which is sent as an empty object.
    Answer a = app.bridge(c.group, c.op, c.args.is_null() ? Json::object() : c.args);
    EXPECT_EQ(a.ok, c.ok) << a.value.dump();
    if (!c.value.is_null()) {
      EXPECT_EQ(a.value, c.value);
    }
  }
  if (window_) {
    // Theme and monitor list depend on the desktop, so only their shape is checked.
    Answer theme = app.bridge("window", "theme");
    EXPECT_TRUE(theme.value == "light" || theme.value == "dark") << theme.value;
    Answer monitors = app.bridge("window", "availableMonitors");
    ASSERT_TRUE(monitors.value.is_array());
    EXPECT_GE(monitors.value.size(), 1u);
  }
  // Closing first waits for the app thread; the file must then hold exactly the three allowed
  // targets in the table's order, so no refused target reached the handler.
  app.close();
  EXPECT_EQ(opened(), (std::vector<std::string>{"tel:12", "mailto:pilot@skarvelion.example",
                                                "https://skarvelion.example/news"}));
}

TEST(BridgeTableOpen, HandlerFailureIsAnError) {
  // With no default handler on the path, an allowed target fails with the system's text.
  setenv("PATH", "/nonexistent", 1);
  // The extra parentheses keep this a variable declaration rather than a function declaration.
  RunningApp app((shell::Builder()));
  Answer a = app.bridge("shell", "open", {{"path", "https://skarvelion.example"}});
  EXPECT_FALSE(a.ok);
  // The text is failed to open <target>: followed by the system's text for error 2, the missing
  // program.
  EXPECT_EQ(a.value, "failed to open https://skarvelion.example: No such file or directory (os error 2)");
}

}  // namespace
