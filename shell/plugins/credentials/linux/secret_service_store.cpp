// The credential store on Linux: the Secret Service through libsecret, one item under a fixed schema and
// label, its secret the JSON text {login, password}.
#include <libsecret/secret.h>

#include "credentials/credential_store.h"
#include "shell/json.h"

namespace shell::credentials {
namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {"net.skarvelion.launcher.GameCredentials",
                                 SECRET_SCHEMA_NONE,
                                 {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

constexpr const char* kLabel = "Skarvelion Launcher game credentials";

// The service's own message says why the storage failed; it never holds what we sent as the secret.
std::string failure(const char* what, GError* error) {
  std::string text = std::string(what) + ": " + (error && error->message ? error->message : "unknown error");
  if (error) g_error_free(error);
  return text;
}

// Wipes a text that held a secret before its memory goes back.
void wipe(std::string& text) {
  volatile char* p = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) p[i] = 0;
  text.clear();
}

class SecretServiceStore final : public CredentialStore {
public:
  explicit SecretServiceStore(std::string application) : application_(std::move(application)) {}

  std::expected<void, std::string> store(const GameCredentials& credentials) override {
    std::string secret = Json{{"login", credentials.login}, {"password", credentials.password}}.dump(
        -1, ' ', false, Json::error_handler_t::replace);
    GError* error = nullptr;
    // An item with the same attributes is replaced in place; a failed store leaves it as it was.
    gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, kLabel, secret.c_str(), nullptr,
                                             &error, "application", application_.c_str(), nullptr);
    wipe(secret);
    if (!ok) return std::unexpected(failure("failed to store the game credentials", error));
    return {};
  }

  std::expected<std::optional<GameCredentials>, std::string> read() override {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "application", application_.c_str(), nullptr);
    if (error) return std::unexpected(failure("failed to read the game credentials", error));
    if (!secret) return std::optional<GameCredentials>();
    Json value = Json::parse(secret, nullptr, false);
    secret_password_free(secret);
    if (!value.is_object() || !value.contains("login") || !value.contains("password") || !value["login"].is_string() ||
        !value["password"].is_string())
      return std::unexpected("the stored game credentials are unreadable");
    return std::optional(GameCredentials{value["login"].get<std::string>(), value["password"].get<std::string>()});
  }

  std::expected<void, std::string> remove() override {
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "application", application_.c_str(), nullptr);
    if (error) return std::unexpected(failure("failed to remove the game credentials", error));
    return {};
  }

private:
  std::string application_;
};

}  // namespace

std::unique_ptr<CredentialStore> make_platform_credential_store(const std::string& application) {
  return std::make_unique<SecretServiceStore>(application);
}

}  // namespace shell::credentials
