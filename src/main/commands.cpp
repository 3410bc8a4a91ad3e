// Placeholder command handler until the command bridge lands.
#include "main.h"

namespace skarvelion_launcher {

void dispatch_command(shell::CommandMessage message) {
  message.responder.reject("command " + message.name + " not found");
}

}  // namespace skarvelion_launcher
