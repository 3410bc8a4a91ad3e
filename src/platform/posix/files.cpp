// Files and folders on POSIX systems: open(2), read(2), write(2) and std::filesystem, whose error codes are
// the system's error numbers here.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/files.h"
#include "platform/process.h"

namespace skarvelion_launcher::platform {

namespace fs = std::filesystem;

namespace {
// The header states that std::filesystem error codes are errno values here, so these texts match
// the ones from the direct system calls.
std::string fs_error(const std::error_code& ec) { return os_error_text(ec.value()); }
}  // namespace

// On POSIX, paths are byte strings, so text passes through in both directions without any
// conversion.
fs::path path_from_utf8(std::string_view text) { return fs::path(std::string(text)); }
std::string path_to_utf8(const fs::path& path) { return path.string(); }

// Impl owns the descriptor, and -1 means it is closed; the destructor closes it and drops any
// failure, which only close() reports.
struct File::Impl {
  int fd = -1;
  ~Impl() {
    if (fd >= 0) ::close(fd);
  }
};

File::File(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// A defaulted move takes the unique_ptr, leaving the source with a null impl_; its read, write_all
// and close would then dereference null.
File::File(File&& other) noexcept = default;
File& File::operator=(File&& other) noexcept = default;
File::~File() = default;

namespace {
std::expected<File, std::string> open_with(const fs::path& path, int flags) {
  // O_CLOEXEC keeps the descriptor out of any program started later. The 0666 mode is used only
  // with O_CREAT and is reduced by the umask.
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(os_error_text(errno));
  auto impl = std::make_unique<File::Impl>();
  impl->fd = fd;
  return File(std::move(impl));
}
}  // namespace

std::expected<File, std::string> File::open_read(const fs::path& path) { return open_with(path, O_RDONLY); }

std::expected<File, std::string> File::create_truncate(const fs::path& path) {
  return open_with(path, O_WRONLY | O_CREAT | O_TRUNC);
}

std::expected<std::optional<File>, std::string> File::create_new(const fs::path& path) {
  // O_EXCL makes the name check and the creation one step, and EEXIST becomes an empty optional
  // instead of an error.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return std::optional<File>();
    return std::unexpected(os_error_text(errno));
  }
  auto impl = std::make_unique<Impl>();
  impl->fd = fd;
  return std::optional<File>(File(std::move(impl)));
}

std::expected<std::size_t, std::string> File::read(std::span<std::byte> data) {
  for (;;) {
    // A read interrupted by a signal (EINTR) is retried, and a short count is returned as is.
    ssize_t n = ::read(impl_->fd, data.data(), data.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(os_error_text(errno));
  }
}

std::expected<void, std::string> File::write_all(std::span<const std::byte> data) {
  while (!data.empty()) {
    ssize_t n = ::write(impl_->fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error_text(errno));
    }
    // Without this check, a write that keeps taking zero bytes would loop forever.
    if (n == 0) return std::unexpected("failed to write whole buffer");
    data = data.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<void, std::string> File::close() {
  int fd = impl_->fd;
  // The descriptor is marked closed before close(2), so the destructor never closes it again, even
  // when close fails.
  impl_->fd = -1;
  if (fd >= 0 && ::close(fd) != 0) return std::unexpected(os_error_text(errno));
  return {};
}

std::expected<void, std::string> create_directories(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return std::unexpected(fs_error(ec));
  return {};
}

std::expected<bool, std::string> create_directory(const fs::path& path) {
  // EEXIST also comes back when a file holds the name, so false does not prove that a folder
  // exists.
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  if (errno == EEXIST) return false;
  return std::unexpected(os_error_text(errno));
}

bool metadata_readable(const fs::path& path) {
  std::error_code ec;
  (void)fs::status(path, ec);
  return !ec;
}

std::expected<void, std::string> copy_file(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) return std::unexpected(fs_error(ec));
  return {};
}

std::expected<void, std::string> rename_replace(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  // On POSIX this is rename(2), which replaces an existing target file in one step.
  fs::rename(from, to, ec);
  if (ec) return std::unexpected(fs_error(ec));
  return {};
}

// unlink's result is dropped, as the header promises.
void remove_file(const fs::path& path) noexcept { ::unlink(path.c_str()); }

void remove_tree(const fs::path& path) noexcept {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

}  // namespace skarvelion_launcher::platform
