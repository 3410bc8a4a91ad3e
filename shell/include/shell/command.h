// A message from a page that asks for an answer, and the responder that answers it at most once.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/app.h"
#include "shell/json.h"

namespace shell {

class Responder {
public:
  // ok: success value; otherwise the failure value. Called at most once, on any thread.
  using Send = std::function<void(bool ok, const Json& value)>;
  explicit Responder(Send send);

  // Each returns false when the message was answered already.
  bool resolve(const Json& value) const;
  bool reject(const Json& value) const;
  bool answered() const;

private:
  struct State;
  std::shared_ptr<State> state_;
};

struct CommandMessage {
  std::string name;  // as the page sent it; for plugins, the operation after "plugin:<name>|"
  Json args;
  Window window;
  Responder responder;
};

// A request of the page to one of the shell's own script-bridge groups.
struct BridgeRequest {
  std::string group;
  std::string op;
  Json args;
  Window window;
  Responder responder;
};

}  // namespace shell
