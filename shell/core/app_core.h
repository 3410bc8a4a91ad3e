// Inside the shell: the running application's shared core and its windows. Not part of the public interface.
#pragma once
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/app.h"
#include "shell/backend.h"
#include "shell/plugin.h"

namespace shell::detail {

class Listeners {
public:
  ListenerId add(std::string event, Listener listener);
  void remove(ListenerId id);
  std::vector<Listener> matching(std::string_view event) const;

private:
  mutable std::mutex mutex_;
  std::vector<std::tuple<ListenerId, std::string, Listener>> items_;
  ListenerId counter_ = 0;
};

struct WindowCore {
  std::string label;
  std::weak_ptr<AppCore> app;
  Listeners listeners;
};

struct AppCore {
  Config config;
  StateManager states;
  Runtime runtime;
  Backend* backend = nullptr;
  std::thread::id main_thread;
  Listeners any_listeners;
  std::vector<std::unique_ptr<Plugin>> plugins;
  std::map<std::string, Runtime::Strand, std::less<>> plugin_strands;
  BridgeGroups bridge_groups;

  std::mutex windows_mutex;
  std::map<std::string, std::shared_ptr<WindowCore>, std::less<>> windows;

  // Runs fn on the main thread: at once when called there, else through the main loop.
  void on_main(std::function<void()> fn);
  // Delivers a page-emitted event to the native listeners, on the runtime.
  void deliver(const std::shared_ptr<WindowCore>& window, const Event& event);
  void emit_to(const std::string& label, std::string_view event, const Json& payload);
};

}  // namespace shell::detail
