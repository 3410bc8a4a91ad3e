// Placeholder "eula-accepted" listener until the hardware report lands.
#include "main.h"

namespace skarvelion_launcher {

void on_eula_accepted(const shell::AppHandle&, const std::shared_ptr<shell::Window>&, const shell::Event&) {}

}  // namespace skarvelion_launcher
