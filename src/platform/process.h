// Starting programs: a started process that can be tested without waiting, and a run to the end that
// collects both outputs. One interface; POSIX and Windows implementations sit side by side.
#pragma once
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace skarvelion_launcher::platform {

// The system's message for an error number followed by " (os error N)".
std::string os_error_text(int code);

// A started child process. Move-only; releasing it neither stops the process nor waits for it (a child that
// is still running when released is reaped in the background once it ends, so it never lingers as a zombie).
class Process {
public:
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  // Whether the process has ended; never blocks. Once it reported true it keeps doing so.
  std::expected<bool, std::string> has_exited();
  // The process id, for diagnostics and tests.
  int id() const;

  struct Impl;  // the platform's handle
  explicit Process(std::unique_ptr<Impl> impl);

private:
  std::unique_ptr<Impl> impl_;
};

// Starts the program with exactly these arguments: standard handles inherited (and no other handle), working
// folder and environment unchanged. A program that cannot be started (missing, not executable) is an error here.
std::expected<Process, std::string> start(const std::filesystem::path& program, const std::vector<std::string>& args);

// A program that ran to its end.
struct Finished {
  int raw_status = 0;  // as waitpid gives it
  std::string out, err;
  // "exit status: N" or "signal: N".
  std::string status_text() const;
  bool success() const;
};

// Runs the program to its end with standard input from the null device, collecting standard output and
// standard error (both drained together, so large outputs never stall the child).
std::expected<Finished, std::string> run_to_end(const std::filesystem::path& program,
                                                const std::vector<std::string>& args);

}  // namespace skarvelion_launcher::platform
