// The command bridge: the five commands by exact name, their arguments bound in order from the page's JSON
// object, the bodies called, and their results turned into answers.
#include <optional>
#include <string_view>
#include <utility>

#include "game.h"
#include "game_patch.h"
#include "json/record_reader.h"
#include "main.h"

namespace skarvelion_launcher {

namespace {

using shell::Json;

constexpr std::string_view kString = "a string";
constexpr std::string_view kBorrowedString = "a borrowed string";

// What a text argument becomes: plain data, or a path, a program argument or an address, which the
// system calls would cut at a NUL character.
enum class Use { data, os_text };

// One text argument: present, a JSON string, taken unchanged. Any other argument value than an object has
// no keys at all; keys the command does not name are never looked at.
std::expected<std::string, std::string> bind_text(const shell::CommandMessage& message, std::string_view key,
                                                  std::string_view expected, Use use = Use::os_text) {
  std::string error;
  const Json& args = message.args;
  auto found = args.is_object() ? args.find(key) : args.end();
  if (!args.is_object() || found == args.end())
    error = "command " + message.name + " missing required key " + std::string(key);
  else if (!found->is_string())
    error = "invalid type: " + json::describe_value(*found) + ", expected " + std::string(expected);
  else if (use == Use::os_text && found->get_ref<const std::string&>().find('\0') != std::string::npos)
    error = std::string(key) + " must not contain a NUL character";
  else
    return found->get<std::string>();
  return std::unexpected("invalid args `" + std::string(key) + "` for command `" + message.name + "`: " + error);
}

game::GameProcessState& bind_state(const shell::CommandMessage& message) {
  return message.window.app().state<game::GameProcessState>();
}

void answer(const shell::Responder& responder, const std::expected<void, std::string>& result) {
  if (result)
    responder.resolve(nullptr);
  else
    responder.reject(result.error());
}

void answer(const shell::Responder& responder, const std::expected<std::string, std::string>& result) {
  if (result)
    responder.resolve(*result);
  else
    responder.reject(result.error());
}

// The one patch run, held for as long as this lives: released on every way out, faults included.
class PatchClaim {
public:
  static std::optional<PatchClaim> take(PatchRunState& state) {
    if (state.running.exchange(true)) return std::nullopt;
    return PatchClaim(state);
  }
  PatchClaim(PatchClaim&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
  PatchClaim& operator=(PatchClaim&&) = delete;
  ~PatchClaim() {
    if (state_) state_->running.store(false);
  }

private:
  explicit PatchClaim(PatchRunState& state) : state_(&state) {}
  PatchRunState* state_;
};

// Runs on a thread of its own: binding happens here, after dispatch_command has returned.
void run_patch_command(const shell::CommandMessage& message) {
  shell::AppHandle app = message.window.app();
  auto url = bind_text(message, "url", kBorrowedString);
  if (!url) {
    message.responder.reject(url.error());
    return;
  }
  auto client_dir = bind_text(message, "clientDir", kBorrowedString);
  if (!client_dir) {
    message.responder.reject(client_dir.error());
    return;
  }
  std::expected<void, std::string> result;
  {
    auto claim = PatchClaim::take(app.state<PatchRunState>());
    if (!claim) {
      message.responder.reject(std::string(kPatchAlreadyRunning));
      return;
    }
    result = game_patch::download_and_apply_patch(app, *url, *client_dir);
  }  // released before the answer: a page that has it may start the next patch at once
  answer(message.responder, result);
}

}  // namespace

void dispatch_command(shell::CommandMessage message) {
  const std::string& name = message.name;
  const shell::Responder& responder = message.responder;

  if (name == "launch_game") {
    auto& state = bind_state(message);
    auto install_dir = bind_text(message, "installDir", kString);
    if (!install_dir) return (void)responder.reject(install_dir.error());
    auto args = bind_text(message, "args", kString);
    if (!args) return (void)responder.reject(args.error());
    answer(responder, game::launch_game(state, *install_dir, *args));
  } else if (name == "is_game_running") {
    responder.resolve(game::is_game_running(bind_state(message)));
  } else if (name == "get_skarvelion_version") {
    auto install_dir = bind_text(message, "installDir", kString);
    if (!install_dir) return (void)responder.reject(install_dir.error());
    answer(responder, game::get_skarvelion_version(*install_dir));
  } else if (name == "download_and_apply_patch") {
    // The whole message moves into a detached task; nothing keeps or cancels it.
    shell::AppHandle app = message.window.app();
    app.runtime().spawn_blocking([message = std::move(message)] { run_patch_command(message); });
  } else if (name == "update_skarvelion_version") {
    auto install_dir = bind_text(message, "installDir", kString);
    if (!install_dir) return (void)responder.reject(install_dir.error());
    auto new_version = bind_text(message, "newVersion", kString, Use::data);
    if (!new_version) return (void)responder.reject(new_version.error());
    answer(responder, game::update_skarvelion_version(*install_dir, *new_version));
  } else {
    responder.reject("command " + name + " not found");
  }
}

}  // namespace skarvelion_launcher
