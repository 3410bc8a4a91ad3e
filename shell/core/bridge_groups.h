// The shell's own script-bridge groups that need no platform window code, and the start-up update check.
#pragma once
#include "shell/backend.h"

namespace shell::detail {
void add_shell_bridge_groups(BridgeGroups& groups, const AppHandle& app);
void start_updater(const AppHandle& app);
}  // namespace shell::detail
