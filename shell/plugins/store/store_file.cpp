// Reading and atomically writing a store file.
#include "store/store_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace shell::store {
namespace {

std::string os_error(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

}  // namespace

std::filesystem::path unreadable_copy(const std::filesystem::path& file) {
  return file.parent_path() / (file.filename().string() + ".unreadable");
}

Json read_store_file(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec) && !ec) return Json::object();
  std::ifstream in(file, std::ios::binary);
  Json map = in ? Json::parse(in, nullptr, false) : Json();
  if (map.is_object()) return map;
  // The next save would overwrite what could not be read: move it aside first, replacing an earlier copy.
  in.close();
  const auto kept = unreadable_copy(file);
  std::filesystem::remove_all(kept, ec);
  std::filesystem::rename(file, kept, ec);
  if (ec)
    std::fprintf(stderr, "could not read store %s, and could not keep it as %s: %s (os error %d)\n",
                 file.string().c_str(), kept.string().c_str(), ec.message().c_str(), ec.value());
  else
    std::fprintf(stderr, "could not read store %s; kept it as %s\n", file.string().c_str(), kept.string().c_str());
  return Json::object();
}

std::expected<void, std::string> write_store_file(const std::filesystem::path& file, const Json& map) {
  std::error_code ec;
  std::filesystem::path dir = file.parent_path();
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
  std::string text = map.dump(2, ' ', false, Json::error_handler_t::replace);
  // Appended, not "literal" + temporary: GCC 12 at -O3 warns falsely (-Wrestrict) on that form.
  std::string temp = (dir / std::string(".").append(file.filename().string()).append(".tmp-XXXXXX")).string();
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(os_error(errno));
  auto fail = [&](int err) -> std::expected<void, std::string> {
    ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(os_error(err));
  };
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  // mkstemp makes the file private; a settings file is the user's ordinary file.
  if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return std::unexpected(os_error(err));
  }
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return std::unexpected(os_error(err));
  }
  if (int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); d >= 0) {
    ::fsync(d);
    ::close(d);
  }
  return {};
}

}  // namespace shell::store
