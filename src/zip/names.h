// Decoding of entry names: UTF-8 with U+FFFD for invalid sequences, or
// code page 437.
#pragma once

#include <string>
#include <string_view>

namespace skarvelion_launcher::zip::detail {

std::string utf8_lossy(std::string_view bytes);
std::string cp437_to_utf8(std::string_view bytes);

}  // namespace skarvelion_launcher::zip::detail
