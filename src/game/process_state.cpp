// The game process lock and its poisoned mark.
#include <exception>

#include "game.h"

namespace skarvelion_launcher::game {

GameProcessState::Guard::Guard(GameProcessState& state)
    : state_(state), lock_(state.mutex_), exceptions_at_entry_(std::uncaught_exceptions()) {
  if (state_.poisoned_) throw shell::Fault("the game process lock is poisoned");
}

GameProcessState::Guard::~Guard() {
  // Leaving by an exception means the step broke off halfway: nobody may trust the slot any more.
  if (std::uncaught_exceptions() > exceptions_at_entry_) state_.poisoned_ = true;
}

GameProcessState::Guard GameProcessState::lock() { return Guard(*this); }

}  // namespace skarvelion_launcher::game
