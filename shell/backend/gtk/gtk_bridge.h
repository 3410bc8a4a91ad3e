// Script-bridge groups that need GTK: the window group and the native dialogs.
#pragma once
#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "shell/backend.h"

namespace shell::gtk {

using WindowLookup = std::function<GtkWindow*(const std::string& label)>;  // main thread only

void add_bridge_groups(BridgeGroups& groups, const AppHandle& app, WindowLookup lookup);

}  // namespace shell::gtk
