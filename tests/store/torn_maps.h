// The maps that the interrupted-save test writes over and over: very different sizes, so a torn or partly
// written file could not pass as one of them. Shared with the Windows writer process.
#pragma once
#include <string>

#include "shell/json.h"

namespace store_testing {

inline shell::Json map_for(int i) {
  shell::Json map = shell::Json::object();
  map["round"] = i;
  map["customLaunchArguments"] = std::string(static_cast<std::size_t>((i % 7) * 40000), 'x');
  return map;
}

}  // namespace store_testing
