// The refusal texts of the script bridge for operations that the application does not allow.
#pragma once
#include <string>
#include <string_view>

#include "shell/config.h"

namespace shell::detail {

// For a named operation of a listed group, e.g. "window > setTitle".
inline std::string not_in_allowlist(std::string_view name, const Config& config) {
  // Appended, not "literal" + temporary: GCC 12 at -O3 warns falsely (-Wrestrict) on that form.
  return std::string("'").append(name).append("' not in the allowlist (").append(config.docs_url).append(")");
}

// For whole APIs the application leaves out: window creation, notifications, running programs.
inline std::string api_not_in_allowlist(const Config& config) {
  return "API not in the allowlist (" + config.docs_url + ")";
}

// The shell's own version, reported to the page beside the application's.
inline constexpr std::string_view kShellVersion = "1.0.0";

}  // namespace shell::detail
