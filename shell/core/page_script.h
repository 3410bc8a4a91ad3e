// The page-side half of the bridge, as script source: the page's API in its own script world, and the relay
// that alone holds the message channel, in the bridge's world.
#pragma once
#include <string>
#include <string_view>

#include "shell/backend.h"

namespace shell::detail {
PageScripts page_scripts(std::string_view origin, std::string_view token);
}
