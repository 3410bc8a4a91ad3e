// The builder and the run of an application: plugins, state, windows, the setup hook, the message routing
// between pages and native handlers, and the exit.
#include "shell/builder.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <random>

#include "app_core.h"
#include "bridge_groups.h"
#include "page_script.h"
#include "shell/assets.h"
#include "shell/backend.h"

namespace shell {
namespace {

// Each of the 32 characters takes one draw from random_device, reduced to a hex digit.
std::string random_token() {
  std::random_device device;
  std::string token;
  static constexpr char digits[] = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) token.push_back(digits[device() % 16]);
  return token;
}

// Answers travel as {"ok": bool, "value": JSON}; the page script unwraps them.
Responder make_responder(const std::shared_ptr<detail::AppCore>& app, std::function<void(std::string)> reply) {
  // The reply is serialized on the answering thread, with invalid UTF-8 replaced, and delivered
  // only on the main thread.
  return Responder([app, reply = std::move(reply)](bool ok, const Json& value) {
    std::string text = Json{{"ok", ok}, {"value", value}}.dump(-1, ' ', false, Json::error_handler_t::replace);
    app->on_main([reply, text = std::move(text)] { reply(text); });
  });
}

class Host final : public WindowHost {
public:
  // Frame-page assets are left out of own_assets_, so serve cannot return them and only
  // serve_frame answers for them.
  Host(std::shared_ptr<detail::AppCore> app, CommandHandler handler)
      : app_(std::move(app)), handler_(std::move(handler)), token_(random_token()) {
    // The frame pages belong to their own hosts; the application's origin never serves them.
    for (const Asset& asset : app_->config.assets)
      if (std::ranges::none_of(app_->config.frame_pages, [&](const FramePage& f) { return f.asset == asset.path; }))
        own_assets_.push_back(asset);
  }

  // Every window gets the same scripts, carrying this host's token, whatever its label.
  PageScripts page_scripts(const std::string&) const override { return detail::page_scripts(kAppOrigin, token_); }

  // Every path answers through the responder, including refusals, so each posted message gets
  // exactly one reply.
  void on_message(const std::string& label, const PageMessage& posted,
                  std::function<void(std::string)> reply) override {
    auto responder = make_responder(app_, std::move(reply));
    std::shared_ptr<detail::WindowCore> window;
    {
      std::lock_guard lock(app_->windows_mutex);
      if (auto it = app_->windows.find(label); it != app_->windows.end()) window = it->second;
    }
    // Only the bridge script should reach us, but a web view may let others post too: the token decides
    // before anything else is copied, and a body longer than any of our page's is never copied or parsed.
    if (!window || !posted.token || posted.token->length != token_.size() || posted.token->copy() != token_ ||
        !posted.body || posted.body->length > kMaxMessageLength) {
      responder.reject("message refused");
      return;
    }
    // Parsing without exceptions yields a discarded value on bad JSON, which fails the object test
    // below.
    Json message = Json::parse(posted.body->copy(), nullptr, false);
    if (!message.is_object()) {
      responder.reject("message refused");
      return;
    }
    // Missing args become JSON null, not an empty object.
    Json args = message.contains("args") ? message["args"] : Json();
    std::string kind = message.value("kind", "");
    if (kind == "invoke" && message["cmd"].is_string()) {
      route_invoke(message["cmd"].get<std::string>(), std::move(args), Window(window), std::move(responder));
    } else if (kind == "bridge" && message["group"].is_string() && message["op"].is_string()) {
      route_bridge(BridgeRequest{message["group"].get<std::string>(), message["op"].get<std::string>(),
                                 std::move(args), Window(window), std::move(responder)});
    } else {
      responder.reject("message refused");
    }
  }

  std::optional<AssetResponse> serve(std::string_view path) override {
    const Asset* asset = resolve_asset(own_assets_, path, std::cerr);
    if (!asset) return std::nullopt;
    return answer(*asset);
  }

  // Returns the first asset named by a frame page with this host; a frame whose asset is absent
  // lets the search go on to later entries.
  std::optional<AssetResponse> serve_frame(std::string_view host) override {
    for (const FramePage& frame : app_->config.frame_pages) {
      if (frame.host != host) continue;
      for (const Asset& asset : app_->config.assets)
        if (asset.path == frame.asset) return answer(asset);
    }
    return std::nullopt;
  }

  // Erasing the label and testing for empty happen under one lock, so only the close that empties
  // the map asks the backend to quit.
  void on_closed(const std::string& label) override {
    bool last;
    {
      std::lock_guard lock(app_->windows_mutex);
      app_->windows.erase(label);
      last = app_->windows.empty();
    }
    if (last) app_->backend->quit();
  }

private:
  // A failed decompression is treated like a missing asset.
  static std::optional<AssetResponse> answer(const Asset& asset) {
    auto body = decompress_asset(asset);
    if (!body) return std::nullopt;
    return AssetResponse{std::string(asset.mime), std::move(*body)};
  }

  // "plugin:store|get" goes to plugin "store" with op "get"; with no '|', the op is empty. Plugin
  // commands are posted on that plugin's strand. All other names go to the application's handler
  // on this thread, under run_guarded.
  void route_invoke(std::string name, Json args, Window window, Responder responder) {
    if (name.starts_with("plugin:")) {
      std::string rest = name.substr(7);
      auto bar = rest.find('|');
      std::string plugin = rest.substr(0, bar);
      std::string op = bar == std::string::npos ? std::string() : rest.substr(bar + 1);
      // Strands are created only for plugins that initialized, so a found strand has a matching
      // plugin in the list.
      auto strand = app_->plugin_strands.find(plugin);
      if (strand == app_->plugin_strands.end()) {
        responder.reject("plugin " + plugin + " not found");
        return;
      }
      Plugin* target = nullptr;
      for (auto& p : app_->plugins)
        if (p->name() == plugin) target = p.get();
      strand->second.post([target, message = CommandMessage{std::move(op), std::move(args), std::move(window),
                                                            std::move(responder)}]() mutable {
        target->on_command(std::move(message));
      });
      return;
    }
    CommandMessage message{std::move(name), std::move(args), std::move(window), std::move(responder)};
    run_guarded("command", [&] { handler_(std::move(message)); });
  }

  void route_bridge(BridgeRequest request) {
    auto group = app_->bridge_groups.find(request.group);
    if (group == app_->bridge_groups.end()) {
      request.responder.reject("The `" + request.group +
                               "` module is not enabled. You must enable one of its APIs in the allowlist.");
      return;
    }
    run_guarded("bridge request", [&] { group->second(std::move(request)); });
  }

  std::shared_ptr<detail::AppCore> app_;
  CommandHandler handler_;
  std::string token_;
  std::vector<Asset> own_assets_;
};

}  // namespace

// Until set, setup succeeds doing nothing and the handler ignores every command.
struct Builder::Impl {
  std::shared_ptr<detail::AppCore> app = std::make_shared<detail::AppCore>();
  SetupHook setup = [](AppHandle&) -> std::expected<void, std::string> { return {}; };
  CommandHandler handler = [](CommandMessage) {};
};

Builder::Builder() : impl_(std::make_unique<Impl>()) {}
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;
Builder::~Builder() = default;

StateManager& Builder::states() { return impl_->app->states; }

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  impl_->app->plugins.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  impl_->setup = std::move(hook);
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  impl_->handler = std::move(handler);
  return *this;
}

// Order matters. Plugins initialize and get strands before any group or window exists. Each window
// is registered in the map before the backend creates it, so its page's first messages find it.
// The setup hook runs once all windows exist. backend->run blocks until the loop ends, and plugin
// exit hooks run after it.
std::expected<void, std::string> Builder::run_with(Config config, std::unique_ptr<Backend> backend,
                                                   bool end_process) && {
  auto app = impl_->app;
  app->config = std::move(config);
  app->backend = backend.get();
  app->main_thread = std::this_thread::get_id();
  AppHandle handle(app);

  // Any failure before the loop returns at once; windows already created are not closed here.
  if (auto r = backend->init(app->config); !r) return r;
  for (auto& plugin : app->plugins) {
    if (auto r = plugin->init(handle); !r)
      return std::unexpected("plugin " + plugin->name() + " failed to initialize: " + r.error());
    app->plugin_strands.emplace(plugin->name(), app->runtime.strand());
  }
  detail::add_shell_bridge_groups(app->bridge_groups, handle);
  backend->add_bridge_groups(app->bridge_groups, handle);

  // The host lives on this stack frame and must outlast backend->run, which uses it for every
  // window.
  Host host(app, std::move(impl_->handler));
  for (const auto& window : app->config.windows) {
    auto core = std::make_shared<detail::WindowCore>();
    core->label = window.label;
    core->app = app;
    {
      std::lock_guard lock(app->windows_mutex);
      app->windows.emplace(window.label, core);
    }
    if (auto r = backend->create_window(app->config, window, host); !r) return r;
  }
  if (auto r = impl_->setup(handle); !r) return r;
  detail::start_updater(handle);

  backend->run();

  for (auto& plugin : app->plugins) run_guarded("exit hook", [&] { plugin->on_exit(handle); });
  // exit_now never returns, so the lines after it run only when end_process is false.
  if (end_process) handle.exit_now(0);
  // The pointer is cleared because the backend unique_ptr is destroyed when this function returns.
  app->backend = nullptr;
  return {};
}

}  // namespace shell
