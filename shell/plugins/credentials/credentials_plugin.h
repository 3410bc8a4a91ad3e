// The credential-storage plugin "credentials": store_game_credentials {credentials: {login, password}},
// read_game_credentials (the object or null) and remove_game_credentials.
#pragma once
#include <memory>

#include "shell/plugin.h"

namespace shell::credentials {

std::unique_ptr<Plugin> make_credentials_plugin();

}  // namespace shell::credentials
