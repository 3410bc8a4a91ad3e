// The application handle and window handles: cheap to copy, usable from any thread.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/config.h"
#include "shell/json.h"
#include "shell/runtime.h"
#include "shell/state.h"

namespace shell {

namespace detail {
struct AppCore;
struct WindowCore;
}  // namespace detail

// An event that a page emitted; the payload is the JSON text as the page sent it.
struct Event {
  std::string name;
  std::optional<std::string> payload;
};

using ListenerId = std::uint64_t;
using Listener = std::function<void(const Event&)>;

class AppHandle;

class Window {
public:
  const std::string& label() const;
  // Sends an event to this window's page. Never waits for the page.
  void emit(std::string_view event, const Json& payload) const;
  // Listens to events that this window's page emits; the listener runs on the task runtime.
  ListenerId listen(std::string event, Listener listener) const;
  void unlisten(ListenerId id) const;
  void close() const;
  AppHandle app() const;

  explicit Window(std::shared_ptr<detail::WindowCore> core) : core_(std::move(core)) {}

private:
  std::shared_ptr<detail::WindowCore> core_;
};

class AppHandle {
public:
  template <class T>
  T& state() const {
    return states().get<T>();
  }
  std::optional<Window> get_window(std::string_view label) const;
  // Sends an event to the page of every window.
  void emit_all(std::string_view event, const Json& payload) const;
  // Listens to events that any page emits.
  ListenerId listen_any(std::string event, Listener listener) const;
  Runtime& runtime() const;
  const Config& config() const;
  // The folder that holds the application's bundled resources; empty when it cannot be resolved.
  std::optional<std::filesystem::path> resource_dir() const;
  // The per-user folders named by the bundle identifier.
  std::filesystem::path config_dir() const;
  std::filesystem::path data_dir() const;
  // Ends the process at once with the code, without the exit hooks.
  [[noreturn]] void exit_now(int code) const;

  explicit AppHandle(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}
  const std::shared_ptr<detail::AppCore>& core() const { return core_; }

private:
  StateManager& states() const;
  std::shared_ptr<detail::AppCore> core_;
};

}  // namespace shell
