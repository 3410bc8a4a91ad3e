// The settings store's file: one JSON object, read leniently and written atomically.
#pragma once
#include <expected>
#include <filesystem>
#include <string>

#include "shell/json.h"

namespace shell::store {

// The file's map; a missing, unreadable or malformed file is an empty map.
Json read_store_file(const std::filesystem::path& file);

// Creates the folder, writes the whole map to a temporary file beside the target, flushes it to disk and
// renames it over the target, so the file is always either the old map or the new one.
std::expected<void, std::string> write_store_file(const std::filesystem::path& file, const Json& map);

}  // namespace shell::store
