// Script-bridge groups answered by the portable core: events.
#include "bridge_groups.h"

#include "app_core.h"

namespace shell::detail {

void add_shell_bridge_groups(BridgeGroups& groups, const AppHandle& app) {
  groups["event"] = [core = app.core()](BridgeRequest request) {
    if (request.op == "emit") {
      const Json& name = request.args.is_object() ? request.args["event"] : Json();
      if (!name.is_string()) {
        request.responder.reject("invalid event name");
        return;
      }
      const Json& payload = request.args["payload"];
      Event event{name.get<std::string>(),
                  payload.is_string() ? std::optional(payload.get<std::string>()) : std::nullopt};
      std::shared_ptr<WindowCore> window;
      {
        std::lock_guard lock(core->windows_mutex);
        if (auto it = core->windows.find(request.window.label()); it != core->windows.end()) window = it->second;
      }
      if (window) core->deliver(window, event);
      request.responder.resolve(nullptr);
    } else if (request.op == "listen" || request.op == "unlisten") {
      request.responder.resolve(nullptr);  // page listeners live in the page script
    } else {
      request.responder.reject("unknown event operation " + request.op);
    }
  };
}

void start_updater(const AppHandle&) {}

}  // namespace shell::detail
