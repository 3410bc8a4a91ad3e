// Builder::run with this platform's backend.
#include "shell/backend.h"
#include "shell/builder.h"

namespace shell {

std::expected<void, std::string> Builder::run(Config config) && {
  return std::move(*this).run_with(std::move(config), make_platform_backend(), true);
}

}  // namespace shell
