// The "eula-accepted" listener through the shell's real event path: the page's emit message, the report
// to a local server, "refresh-user" back to the page and the flag; payloads read or refused; the flag
// making later events do nothing; two events before the first answer.
#include <fcntl.h>
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fake_backend.h"
#include "main.h"
#include "service_stub.h"

namespace {

using shell::Json;
using shell::testing::FakeBackend;
using skarvelion_launcher::HardwareIdState;
using skarvelion_launcher::testing::ServiceStub;
using namespace std::chrono_literals;

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

std::size_t count(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

#ifdef _WIN32
// Wine answers WMI inside the process, from tables that two queries at once can corrupt; Windows serves
// them from a service of its own.
bool under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

int dup(int fd) { return ::_dup(fd); }
int dup2(int from, int to) { return ::_dup2(from, to); }
int close(int fd) { return ::_close(fd); }
int getpid() { return ::_getpid(); }
#endif

// Standard error into a file that can be read while the test runs.
class StderrFile {
 public:
  StderrFile() : path_(std::filesystem::temp_directory_path() / ("hardware-stderr-" + std::to_string(getpid()))) {
    std::fflush(stderr);
    saved_ = dup(2);
#ifdef _WIN32
    int fd = ::_wopen(path_.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
#endif
    dup2(fd, 2);
    close(fd);
  }
  ~StderrFile() {
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    std::error_code ignored;  // a handle that Windows still holds on it must not end the test
    std::filesystem::remove(path_, ignored);
  }
  std::string text() const {
    std::ifstream in(path_);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::filesystem::path path_;
  int saved_;
};

// The launcher's flag and listener on the fake backend, the report pointed at a local server. The
// scenario runs on a thread of its own, as the page would; the window closes after it.
class Launcher {
 public:
  void run(const std::string& api_host, const std::function<void(Launcher&)>& scenario) {
    shell::Config config;
    config.identifier = "test.hardware";
    config.windows.push_back(shell::WindowConfig{});
    shell::Builder builder;
    builder.manage<HardwareIdState>();
    builder.setup([&](shell::AppHandle& app) -> std::expected<void, std::string> {
      auto window = std::make_shared<shell::Window>(*app.get_window("main"));
      shell::AppHandle listener_app = app;
      listener_ = window->listen("eula-accepted", [listener_app, window, api_host](const shell::Event& event) {
        skarvelion_launcher::on_eula_accepted(listener_app, window, event, api_host);
      });
      window_ = window;
      app_.emplace(app);
      scenario_ = std::thread([this, &scenario, window] {
        scenario(*this);
        window->close();
      });
      return {};
    });
    ASSERT_TRUE(std::move(builder).run_with(config, std::make_unique<FakeBackend>(shared_), false));
    scenario_.join();
    // The listener owns the window and the application, as in the launcher; let them go here.
    window_->unlisten(listener_);
  }

  // What the page's emit("eula-accepted", payload) posts; nullopt stands for no payload.
  void emit(std::optional<std::string> payload) {
    Json message = {{"kind", "bridge"},
                    {"group", "event"},
                    {"op", "emit"},
                    {"args", {{"event", "eula-accepted"}, {"payload", payload ? Json(*payload) : Json()}}},
                    {"token", shell::testing::token_of(shared_->bridge_script)}};
    std::lock_guard lock(shared_->mutex);
    shared_->queue.push_back(
        [this, message] { shell::testing::post_message(*shared_->host, "main", message, [](std::string) {}); });
    shared_->changed.notify_all();
  }

  std::size_t refreshes() const {
    std::lock_guard lock(shared_->mutex);
    std::size_t n = 0;
    for (const auto& script : shared_->scripts) n += count(script, "__dispatch(\"refresh-user\",null)");
    return n;
  }
  bool accepted() const { return app_->state<HardwareIdState>().accepted.load(); }

 private:
  std::shared_ptr<FakeBackend::Shared> shared_ = std::make_shared<FakeBackend::Shared>();
  std::optional<shell::AppHandle> app_;
  std::shared_ptr<shell::Window> window_;
  shell::ListenerId listener_ = 0;
  std::thread scenario_;
};

constexpr const char* kRefused = "Error processing hardware info: Failed to send hardware info\n";

TEST(EulaAccepted, AnAcceptedReportRefreshesTheUserAndLaterEventsDoNothing) {
  ServiceStub service(200);
  StderrFile err;
  Launcher launcher;
  launcher.run(service.api_host(), [&](Launcher& l) {
    EXPECT_FALSE(l.accepted());
    l.emit(R"({"token":"tok-1","extra":{"token":[1,{"deep":null}]}})");
    EXPECT_TRUE(wait_until([&] { return l.accepted(); }));
    EXPECT_TRUE(wait_until([&] { return l.refreshes() == 1; }));
    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].authorization, "Bearer tok-1");

    // With the flag set, nothing is read, collected or sent, whatever the payload.
    l.emit(R"({"token":"tok-2"})");
    l.emit("not json at all");
    l.emit(std::nullopt);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(l.refreshes(), 1u);
  });
  EXPECT_EQ(err.text(), "");
}

TEST(EulaAccepted, PayloadsReadAndRefused) {
  ServiceStub service(401);
  StderrFile err;
  Launcher launcher;
  launcher.run(service.api_host(), [&](Launcher& l) {
    // Refused payloads start no report; each is a fault of its own event, and no token is written.
    const std::vector<std::optional<std::string>> refused = {R"({"token":"secret-1"}x)",
                                                             R"({})",
                                                             R"({"token":"secret-2","token":"secret-3"})",
                                                             R"({"token":5})",
                                                             R"([])",
                                                             R"(["secret-4","secret-5"])",
                                                             R"("secret-6")",
                                                             "null",
                                                             std::nullopt};
    for (std::size_t i = 0; i < refused.size(); ++i) {
      l.emit(refused[i]);
      EXPECT_TRUE(wait_until([&] { return count(err.text(), "task faulted: the \"eula-accepted\"") == i + 1; }))
          << refused[i].value_or("(no payload)");
    }
    EXPECT_TRUE(service.requests().empty());

    // Accepted forms: extra members, a one-element array, white space around.
    const std::vector<std::pair<std::string, std::string>> read = {
        {R"({"a":1,"token":"tok-a","b":[true,null]})", "Bearer tok-a"},
        {R"(["tok-b"])", "Bearer tok-b"},
        {" \t\n{\"token\":\"tok-c\"}\r\n ", "Bearer tok-c"},
    };
    for (std::size_t i = 0; i < read.size(); ++i) {
      l.emit(read[i].first);
      ASSERT_TRUE(wait_until([&] { return service.requests().size() == i + 1; })) << read[i].first;
      EXPECT_EQ(service.requests()[i].authorization, read[i].second);
      // 401: the line names only the outermost error, the flag stays false and the page hears nothing.
      EXPECT_TRUE(wait_until([&] { return count(err.text(), kRefused) == i + 1; }));
    }
    EXPECT_FALSE(l.accepted());
    EXPECT_EQ(l.refreshes(), 0u);
  });
  std::string text = err.text();
  EXPECT_EQ(count(text, "secret"), 0u) << text;
  EXPECT_EQ(count(text, "tok-"), 0u) << text;
  EXPECT_EQ(count(text, "Status"), 0u) << text;
}

TEST(EulaAccepted, TwoEventsBeforeTheFirstAnswerGiveTwoReports) {
#ifdef _WIN32
  if (under_wine()) GTEST_SKIP() << "two WMI collections at once are not safe under Wine";
#endif
  ServiceStub service(200, /*hold_until=*/2);
  Launcher launcher;
  launcher.run(service.api_host(), [&](Launcher& l) {
    l.emit(R"({"token":"tok-1"})");
    l.emit(R"({"token":"tok-2"})");
    EXPECT_TRUE(wait_until([&] { return l.refreshes() == 2; }));
    EXPECT_TRUE(l.accepted());
    EXPECT_EQ(service.requests().size(), 2u);
  });
}

}  // namespace
