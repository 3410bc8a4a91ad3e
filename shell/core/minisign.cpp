// minisign verification over libsodium.
#include "minisign.h"

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

namespace shell::detail {
namespace {

// Decodes standard (padded-alphabet) base64 with no characters ignored; the buffer allows 3 bytes
// per 4 characters plus 3 spare, so 56 characters give a 45-byte buffer that is then shrunk to the
// 42 bytes actually decoded.
std::expected<std::vector<std::uint8_t>, std::string> base64(std::string_view text) {
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::unexpected("invalid base64");
  out.resize(length);
  return out;
}

// Splits on '\n' and drops one trailing '\r' per line; a final newline adds no empty line, so
// "a\r\nb\n" gives ["a", "b"].
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

// sodium_init returns 1 when already initialized, so repeated calls from each parser still count
// as success.
bool init_sodium() { return sodium_init() >= 0; }

}  // namespace

// The argument is base64 of the whole key file; once decoded, its second line is itself base64.
std::expected<MinisignKey, std::string> parse_minisign_key(std::string_view base64_of_file) {
  if (!init_sodium()) return std::unexpected("libsodium failed to initialize");
  auto file = base64(base64_of_file);
  if (!file) return std::unexpected("invalid public key: " + file.error());
  std::string text(file->begin(), file->end());
  auto rows = lines(text);
  if (rows.size() < 2 || !rows[0].starts_with("untrusted comment:"))
    return std::unexpected("invalid public key: not a minisign public-key file");
  auto raw = base64(rows[1]);
  // The key line decodes to 42 bytes: the two algorithm bytes "Ed", an 8-byte key id, then the
  // 32-byte Ed25519 public key.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd')
    return std::unexpected("invalid public key: not an Ed25519 minisign key");
  MinisignKey key;
  std::memcpy(key.id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

// Needs four lines: untrusted comment, signature, trusted comment, and the signature over the
// trusted comment.
std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text) {
  if (!init_sodium()) return std::unexpected("libsodium failed to initialize");
  auto rows = lines(text);
  static constexpr std::string_view trusted = "trusted comment: ";
  if (rows.size() < 4 || !rows[0].starts_with("untrusted comment:") || !rows[2].starts_with(trusted))
    return std::unexpected("invalid signature: not a minisign signature file");
  auto raw = base64(rows[1]);
  // 74 bytes are 2 algorithm bytes, an 8-byte key id and a 64-byte signature; "Ed" marks the
  // legacy form and "ED" the prehashed one.
  if (!raw || raw->size() != 74 || (*raw)[0] != 'E' || ((*raw)[1] != 'd' && (*raw)[1] != 'D'))
    return std::unexpected("invalid signature: unknown signature algorithm");
  auto global = base64(rows[3]);
  if (!global || global->size() != 64) return std::unexpected("invalid signature: bad trusted-comment signature");
  MinisignSignature sig;
  sig.prehashed = (*raw)[1] == 'D';
  std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
  std::memcpy(sig.signature.data(), raw->data() + 10, 64);
  sig.trusted_comment = std::string(rows[2].substr(trusted.size()));
  std::memcpy(sig.global_signature.data(), global->data(), 64);
  return sig;
}

std::expected<void, std::string> verify_minisign_file(const std::filesystem::path& file, const MinisignKey& key,
                                                      const MinisignSignature& sig) {
  // Comparing key ids first gives a clearer error than a failed Ed25519 check would.
  if (sig.key_id != key.id) return std::unexpected("the signature was made with a different key");
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected("cannot read the package: " + std::error_code(errno, std::generic_category()).message());
  // Read in chunks: a prehashed signature covers the BLAKE2b digest, a legacy one the whole file.
  crypto_generichash_state state;
  // Unkeyed BLAKE2b with the 64-byte maximum output, the digest a prehashed signature covers.
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<std::uint8_t> whole;
  std::vector<char> chunk(1 << 16);
  // The last read is short and sets failbit, but gcount still holds its bytes, so a 70000-byte
  // file is read as 65536 then 4464 bytes before gcount drops to 0.
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(chunk.data());
    const auto n = static_cast<std::size_t>(in.gcount());
    if (sig.prehashed)
      crypto_generichash_update(&state, bytes, n);
    else
      whole.insert(whole.end(), bytes, bytes + n);
  }
  bool verified = false;
  // End-of-file also sets failbit, so only badbit marks a real read error; verification is then
  // skipped and reported as a failure.
  if (!in.bad()) {
    if (sig.prehashed) {
      std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
      crypto_generichash_final(&state, digest.data(), digest.size());
      verified = crypto_sign_verify_detached(sig.signature.data(), digest.data(), digest.size(), key.key.data()) == 0;
    } else {
      verified = crypto_sign_verify_detached(sig.signature.data(), whole.data(), whole.size(), key.key.data()) == 0;
    }
  }
  if (!verified) return std::unexpected("the package's signature does not verify");
  // The trusted comment is signed together with the file's signature.
  std::vector<std::uint8_t> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(), key.key.data()) != 0)
    return std::unexpected("the signature's trusted comment does not verify");
  return {};
}

}  // namespace shell::detail
