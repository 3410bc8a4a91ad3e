// The built-in configuration that an application hands to the shell when it runs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// One page file compiled into the program, compressed with Brotli.
struct Asset {
  std::string_view path;  // "/index.html"
  std::string_view mime;
  std::span<const std::uint8_t> brotli;
  std::size_t size;  // decompressed
};

struct WindowConfig {
  std::string label = "main";
  std::string title;
  std::string url = "index.html";  // below the application's own origin
  double width = 800, height = 600;
  bool resizable = true, decorations = true, visible = true, focus = true, center = false;
  std::span<const std::uint8_t> icon_rgba;  // square RGBA image, empty for none
  int icon_size = 0;
};

// A page of its own origin (a second host of the application's scheme) for content that must not run
// beside the bridge, such as a third party's widget. Every path of the host serves the one asset, and the
// application's own origin does not serve it.
struct FramePage {
  std::string host;   // "captcha" gives <scheme>://captcha
  std::string asset;  // "/captcha.html"
};

struct UpdaterConfig {
  bool active = false;
  bool dialog = true;
  std::vector<std::string> endpoints;  // parsed addresses; the placeholders stand percent-encoded
  std::string public_key;              // base64 of a minisign public-key file
  // The program that an accepted update replaces and starts; unset means the running one (tests set it).
  std::optional<std::filesystem::path> install_path;
};

struct Config {
  std::string product_name;
  std::string version;
  std::string identifier;  // bundle identifier; names the per-user folders
  std::vector<WindowConfig> windows;
  std::span<const Asset> assets;
  std::vector<FramePage> frame_pages;
  UpdaterConfig updater;
  std::vector<std::string> http_scope;  // glob patterns such as "https://**/"
  std::string shell_open;               // regular expression a target must match whole
  std::string docs_url;                 // named in the bridge's refusal texts
  // The folder of bundled resources; unset means beside the installed program (tests set it).
  std::optional<std::filesystem::path> resource_dir;
};

}  // namespace shell
