// The settings store's file: one JSON object, read leniently (an unreadable file kept aside) and written
// atomically.
#pragma once
#include <expected>
#include <filesystem>
#include <string>

#include "shell/json.h"

namespace shell::store {

// The file's map; a missing file is an empty map. A file that cannot be read as a map is an empty map too,
// and is moved aside as unreadable_copy(file) first (replacing an earlier copy), with a line on standard
// error, so that the next save does not destroy it.
Json read_store_file(const std::filesystem::path& file);

// Where an unreadable store file is kept: its name followed by ".unreadable", beside it.
std::filesystem::path unreadable_copy(const std::filesystem::path& file);

// Creates the folder, writes the whole map to a temporary file beside the target, flushes it to disk and
// renames it over the target, so the file is always either the old map or the new one.
std::expected<void, std::string> write_store_file(const std::filesystem::path& file, const Json& map);

}  // namespace shell::store
