// The updater's POSIX steps: the package is downloaded next to the program, then renamed over it, so the
// old program stays whole until the new one is complete and verified; then the new one is started.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "update_install.h"

extern char** environ;

namespace shell::detail {
namespace {

std::string os_error(const std::string& what) {
  int err = errno;
  return what + ": " + std::strerror(err) + " (os error " + std::to_string(err) + ")";
}

std::filesystem::path running_program() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe;
}

std::filesystem::path program_to_replace(const Config& config) {
  return config.updater.install_path.value_or(running_program());
}

}  // namespace

std::expected<UpdateFile, std::string> create_update_file(const Config& config) {
  auto target = program_to_replace(config);
  if (target.empty()) return std::unexpected("cannot find the running program");
  // Appended, not "literal" + temporary: GCC 12 at -O3 warns falsely (-Wrestrict) on that form.
  std::string temp =
      (target.parent_path() / std::string(".").append(target.filename().string()).append(".update-XXXXXX")).string();
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(os_error("cannot create the download file"));
  std::FILE* file = ::fdopen(fd, "wb");
  if (!file) {
    auto error = os_error("cannot create the download file");
    ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(error);
  }
  return UpdateFile{temp, file};
}

std::expected<void, std::string> install_update(const Config& config, const std::filesystem::path& package) {
  auto target = program_to_replace(config);
  // On disk before it takes the program's name.
  if (int fd = ::open(package.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  if (::chmod(package.c_str(), 0755) != 0) return std::unexpected(os_error("cannot make the update executable"));
  if (::rename(package.c_str(), target.c_str()) != 0) return std::unexpected(os_error("cannot replace " + target.string()));
  if (int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  std::string program = target.string();
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  if (int err = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ); err != 0)
    std::fprintf(stderr, "update installed, but starting it failed: %s\n", std::strerror(err));
  return {};
}

}  // namespace shell::detail
