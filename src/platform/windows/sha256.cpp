// SHA-256 on Windows through the system's CNG provider (BCrypt).
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/sha256.h"
#include "shell/fault.h"

namespace skarvelion_launcher::platform {

namespace {

// A provider that fails a call mid-way would give a wrong digest: a fault, never an answer.
void check(NTSTATUS status, const char* call) {
  if (BCRYPT_SUCCESS(status)) return;
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
  throw shell::Fault(std::string("SHA-256: ") + call + " failed with status " + code);
}

}  // namespace

struct Sha256::Impl {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~Impl() {
    if (hash) BCryptDestroyHash(hash);
    if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
  }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
  check(BCryptOpenAlgorithmProvider(&impl_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0),
        "BCryptOpenAlgorithmProvider");
  check(BCryptCreateHash(impl_->algorithm, &impl_->hash, nullptr, 0, nullptr, 0, 0), "BCryptCreateHash");
}

Sha256::~Sha256() = default;

void Sha256::update(std::span<const std::byte> data) {
  // One call takes at most 4 GiB.
  while (!data.empty()) {
    const auto n = static_cast<ULONG>(std::min<std::size_t>(data.size(), 1u << 30));
    check(BCryptHashData(impl_->hash, reinterpret_cast<PUCHAR>(const_cast<std::byte*>(data.data())), n, 0),
          "BCryptHashData");
    data = data.subspan(n);
  }
}

std::array<std::uint8_t, 32> Sha256::finish() {
  std::array<std::uint8_t, 32> digest{};
  check(BCryptFinishHash(impl_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0), "BCryptFinishHash");
  return digest;
}

}  // namespace skarvelion_launcher::platform
