// The builder: plugins, managed state, the setup hook and the command handler, then run.
#pragma once
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/command.h"
#include "shell/config.h"
#include "shell/plugin.h"
#include "shell/state.h"

namespace shell {

class Backend;

using SetupHook = std::function<std::expected<void, std::string>(AppHandle&)>;
using CommandHandler = std::function<void(CommandMessage)>;

class Builder {
public:
  Builder();
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;
  ~Builder();

  Builder& plugin(std::unique_ptr<Plugin> plugin);

  // Registers the value of type T; a second registration of T is a fault.
  template <class T, class... Args>
  Builder& manage(Args&&... args) {
    states().manage<T>(std::make_shared<T>(std::forward<Args>(args)...));
    return *this;
  }

  Builder& setup(SetupHook hook);
  Builder& invoke_handler(CommandHandler handler);

  // Runs with this platform's backend. When the last window has closed, the plugins' exit hooks run and the
  // process ends with exit code 0, so this returns only with a start-up failure.
  std::expected<void, std::string> run(Config config) &&;

  // Runs with the given backend; returns after the exit hooks when end_process is false (tests).
  std::expected<void, std::string> run_with(Config config, std::unique_ptr<Backend> backend,
                                            bool end_process = true) &&;

private:
  StateManager& states();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace shell
