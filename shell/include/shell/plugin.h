// Plugins: self-contained page commands ("plugin:<name>|<op>") with their own state and exit hook.
#pragma once
#include <expected>
#include <string>

#include "shell/app.h"
#include "shell/command.h"

namespace shell {

class Plugin {
public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  // Before the window opens.
  virtual std::expected<void, std::string> init(const AppHandle&) { return {}; }
  // On the runtime, one at a time per plugin and in the order the pages sent them.
  virtual void on_command(CommandMessage message) = 0;
  // On the main thread, after the last window closed and before the process ends.
  virtual void on_exit(const AppHandle&) {}
};

}  // namespace shell
