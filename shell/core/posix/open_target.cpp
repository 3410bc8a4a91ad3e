// The default handler on a freedesktop system: xdg-open, started with the target as its one argument
// (never through a shell).
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include "../open_target.h"

extern char** environ;

namespace shell::detail {

std::expected<void, std::string> open_with_default_handler(const std::string& target) {
  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(target.c_str()), nullptr};
  pid_t pid = 0;
  if (int err = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ); err != 0)
    return std::unexpected("failed to open " + target + ": " + std::strerror(err) + " (os error " +
                           std::to_string(err) + ")");
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return std::unexpected("failed to open " + target + ": the default handler reported a failure");
  return {};
}

}  // namespace shell::detail
