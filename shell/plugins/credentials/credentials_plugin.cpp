// The "credentials" plugin over this platform's credential store. It writes nothing anywhere but the store.
#include "credentials/credentials_plugin.h"

#include <mutex>

#include "credentials/credential_store.h"

namespace shell::credentials {
namespace {

// Dispatches the three credential commands by name to the store that init creates. Each command
// ends in exactly one resolve or one reject of its responder.
class CredentialsPlugin final : public Plugin {
public:
  std::string name() const override { return "credentials"; }

  // The store is keyed by the configuration's identifier, so programs with different identifiers
  // keep separate records. on_command depends on this having run, since store_ is set only here.
  std::expected<void, std::string> init(const AppHandle& app) override {
    store_ = make_platform_credential_store(app.config().identifier);
    return {};
  }

  void on_command(CommandMessage message) override {
    if (message.name == "store_game_credentials") {
      const Json& args = message.args;
      // value stays null unless args is an object holding "credentials", and the check below then
      // rejects; for example {"credentials": {"login": "a"}} fails for the missing password.
      const Json* value = args.is_object() && args.contains("credentials") ? &args["credentials"] : nullptr;
      if (!value || !value->is_object() || !value->contains("login") || !value->contains("password") ||
          !(*value)["login"].is_string() || !(*value)["password"].is_string()) {
        message.responder.reject("invalid args for command `store_game_credentials`: `credentials` must be "
                                 "an object with the texts `login` and `password`");
        return;
      }
      GameCredentials credentials{(*value)["login"].get<std::string>(), (*value)["password"].get<std::string>()};
      if (auto r = store_->store(credentials); !r)
        message.responder.reject(r.error());
      else
        message.responder.resolve(nullptr);
    } else if (message.name == "read_game_credentials") {
      // There are three outcomes: an error text is rejected, an empty optional resolves to null,
      // and a record resolves to {login, password}.
      auto r = store_->read();
      if (!r)
        message.responder.reject(r.error());
      else if (!*r)
        message.responder.resolve(nullptr);
      else
        message.responder.resolve(Json{{"login", (*r)->login}, {"password", (*r)->password}});
    } else if (message.name == "remove_game_credentials") {
      // A missing record also resolves to null, because remove succeeds when nothing is stored.
      if (auto r = store_->remove(); !r)
        message.responder.reject(r.error());
      else
        message.responder.resolve(nullptr);
    } else {
      message.responder.reject("unknown credentials command " + message.name);
    }
  }

private:
  std::unique_ptr<CredentialStore> store_;
};

}  // namespace

std::unique_ptr<Plugin> make_credentials_plugin() { return std::make_unique<CredentialsPlugin>(); }

}  // namespace shell::credentials
