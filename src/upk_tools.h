// Module upk_tools: the patch manifest of a patch archive and the package
// patching it drives.
#pragma once

#include <filesystem>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "zip/zip_reader.h"

namespace skarvelion_launcher::upk_tools {

// One package to patch.
struct PatchInfo {
  std::string file_hash;   // SHA-256 of the patched package, lower-case hex
  std::string patch_file;  // script name below "upk_patches/" in the archive
  std::string upk_file;    // package path below the game package folder

  bool operator==(const PatchInfo&) const = default;
};

struct Manifest {
  std::vector<PatchInfo> patches;

  bool operator==(const Manifest&) const = default;
};

// The manifest entry's name in a patch archive.
inline constexpr std::string_view kManifestEntry = "upk_patches/manifest.json";

// Takes "upk_patches/manifest.json" out of the archive as text: "specified
// file not found in archive", the reader's texts, "Invalid checksum", or
// "stream did not contain valid UTF-8".
std::expected<std::string, std::string> read_manifest_text(zip::Archive& archive);

// The manifest's bytes as text: "stream did not contain valid UTF-8" unless UTF-8.
std::expected<std::string, std::string> manifest_text(std::string bytes);

// Reads a Manifest from its JSON text; every failure ends with " at line L column C".
std::expected<Manifest, std::string> parse_manifest(std::string_view text);

// read_manifest_text, then parse_manifest.
std::expected<Manifest, std::string> read_manifest(zip::Archive& archive);

}  // namespace skarvelion_launcher::upk_tools

namespace skarvelion_launcher::upk_tools {

// Patches the packages that the archive's manifest lists, in list order, in client_dir's game package
// folder, with the tools in resource_dir's "resources"; the first failure ends the run and is its answer.
std::expected<void, std::string> apply_upk_patches(zip::Archive& archive, const std::string& client_dir,
                                                   const std::string& resource_dir);

// One manifest entry: first backup, digest check, and where they differ restore and patch.
std::expected<void, std::string> apply_upk_patch(zip::Archive& archive, const std::filesystem::path& package_folder,
                                                 const PatchInfo& info, const std::string& resource_dir);

}  // namespace skarvelion_launcher::upk_tools
