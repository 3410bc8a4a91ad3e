// Module game_patch: the patch command and the safe entry name rule that
// keeps archive entries below the folder they are written to.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace skarvelion_launcher::game_patch {

// The body of the command "download_and_apply_patch": no value, or the error text of the first failing
// step. Blocks the calling thread until the patch has been applied.
std::expected<void, std::string> download_and_apply_patch(const shell::AppHandle& app, const std::string& url,
                                                          const std::string& client_dir);

// A name is safe when it holds no NUL, does not start with a drive letter
// and a colon or with '/' or '\', and its parts (split at both separators,
// empty parts ignored) never climb above the start with "..". The empty
// name is safe.
bool is_safe_entry_name(std::string_view name);

// The name as a relative path, exactly as written, when it is safe.
std::optional<std::filesystem::path> safe_entry_path(std::string_view name);

}  // namespace skarvelion_launcher::game_patch
