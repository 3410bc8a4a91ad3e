// The "store" plugin. Commands arrive on the plugin's strand, so they apply in the order the page sent
// them; the exit save runs on the main thread, hence the lock.
#include "store/store_plugin.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "store/store_file.h"

namespace shell::store {
namespace {

// A store path names a file below the configuration folder: relative, without "." or ".." parts.
std::optional<std::filesystem::path> resolve(const std::filesystem::path& base, const Json& args) {
  if (!args.is_object() || !args.contains("path") || !args["path"].is_string()) return std::nullopt;
  const std::string text = args["path"].get<std::string>();
  if (text.find('\0') != std::string::npos) return std::nullopt;  // the system calls would cut the path there
  std::filesystem::path path(std::u8string(text.begin(), text.end()));
  // On Windows "/x" is not absolute but still leaves the base (for the drive's root).
  if (path.empty() || path.is_absolute() || path.has_root_name() || path.has_root_directory()) return std::nullopt;
  for (const auto& part : path)
    if (part == "." || part == ".." || part.empty()) return std::nullopt;
  return base / path;
}

class StorePlugin final : public Plugin {
public:
  std::string name() const override { return "store"; }

  void on_command(CommandMessage message) override {
    auto file = resolve(message.window.app().config_dir(), message.args);
    if (!file) {
      message.responder.reject("invalid store path");
      return;
    }
    const Json& args = message.args;
    auto key = [&]() -> std::optional<std::string> {
      if (!args.contains("key") || !args["key"].is_string()) return std::nullopt;
      return args["key"].get<std::string>();
    };
    std::unique_lock lock(mutex_);
    Json& map = open(*file);
    if (message.name == "entries") {
      Json pairs = Json::array();
      for (const auto& [k, v] : map.items()) pairs.push_back(Json::array({k, v}));
      lock.unlock();
      message.responder.resolve(pairs);
    } else if (message.name == "set") {
      auto k = key();
      if (!k) {
        lock.unlock();
        message.responder.reject("invalid args for command `set`: `key` must be a text");
        return;
      }
      map[*k] = args.contains("value") ? args["value"] : Json();
      lock.unlock();
      message.responder.resolve(nullptr);
    } else if (message.name == "delete") {
      auto k = key();
      if (!k) {
        lock.unlock();
        message.responder.reject("invalid args for command `delete`: `key` must be a text");
        return;
      }
      bool existed = map.erase(*k) > 0;
      lock.unlock();
      message.responder.resolve(existed);
    } else if (message.name == "save") {
      auto saved = write_store_file(*file, map);
      lock.unlock();
      if (saved)
        message.responder.resolve(nullptr);
      else
        message.responder.reject(saved.error());
    } else {
      lock.unlock();
      message.responder.reject("unknown store command " + message.name);
    }
  }

  void on_exit(const AppHandle&) override {
    std::lock_guard lock(mutex_);
    for (const auto& [file, map] : stores_) {
      if (auto saved = write_store_file(file, map); !saved) {
        const std::u8string shown = file.u8string();
        std::fprintf(stderr, "failed to save store %s with error %s\n", reinterpret_cast<const char*>(shown.c_str()),
                     saved.error().c_str());
        std::fflush(stderr);
      }
    }
  }

private:
  // The first command for a path loads its file.
  Json& open(const std::filesystem::path& file) {
    auto it = stores_.find(file);
    if (it == stores_.end()) it = stores_.emplace(file, read_store_file(file)).first;
    return it->second;
  }

  std::mutex mutex_;
  std::map<std::filesystem::path, Json> stores_;
};

}  // namespace

std::unique_ptr<Plugin> make_store_plugin() { return std::make_unique<StorePlugin>(); }

}  // namespace shell::store
