// The general JSON type of the shell's interfaces.
#pragma once
#include <nlohmann/json.hpp>

namespace shell {
using Json = nlohmann::json;
}
