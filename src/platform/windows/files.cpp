// Files and folders on Windows: CreateFileW, ReadFile, WriteFile, CreateDirectoryW, CopyFileW and
// MoveFileExW on wide paths, with GetLastError's codes in the error texts.
#include <windows.h>

#include <algorithm>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/windows/text.h"

namespace skarvelion_launcher::platform {

namespace fs = std::filesystem;

namespace {
// GetLastError belongs to the calling thread and the next system call may overwrite it, so this
// must run straight after the call that failed.
std::string last_error() { return os_error_text(static_cast<int>(GetLastError())); }

// A path that cannot be queried counts as not a directory, the same as an existing file would.
bool names_directory(const fs::path& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}
}  // namespace

fs::path path_from_utf8(std::string_view text) { return fs::path(windows::to_wide(text)); }
// WideCharToMultiByte puts U+FFFD in place of an unpaired surrogate.
std::string path_to_utf8(const fs::path& path) { return windows::to_utf8(path.native()); }

struct File::Impl {
  HANDLE handle = INVALID_HANDLE_VALUE;
  ~Impl() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

File::File(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
File::File(File&& other) noexcept = default;
File& File::operator=(File&& other) noexcept = default;
File::~File() = default;

namespace {
// Every handle is synchronous and unshared with children; the callers pick access, sharing and
// whether the file must exist, be created or be replaced.
HANDLE open_handle(const fs::path& path, DWORD access, DWORD share, DWORD disposition) {
  return CreateFileW(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}
File wrap(HANDLE handle) {
  auto impl = std::make_unique<File::Impl>();
  impl->handle = handle;
  return File(std::move(impl));
}
}  // namespace

std::expected<File, std::string> File::open_read(const fs::path& path) {
  HANDLE h = open_handle(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  return wrap(h);
}

std::expected<File, std::string> File::create_truncate(const fs::path& path) {
  HANDLE h = open_handle(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_ALWAYS);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  return wrap(h);
}

std::expected<std::optional<File>, std::string> File::create_new(const fs::path& path) {
  HANDLE h = open_handle(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         CREATE_NEW);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // The error is taken before anything else runs; an existing file is the expected answer to a
    // name clash and comes back as an empty optional, not as an error.
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return std::optional<File>();
    return std::unexpected(os_error_text(static_cast<int>(error)));
  }
  return std::optional<File>(wrap(h));
}

std::expected<std::size_t, std::string> File::read(std::span<std::byte> data) {
  DWORD got = 0;
  // ReadFile takes a DWORD count, so one call reads at most 1 GiB; a larger buffer simply gets a
  // partial count, as any short read would.
  const auto n = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
  if (!ReadFile(impl_->handle, data.data(), n, &got, nullptr)) return std::unexpected(last_error());
  return got;
}

std::expected<void, std::string> File::write_all(std::span<const std::byte> data) {
  while (!data.empty()) {
    DWORD put = 0;
    const auto n = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
    if (!WriteFile(impl_->handle, data.data(), n, &put, nullptr)) return std::unexpected(last_error());
    // A successful write of zero bytes would make no progress, and without this check the loop
    // would never end.
    if (put == 0) return std::unexpected("failed to write whole buffer");
    data = data.subspan(put);
  }
  return {};
}

std::expected<void, std::string> File::close() {
  // The handle is cleared before CloseHandle, so a failed close is not retried when Impl is
  // destroyed.
  HANDLE h = impl_->handle;
  impl_->handle = INVALID_HANDLE_VALUE;
  if (h != INVALID_HANDLE_VALUE && !CloseHandle(h)) return std::unexpected(last_error());
  return {};
}

std::expected<void, std::string> create_directories(const fs::path& path) {
  // Parents are made first by recursion; the parent != path test stops at a root such as "C:\",
  // whose parent is itself.
  if (path.empty() || names_directory(path)) return {};
  const fs::path parent = path.parent_path();
  if (!parent.empty() && parent != path)
    if (auto made = platform::create_directories(parent); !made) return made;
  if (CreateDirectoryW(path.c_str(), nullptr)) return {};
  DWORD error = GetLastError();
  // Someone else may create the folder between the test above and this call; that counts as
  // success only if what now exists is a folder, not a file.
  if (error == ERROR_ALREADY_EXISTS && names_directory(path)) return {};
  return std::unexpected(os_error_text(static_cast<int>(error)));
}

std::expected<bool, std::string> create_directory(const fs::path& path) {
  if (CreateDirectoryW(path.c_str(), nullptr)) return true;
  DWORD error = GetLastError();
  // False means the name already exists, whether as a folder or as a file; the caller tells them
  // apart.
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return false;
  return std::unexpected(os_error_text(static_cast<int>(error)));
}

bool metadata_readable(const fs::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  return GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) != 0;
}

std::expected<void, std::string> copy_file(const fs::path& from, const fs::path& to) {
  // FALSE for bFailIfExists, so an existing target is overwritten.
  if (!CopyFileW(from.c_str(), to.c_str(), FALSE)) return std::unexpected(last_error());
  return {};
}

std::expected<void, std::string> rename_replace(const fs::path& from, const fs::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return std::unexpected(last_error());
  return {};
}

void remove_file(const fs::path& path) noexcept { DeleteFileW(path.c_str()); }

void remove_tree(const fs::path& path) noexcept {
  // A file that another handle holds for a moment (a virus scanner's, the system's own) cannot be deleted,
  // or is only marked for deletion, and keeps its folder from going: a few more tries within a second.
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::error_code ec;
    fs::remove_all(path, ec);
    // An error from exists also ends the loop, so twenty tries of 50 ms each bound the wait at
    // about a second.
    if (!ec || !fs::exists(path, ec)) return;
    Sleep(50);
  }
}

}  // namespace skarvelion_launcher::platform
