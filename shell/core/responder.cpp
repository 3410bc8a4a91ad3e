// Answer-once responders.
#include <atomic>

#include "shell/command.h"

namespace shell {

// Shared by every copy of a Responder, so all copies see the same answered flag.
struct Responder::State {
  explicit State(Send s) : send(std::move(s)) {}
  Send send;
  std::atomic<bool> answered{false};
};

Responder::Responder(Send send) : state_(std::make_shared<State>(std::move(send))) {}

bool Responder::resolve(const Json& value) const {
  // exchange sets the flag and returns its old value atomically, so across threads only the first
  // resolve or reject sends; later calls return false.
  if (state_->answered.exchange(true)) return false;
  state_->send(true, value);
  return true;
}

bool Responder::reject(const Json& value) const {
  if (state_->answered.exchange(true)) return false;
  state_->send(false, value);
  return true;
}

bool Responder::answered() const { return state_->answered.load(); }

}  // namespace shell
