// Serving the embedded page: the path lookup with its fallbacks, and Brotli decompression.
#pragma once
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "shell/config.h"

namespace shell {

// Finds the asset for a request path ("/settings?x#y"). Writes one "Asset `...` not found" line to err for a
// path that names no asset, then tries the fallbacks. nullptr when even "index.html" is missing.
const Asset* resolve_asset(std::span<const Asset> assets, std::string_view request_path, std::ostream& err);

std::optional<std::string> decompress_asset(const Asset& asset);

std::string percent_decode(std::string_view text);

}  // namespace shell
