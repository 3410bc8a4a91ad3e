// Application and window handles over the shared core (the folders are the platform's: posix/, windows/).
#include <cstdio>
#include <cstdlib>

#include "app_core.h"

namespace shell {
namespace detail {

// Ids come from a counter that starts at 0 and is bumped under the mutex, so the first id is 1 and
// no id is ever handed out twice. The same event may be registered many times; each registration
// keeps its own entry.
ListenerId Listeners::add(std::string event, Listener listener) {
  std::lock_guard lock(mutex_);
  items_.emplace_back(++counter_, std::move(event), std::move(listener));
  return counter_;
}

// Removing an id that is unknown or already removed changes nothing.
void Listeners::remove(ListenerId id) {
  std::lock_guard lock(mutex_);
  std::erase_if(items_, [id](const auto& item) { return std::get<0>(item) == id; });
}

// Returns copies of the matching listeners so callers can run them after the lock is released. A
// listener removed after this call may still run once from the copy.
std::vector<Listener> Listeners::matching(std::string_view event) const {
  std::lock_guard lock(mutex_);
  std::vector<Listener> out;
  for (const auto& [id, name, listener] : items_)
    if (name == event) out.push_back(listener);
  return out;
}

// Running fn directly when already on the main thread keeps calls from the main loop free of a
// round trip through post.
void AppCore::on_main(std::function<void()> fn) {
  if (std::this_thread::get_id() == main_thread)
    fn();
  else
    backend->post(std::move(fn));
}

// Listeners for this window come first, then app-wide ones. Each is passed to runtime.spawn with
// its own copy of the event.
void AppCore::deliver(const std::shared_ptr<WindowCore>& window, const Event& event) {
  auto listeners = window->listeners.matching(event.name);
  for (auto& l : any_listeners.matching(event.name)) listeners.push_back(std::move(l));
  for (auto& listener : listeners)
    runtime.spawn([listener = std::move(listener), event] { listener(event); });
}

void AppCore::emit_to(const std::string& label, std::string_view event, const Json& payload) {
  // The backend evaluates only into our page; the origin test here holds even if a document of another
  // origin took the top frame in between.
  std::string script = "location.origin===" + Json(std::string(kAppOrigin)).dump() +
                       "&&window.__SKARVELION_SHELL__&&window.__SKARVELION_SHELL__.__dispatch(" +
                       Json(std::string(event)).dump() + "," +
                       payload.dump(-1, ' ', false, Json::error_handler_t::replace) + ")";
  // The script is built on the caller's thread, but the backend only ever sees eval on the main
  // thread.
  on_main([this, label, script = std::move(script)] { backend->eval(label, script); });
}

}  // namespace detail

const std::string& Window::label() const { return core_->label; }

// Once the application core is gone, the event is silently dropped.
void Window::emit(std::string_view event, const Json& payload) const {
  if (auto app = core_->app.lock()) app->emit_to(core_->label, event, payload);
}

ListenerId Window::listen(std::string event, Listener listener) const {
  return core_->listeners.add(std::move(event), std::move(listener));
}

void Window::unlisten(ListenerId id) const { core_->listeners.remove(id); }

void Window::close() const {
  auto app = core_->app.lock();
  if (!app) return;
  app->on_main([app, label = core_->label] { app->backend->close_window(label); });
}

// Unlike emit and close, which do nothing after the application ends, this throws Fault.
AppHandle Window::app() const {
  auto app = core_->app.lock();
  if (!app) throw Fault("the application has ended");
  return AppHandle(app);
}

StateManager& AppHandle::states() const { return core_->states; }

std::optional<Window> AppHandle::get_window(std::string_view label) const {
  std::lock_guard lock(core_->windows_mutex);
  auto it = core_->windows.find(label);
  if (it == core_->windows.end()) return std::nullopt;
  return Window(it->second);
}

// The labels are copied under the lock and emitted afterwards, so windows_mutex is not held while
// each emit_to builds and queues its script.
void AppHandle::emit_all(std::string_view event, const Json& payload) const {
  std::vector<std::string> labels;
  {
    std::lock_guard lock(core_->windows_mutex);
    for (const auto& [label, w] : core_->windows) labels.push_back(label);
  }
  for (const auto& label : labels) core_->emit_to(label, event, payload);
}

ListenerId AppHandle::listen_any(std::string event, Listener listener) const {
  return core_->any_listeners.add(std::move(event), std::move(listener));
}

Runtime& AppHandle::runtime() const { return core_->runtime; }

const Config& AppHandle::config() const { return core_->config; }

// stdio buffers are flushed by hand because _Exit skips destructors, atexit handlers and the usual
// flush.
void AppHandle::exit_now(int code) const {
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace shell
