// POSIX side of the archive file: open, fstat and pread.
#include "zip/file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace skarvelion_launcher::zip::detail {
namespace {
std::string os_error_text(int code) {
  return std::system_category().message(code) + " (os error " + std::to_string(code) + ")";
}
}  // namespace

std::expected<std::shared_ptr<File>, std::string> File::open(const std::filesystem::path& path) {
  // O_CLOEXEC keeps the descriptor out of child processes started later.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(os_error_text(errno));
  // The File owns the descriptor before fstat, so the early returns below close it through the
  // destructor.
  std::shared_ptr<File> file(new File());
  file->handle_ = fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(os_error_text(errno));
  // open succeeds on a directory with O_RDONLY, so a directory is refused here with the EISDIR
  // text.
  if (S_ISDIR(st.st_mode)) return std::unexpected(os_error_text(EISDIR));
  file->size_ = static_cast<uint64_t>(st.st_size);
  return file;
}

File::~File() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

std::expected<size_t, std::string> File::read_at(uint64_t offset, std::span<std::byte> buf) const {
  size_t done = 0;
  // pread may return fewer bytes than asked; the loop keeps reading at offset plus done, retries
  // on EINTR, and stops early only when pread returns 0 at the end of the file.
  while (done < buf.size()) {
    ssize_t n =
        ::pread(static_cast<int>(handle_), buf.data() + done, buf.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error_text(errno));
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

}  // namespace skarvelion_launcher::zip::detail
