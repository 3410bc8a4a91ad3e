// Verifying minisign signatures of update packages: the prehashed form (BLAKE2b-512 of the file) and the
// legacy form (the file itself), both Ed25519, with the signed trusted comment checked too.
#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace shell::detail {

struct MinisignKey {
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// The base64 text of a whole minisign public-key file (its comment line and its key line).
std::expected<MinisignKey, std::string> parse_minisign_key(std::string_view base64_of_file);
// The text of a minisign signature file.
std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text);
// Reads the file in chunks (the legacy form maps it) and checks both signatures.
std::expected<void, std::string> verify_minisign_file(const std::filesystem::path& file, const MinisignKey& key,
                                                      const MinisignSignature& signature);

}  // namespace shell::detail
