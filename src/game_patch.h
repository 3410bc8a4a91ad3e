// Module game_patch: the patch command (download a patch archive, copy its client files into the game
// client folder, hand the archive to the package patching of upk_tools) and the safe entry name rule that
// keeps archive entries below the folder they are written to.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.h"
#include "zip/zip_reader.h"

namespace skarvelion_launcher::game_patch {

// The body of the command "download_and_apply_patch": no value, or the error text of the first failing
// step. Blocks the calling thread until the patch has been applied; its temporary folder is gone on every
// way out, faults included.
std::expected<void, std::string> download_and_apply_patch(const shell::AppHandle& app, const std::string& url,
                                                          const std::string& client_dir);

// Where a download puts its body: called once, when the first bytes arrive (or at the end of an empty
// body), and names the file to write.
using DownloadTarget = std::function<std::expected<std::filesystem::path, std::string>()>;

// How long the patch command's download may move no byte before it ends.
inline constexpr std::chrono::seconds kDownloadStall{60};

// GET url with a client of its own, over https (plain http only to this machine), redirects included; the
// body, whatever the status, is streamed into the target file. No byte moving for `stall` ends it. A
// failure of the download comes before one of the target or its file.
std::expected<void, std::string> download_patch_archive(const std::string& url, const DownloadTarget& target,
                                                        std::chrono::milliseconds stall);

// Copies every entry under "client_files/" whose name is safe into client_dir, streaming.
std::expected<void, std::string> extract_client_files(zip::Archive& archive, const std::string& client_dir);

// The shell's resource folder as text, or "Could not get resource directory".
std::expected<std::string, std::string> get_resource_dir(const shell::AppHandle& app);

// A name is safe when it holds no NUL, does not start with a drive letter
// and a colon or with '/' or '\', and its parts (split at both separators,
// empty parts ignored) never climb above the start with "..". The empty
// name is safe.
bool is_safe_entry_name(std::string_view name);

// The name as a relative path, exactly as written, when it is safe.
std::optional<std::filesystem::path> safe_entry_path(std::string_view name);

}  // namespace skarvelion_launcher::game_patch
