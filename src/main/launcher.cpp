// The program's entry and its built-in configuration.
#include <cstdio>
#include <cstdlib>

#include "credentials/credentials_plugin.h"
#include "game.h"
#include "main.h"
#include "store/store_plugin.h"

// built_in_config reads exactly 128 * 128 * 4 = 65,536 bytes from this array as RGBA pixels of a
// 128 by 128 icon, so the linked symbol must hold at least that many.
extern "C" const std::uint8_t skarvelion_icon_rgba[];

namespace skarvelion_launcher {

// Only one window is configured, so every window setting below lands in config.windows[0].
shell::Config built_in_config() {
  shell::Config config;
  config.product_name = kProductName;
  config.version = kVersion;
  config.identifier = kIdentifier;

  shell::WindowConfig window;
  // setup_app looks this label up with get_window("main") and throws a Fault when it is absent, so
  // the two must stay equal.
  window.label = "main";
  window.title = kProductName;
  window.url = "";  // the origin's root serves "index.html"; the page's router starts on "/"
  window.width = 1280.0;
  window.height = 768.0;
  window.resizable = true;
  window.decorations = true;
  window.center = false;
  window.icon_rgba = std::span<const std::uint8_t>(skarvelion_icon_rgba, 128 * 128 * 4);
  window.icon_size = 128;
  config.windows.push_back(window);

  config.assets = embedded_assets();
  // The captcha provider's script runs only in this frame's origin, which the bridge never answers.
  config.frame_pages = {{"captcha", "/captcha.html"}};
  config.updater.active = true;
  config.updater.dialog = true;
  config.updater.public_key = SKARVELION_UPDATER_PUBKEY;
  // %7B%7B and %7D%7D are the percent-encoded braces of {{target}} and {{current_version}},
  // written out in encoded form inside the address.
  config.updater.endpoints = {std::string(kApiHost) + "/launcher-update/%7B%7Btarget%7D%7D/%7B%7Bcurrent_version%7D%7D"};
  config.http_scope = {"https://**/", "http://**/"};
  config.shell_open = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";
  config.docs_url = "https://skarvelion.net/launcher/readme#the-page-bridge";
  return config;
}

void launcher_main() {
  shell::Builder builder;
  builder.plugin(shell::store::make_store_plugin());
  builder.plugin(shell::credentials::make_credentials_plugin());
  // All three states are registered before run, because commands.cpp, eula.cpp and setup.cpp fetch
  // them through app.state<...>().
  builder.manage<game::GameProcessState>();
  builder.manage<HardwareIdState>();
  builder.manage<PatchRunState>();
  builder.setup(setup_app);
  builder.invoke_handler(dispatch_command);
  // The builder is moved into run; on failure the message goes to stderr and the process exits
  // with status 1.
  auto result = std::move(builder).run(built_in_config());
  if (!result) {
    std::fprintf(stderr, "error while running the Skarvelion shell: %s\n", result.error().c_str());
    std::exit(1);
  }
}

}  // namespace skarvelion_launcher
