// Processes on POSIX: posix_spawn (which reports a failed exec as its own error), a pidfd for the
// non-blocking end test where the kernel has one, waitpid otherwise.
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

extern char** environ;

namespace skarvelion_launcher::platform {

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

std::string os_error_text(int code) {
  return std::system_category().message(code) + " (os error " + std::to_string(code) + ")";
}

struct Process::Impl {
  pid_t pid = -1;
  int pidfd = -1;  // -1 where the kernel has no pidfd
  bool reaped = false;

  ~Impl() {
    if (reaped) {
      if (pidfd >= 0) ::close(pidfd);
      return;
    }
    // Still running (or never tested): reap it in the background once it ends, so that a released child
    // never stays a zombie; the launcher itself neither stops it nor waits for it.
    try {
      std::thread([pid = pid, pidfd = pidfd] {
        if (pidfd >= 0) {
          siginfo_t info{};
          while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED) < 0 &&
                 errno == EINTR) {
          }
          ::close(pidfd);
        } else {
          while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
          }
        }
      }).detach();
    } catch (const std::system_error&) {
      // No thread to spare: the child stays unreaped until the launcher ends, which is harmless.
      if (pidfd >= 0) ::close(pidfd);
    }
  }
};

Process::Process(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Process::Process(Process&& other) noexcept = default;
Process& Process::operator=(Process&& other) noexcept = default;
Process::~Process() = default;

int Process::id() const { return impl_ ? impl_->pid : -1; }

std::expected<bool, std::string> Process::has_exited() {
  if (!impl_) return std::unexpected(std::string("the process handle has been moved away"));
  if (impl_->reaped) return true;
  if (impl_->pidfd >= 0) {
    siginfo_t info{};
    int rc;
    do {
      rc = ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(impl_->pidfd), &info, WEXITED | WNOHANG);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) return std::unexpected(os_error_text(errno));
    if (info.si_pid == 0) return false;
  } else {
    int status = 0;
    pid_t rc;
    do {
      rc = ::waitpid(impl_->pid, &status, WNOHANG);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) return std::unexpected(os_error_text(errno));
    if (rc == 0) return false;
  }
  impl_->reaped = true;
  if (impl_->pidfd >= 0) {
    ::close(impl_->pidfd);
    impl_->pidfd = -1;
  }
  return true;
}

namespace {

// posix_spawn's attributes and file actions, released at the end of the scope.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;

  SpawnSetup() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
    // The child starts with no signal blocked and SIGPIPE at its default, whatever this process set.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Only the standard handles reach the child; the launcher's own descriptors stay behind.
  void close_the_rest() { posix_spawn_file_actions_addclosefrom_np(&actions, 3); }

  std::expected<pid_t, std::string> spawn(const std::filesystem::path& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    if (rc != 0) return std::unexpected(os_error_text(rc));
    return pid;
  }
};

struct Fd {
  int fd = -1;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

}  // namespace

std::expected<Process, std::string> start(const std::filesystem::path& program, const std::vector<std::string>& args) {
  SpawnSetup setup;
  setup.close_the_rest();
  auto pid = setup.spawn(program, args);
  if (!pid) return std::unexpected(pid.error());
  auto impl = std::make_unique<Process::Impl>();
  impl->pid = *pid;
  // The child is ours and unreaped, so its pid cannot be reused before the pidfd is open.
  impl->pidfd = static_cast<int>(::syscall(SYS_pidfd_open, *pid, 0));
  return Process(std::move(impl));
}

std::string Finished::status_text() const {
  if (WIFEXITED(raw_status)) return "exit status: " + std::to_string(WEXITSTATUS(raw_status));
  if (WIFSIGNALED(raw_status)) {
    int sig = WTERMSIG(raw_status);
    std::string text = "signal: " + std::to_string(sig);
    if (const char* name = sigabbrev_np(sig)) text += std::string(" (SIG") + name + ")";
    if (WCOREDUMP(raw_status)) text += " (core dumped)";
    return text;
  }
  return "unknown wait status: " + std::to_string(raw_status);
}

bool Finished::success() const { return WIFEXITED(raw_status) && WEXITSTATUS(raw_status) == 0; }

std::expected<Finished, std::string> run_to_end(const std::filesystem::path& program,
                                                const std::vector<std::string>& args) {
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) < 0) return std::unexpected(os_error_text(errno));
  Fd out_read{out_pipe[0]}, out_write{out_pipe[1]};
  if (::pipe2(err_pipe, O_CLOEXEC) < 0) return std::unexpected(os_error_text(errno));
  Fd err_read{err_pipe[0]}, err_write{err_pipe[1]};

  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, out_write.fd, 1);
  posix_spawn_file_actions_adddup2(&setup.actions, err_write.fd, 2);
  setup.close_the_rest();
  auto pid = setup.spawn(program, args);
  if (!pid) return std::unexpected(pid.error());
  out_write.reset();
  err_write.reset();

  Finished finished;
  int read_error = 0;
  pollfd fds[2] = {{out_read.fd, POLLIN, 0}, {err_read.fd, POLLIN, 0}};
  std::string* sinks[2] = {&finished.out, &finished.err};
  int open_count = 2;
  char buffer[8192];
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      read_error = errno;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        if (n < 0) read_error = errno;
        fds[i].fd = -1;  // ignored by poll from now on
        --open_count;
      }
    }
  }
  out_read.reset();
  err_read.reset();  // a child still writing gets EPIPE instead of blocking us

  int status = 0;
  while (::waitpid(*pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(os_error_text(errno));
  }
  if (read_error) return std::unexpected(os_error_text(read_error));
  finished.raw_status = status;
  return finished;
}

}  // namespace skarvelion_launcher::platform
