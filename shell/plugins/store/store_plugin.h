// The settings-store plugin "store": entries, set, save and delete on stores named by `path` below the
// user's configuration folder; every open store is saved once more at exit.
#pragma once
#include <memory>

#include "shell/plugin.h"

namespace shell::store {

std::unique_ptr<Plugin> make_store_plugin();

}  // namespace shell::store
