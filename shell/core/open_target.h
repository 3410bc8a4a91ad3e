// Handing a target (web address, mail or telephone link) to the system's default handler.
#pragma once
#include <expected>
#include <string>

namespace shell::detail {

// Blocks until the handler has taken the target; the error is a display text.
std::expected<void, std::string> open_with_default_handler(const std::string& target);

}  // namespace shell::detail
