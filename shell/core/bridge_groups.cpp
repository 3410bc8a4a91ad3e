// Script-bridge groups answered by the portable core: events, application, shell, notifications and HTTP.
#include "bridge_groups.h"

#include <map>
#include <mutex>
#include <regex>

#include "allowlist.h"
#include "app_core.h"
#include "http_client.h"
#include "open_target.h"

namespace shell::detail {
namespace {

// Emit uses only a string event name. A string payload is kept and any other payload becomes
// empty. When the calling window's core is gone, the emit still resolves but reaches no listener.
void add_event_group(BridgeGroups& groups, const AppHandle& app) {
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

// Only the three read operations are answered; every other app operation is refused by name.
void add_app_group(BridgeGroups& groups, const AppHandle& app) {
  groups["app"] = [core = app.core()](BridgeRequest request) {
    const Config& config = core->config;
    if (request.op == "getName")
      request.responder.resolve(config.product_name);
    else if (request.op == "getVersion")
      request.responder.resolve(config.version);
    else if (request.op == "getShellVersion")
      request.responder.resolve(std::string(kShellVersion));
    else
      request.responder.reject(not_in_allowlist("app > " + request.op, config));
  };
}

// The regex is compiled once and shared by every copy of the group function. regex_match needs the
// whole target to match, not just part of it.
void add_shell_group(BridgeGroups& groups, const AppHandle& app) {
  // The rule is built in; one that does not parse is a fault at start-up.
  auto rule = std::make_shared<std::regex>(app.config().shell_open, std::regex::ECMAScript);
  groups["shell"] = [core = app.core(), rule](BridgeRequest request) {
    const Config& config = core->config;
    if (request.op != "open") {
      request.responder.reject(api_not_in_allowlist(config));
      return;
    }
    const Json& target = request.args.is_object() && request.args.contains("path") ? request.args["path"] : Json();
    if (!target.is_string() || !std::regex_match(target.get_ref<const std::string&>(), *rule)) {
      request.responder.reject("target not allowed: it must match the shell-open rule " + config.shell_open);
      return;
    }
    // Opening runs on a blocking task, so the answer comes back after the handler returns.
    core->runtime.spawn_blocking([target = target.get<std::string>(), responder = request.responder] {
      if (auto r = open_with_default_handler(target); !r)
        responder.reject(r.error());
      else
        responder.resolve(nullptr);
    });
  };
}

// Notifications are always reported as denied and not granted; every other operation is refused.
void add_notification_group(BridgeGroups& groups, const AppHandle& app) {
  groups["notification"] = [core = app.core()](BridgeRequest request) {
    if (request.op == "requestPermission")
      request.responder.resolve("denied");
    else if (request.op == "isPermissionGranted")
      request.responder.resolve(false);
    else
      request.responder.reject(api_not_in_allowlist(core->config));
  };
}

// The page's HTTP clients by id. A client lives until the page drops it or the program ends.
struct HttpClients {
  // Guards both the map and the counter; the group may be called from several threads at once.
  std::mutex mutex;
  std::map<std::uint64_t, std::shared_ptr<http::Client>> clients;
  // Ids start at 1 and only grow, so a dropped id is never given to a new client.
  std::uint64_t next = 1;
};

// The client table is created once for each registration and shared by every call through the
// captured pointer.
void add_http_group(BridgeGroups& groups, const AppHandle& app) {
  auto clients = std::make_shared<HttpClients>();
  groups["http"] = [core = app.core(), clients](BridgeRequest request) {
    // Only an unsigned JSON integer is accepted, so a negative, fractional or string id counts as
    // absent.
    auto client_id = [&]() -> std::optional<std::uint64_t> {
      if (!request.args.is_object() || !request.args.contains("client")) return std::nullopt;
      const Json& id = request.args["client"];
      if (!id.is_number_unsigned()) return std::nullopt;
      return id.get<std::uint64_t>();
    };
    if (request.op == "createClient") {
      std::lock_guard lock(clients->mutex);
      auto id = clients->next++;
      clients->clients.emplace(id, std::make_shared<http::Client>());
      request.responder.resolve(id);
    } else if (request.op == "dropClient") {
      // Dropping an unknown or missing id still resolves null.
      if (auto id = client_id()) {
        std::lock_guard lock(clients->mutex);
        clients->clients.erase(*id);
      }
      request.responder.resolve(nullptr);
    } else if (request.op == "fetch") {
      std::shared_ptr<http::Client> client;
      // The client's shared pointer is copied under the lock, so a dropClient during the fetch
      // does not free the client while it is in use.
      if (auto id = client_id()) {
        std::lock_guard lock(clients->mutex);
        if (auto it = clients->clients.find(*id); it != clients->clients.end()) client = it->second;
      }
      if (!client) {
        request.responder.reject("HTTP client not found");
        return;
      }
      // Checks run in order: client, request shape, URL scope. Only a request that passes all
      // three reaches the network.
      auto parsed = request_from_page(request.args);
      if (!parsed) {
        request.responder.reject(parsed.error());
        return;
      }
      if (!url_in_scope(parsed->url, core->config.http_scope)) {
        request.responder.reject("url not allowed on the configured scope: " + parsed->url);
        return;
      }
      core->runtime.spawn_blocking(
          [client, http_request = std::move(*parsed), responder = request.responder] {
            auto response = client->fetch(http_request, page_request_options());
            if (!response) {
              responder.reject(http::error_text_with_detail(response.error()));
              return;
            }
            auto answer = page_answer(*response);
            if (answer)
              responder.resolve(*answer);
            else
              responder.reject(answer.error());
          });
    } else {
      request.responder.reject("unknown http operation " + request.op);
    }
  };
}

}  // namespace

// Registers the five portable groups; gtk_bridge adds the window and dialog groups.
void add_shell_bridge_groups(BridgeGroups& groups, const AppHandle& app) {
  add_event_group(groups, app);
  add_app_group(groups, app);
  add_shell_group(groups, app);
  add_notification_group(groups, app);
  add_http_group(groups, app);
}

}  // namespace shell::detail
