// The system's protected credential storage for the player's game credentials: one record per user.
// One implementation per platform (linux/, windows/); error texts never carry the login or the password.
#pragma once
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace shell::credentials {

struct GameCredentials {
  std::string login;
  std::string password;
};

class CredentialStore {
public:
  virtual ~CredentialStore() = default;
  // Replaces the stored record; after a failure the previous one is still stored.
  virtual std::expected<void, std::string> store(const GameCredentials& credentials) = 0;
  virtual std::expected<std::optional<GameCredentials>, std::string> read() = 0;
  // Succeeds when nothing is stored.
  virtual std::expected<void, std::string> remove() = 0;
};

// This platform's storage; `application` (the bundle identifier) tells this program's record apart.
std::unique_ptr<CredentialStore> make_platform_credential_store(const std::string& application);

}  // namespace shell::credentials
