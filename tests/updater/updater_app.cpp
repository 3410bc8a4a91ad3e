// updater_app ENDPOINT PUBLIC-KEY INSTALL-PATH yes|no CLOSE-AFTER-MS: an application of our shell without
// windows whose start-up update check runs against ENDPOINT. Its dialog group answers the update question
// with yes or no and prints the question, and prints every message it is told with its kind and text; its
// exit hook prints "exit hook ran"; the window closes by itself. An empty INSTALL-PATH leaves the program's
// own place (on Windows the system installer knows it).
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <cstdio>
#include <string>

#include "app_harness.h"

namespace {

class ExitProbe final : public shell::Plugin {
public:
  std::string name() const override { return "probe"; }
  void on_command(shell::CommandMessage m) override { m.responder.resolve(nullptr); }
  void on_exit(const shell::AppHandle&) override {
    std::printf("exit hook ran\n");
    std::fflush(stdout);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) return 2;
#ifdef _WIN32
  // The texts as they are, without line ends turned into CR LF.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  bool yes = std::string(argv[4]) == "yes";
  int close_after = std::stoi(argv[5]);
  shell::Config config = bridge_testing::test_config("test.updater");
  config.updater.active = true;
  config.updater.dialog = true;
  config.updater.endpoints = {argv[1]};
  config.updater.public_key = argv[2];
  if (*argv[3]) config.updater.install_path = argv[3];

  shell::Builder builder;
  builder.plugin(std::make_unique<ExitProbe>());
  builder.setup([close_after](shell::AppHandle& app) -> std::expected<void, std::string> {
    app.runtime().spawn_after(std::chrono::milliseconds(close_after), [app] { app.get_window("main")->close(); });
    return {};
  });
  auto backend = std::make_unique<bridge_testing::LoopBackend>([yes](shell::BridgeGroups& groups, const shell::AppHandle&) {
    groups["dialog"] = [yes](shell::BridgeRequest request) {
      if (request.op == "message")
        std::printf("told (%s): %s\n%s\n", request.args.value("kind", "").c_str(),
                    request.args.value("title", "").c_str(), request.args.value("message", "").c_str());
      else
        std::printf("asked: %s\n", request.args.value("title", "").c_str());
      std::fflush(stdout);
      request.responder.resolve(request.op == "ask" ? shell::Json(yes) : shell::Json(nullptr));
    };
  });
  auto result = std::move(builder).run_with(std::move(config), std::move(backend), true);
  std::fprintf(stderr, "start-up failed: %s\n", result ? "" : result.error().c_str());
  return 1;
}
