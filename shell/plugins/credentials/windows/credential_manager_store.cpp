// The credential store on Windows: one generic Credential Manager entry for the current user, its secret the
// JSON text {login, password}. CredWriteW replaces the entry in one step, so a failed write leaves the old one.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <wincred.h>

#include <nlohmann/json.hpp>

#include "credentials/credential_store.h"
#include "shell/windows_text.h"

namespace shell::credentials {
namespace {

// The system's own wording of why the storage failed; it never holds what we stored.
std::string failure(const char* what, DWORD code) {
  // The text is the caller's phrase followed by the system's message and its code, in the form
  // "the credentials could not be read: MESSAGE (os error N)".
  return std::string(what) + ": " + shell::windows::os_error_text(code);
}

// SecureZeroMemory is used because the compiler may not drop it as a dead store before the text is
// cleared.
void wipe(std::string& text) {
  SecureZeroMemory(text.data(), text.size());
  text.clear();
}

class CredentialManagerStore final : public CredentialStore {
public:
  // The target name is the identifier with "/game-credentials" appended, converted to UTF-16. It
  // is the one key that store, read and remove share.
  explicit CredentialManagerStore(const std::string& application)
      : target_(windows::to_wide(application + "/game-credentials")) {}

  // Invalid UTF-8 is replaced during serialization instead of throwing. The blob points into
  // secret's buffer, so secret must outlive the CredWriteW call.
  std::expected<void, std::string> store(const GameCredentials& credentials) override {
    std::string secret = nlohmann::json{{"login", credentials.login}, {"password", credentials.password}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
    CREDENTIALW entry{};
    entry.Type = CRED_TYPE_GENERIC;
    entry.TargetName = target_.data();
    entry.CredentialBlobSize = static_cast<DWORD>(secret.size());
    entry.CredentialBlob = reinterpret_cast<LPBYTE>(secret.data());
    // CRED_PERSIST_LOCAL_MACHINE keeps the entry across this user's logon sessions on this
    // machine.
    entry.Persist = CRED_PERSIST_LOCAL_MACHINE;
    std::wstring user = L"Skarvelion Launcher";
    entry.UserName = user.data();
    BOOL ok = CredWriteW(&entry, 0);
    // The code is captured right after the write and before wipe, so no later call can change it.
    DWORD code = GetLastError();
    wipe(secret);
    if (!ok) return std::unexpected(failure("the credentials could not be stored", code));
    return {};
  }

  std::expected<std::optional<GameCredentials>, std::string> read() override {
    PCREDENTIALW entry = nullptr;
    if (!CredReadW(target_.c_str(), CRED_TYPE_GENERIC, 0, &entry)) {
      DWORD code = GetLastError();
      // ERROR_NOT_FOUND means nothing is stored, which is reported as an empty optional and not as
      // an error.
      if (code == ERROR_NOT_FOUND) return std::optional<GameCredentials>();
      return std::unexpected(failure("the credentials could not be read", code));
    }
    std::string secret(reinterpret_cast<const char*>(entry->CredentialBlob), entry->CredentialBlobSize);
    // The system's blob is zeroed before CredFree returns it, and the local copy is wiped once
    // parsed.
    SecureZeroMemory(entry->CredentialBlob, entry->CredentialBlobSize);
    CredFree(entry);
    // With exceptions off, bad text parses to a discarded value, which the object check below then
    // rejects.
    auto json = nlohmann::json::parse(secret, nullptr, false);
    wipe(secret);
    if (!json.is_object() || !json["login"].is_string() || !json["password"].is_string())
      return std::unexpected(std::string("the stored credentials are not readable"));
    return std::optional(GameCredentials{json["login"].get<std::string>(), json["password"].get<std::string>()});
  }

  std::expected<void, std::string> remove() override {
    // Deleting a missing entry counts as success.
    if (!CredDeleteW(target_.c_str(), CRED_TYPE_GENERIC, 0)) {
      DWORD code = GetLastError();
      if (code != ERROR_NOT_FOUND) return std::unexpected(failure("the credentials could not be removed", code));
    }
    return {};
  }

private:
  std::wstring target_;
};

}  // namespace

std::unique_ptr<CredentialStore> make_platform_credential_store(const std::string& application) {
  return std::make_unique<CredentialManagerStore>(application);
}

}  // namespace shell::credentials
