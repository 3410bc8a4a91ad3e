// The window group: closing the calling window.
#include "gtk_bridge.h"

namespace shell::gtk {

void add_bridge_groups(BridgeGroups& groups, const AppHandle&, WindowLookup lookup) {
  groups["window"] = [lookup](BridgeRequest request) {
    if (request.op == "close") {
      request.responder.resolve(nullptr);
      request.window.close();
      return;
    }
    request.responder.reject("unknown window operation " + request.op);
  };
  (void)lookup;
}

}  // namespace shell::gtk
