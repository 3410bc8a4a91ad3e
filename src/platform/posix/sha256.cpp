// SHA-256 on POSIX systems through OpenSSL's EVP digest interface.
#include <openssl/evp.h>

#include "platform/sha256.h"
#include "shell/fault.h"

namespace skarvelion_launcher::platform {

struct Sha256::Impl {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Impl() { EVP_MD_CTX_free(ctx); }
};

// The context is allocated while Impl is built and may come back null; the throw leaves no
// half-made Sha256, and impl_, already constructed, is destroyed on the way out, so the context is
// still freed.
Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
  if (!impl_->ctx || EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr) != 1)
    throw shell::Fault("SHA-256 is not available");
}

Sha256::~Sha256() = default;

void Sha256::update(std::span<const std::byte> data) {
  // An empty span is skipped, so feeding nothing changes neither the state nor the digest.
  if (!data.empty()) EVP_DigestUpdate(impl_->ctx, data.data(), data.size());
}

std::array<std::uint8_t, 32> Sha256::finish() {
  std::array<std::uint8_t, 32> digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(impl_->ctx, digest.data(), &length);
  return digest;
}

}  // namespace skarvelion_launcher::platform
