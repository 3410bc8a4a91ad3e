// The page-side half of the bridge, as script source.
#pragma once
#include <string>
#include <string_view>

namespace shell::detail {
std::string page_script(std::string_view origin, std::string_view token);
}
