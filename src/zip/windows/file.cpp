// Windows side of the archive file: CreateFileW, GetFileSizeEx and ReadFile
// with an explicit offset.
#include "zip/file.h"

#include <windows.h>

#include <algorithm>

namespace skarvelion_launcher::zip::detail {
namespace {
// FormatMessageW allocates the wide text, and its length drives a two-pass UTF-8 conversion, once
// to measure and once to fill; trailing CR and LF are stripped. If no text is found, only the "
// (os error N)" suffix remains.
std::string os_error_text(DWORD code) {
  wchar_t* text = nullptr;
  DWORD len =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message;
  if (len > 0) {
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(len), nullptr, 0, nullptr, nullptr);
    message.resize(static_cast<size_t>(bytes));
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(len), message.data(), bytes, nullptr, nullptr);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  }
  LocalFree(text);
  return message + " (os error " + std::to_string(code) + ")";
}
}  // namespace

std::expected<std::shared_ptr<File>, std::string> File::open(const std::filesystem::path& path) {
  // FILE_SHARE_READ lets other readers open the archive at the same time, but not writers.
  HANDLE h =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(os_error_text(GetLastError()));
  // As on POSIX, the File owns the handle before GetFileSizeEx, so a failure closes it through the
  // destructor.
  std::shared_ptr<File> file(new File());
  file->handle_ = reinterpret_cast<intptr_t>(h);
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(h, &size)) return std::unexpected(os_error_text(GetLastError()));
  file->size_ = static_cast<uint64_t>(size.QuadPart);
  return file;
}

File::~File() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::expected<size_t, std::string> File::read_at(uint64_t offset, std::span<std::byte> buf) const {
  size_t done = 0;
  while (done < buf.size()) {
    OVERLAPPED at{};
    // The OVERLAPPED offset positions each read; for example pos 0x100000010 splits into Offset
    // 0x10 and OffsetHigh 1.
    uint64_t pos = offset + done;
    at.Offset = static_cast<DWORD>(pos);
    at.OffsetHigh = static_cast<DWORD>(pos >> 32);
    // One ReadFile takes a DWORD length, so each pass asks for at most 1 GiB and the loop covers
    // the rest.
    DWORD want = static_cast<DWORD>(std::min<size_t>(buf.size() - done, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(handle_), buf.data() + done, want, &got, &at)) {
      DWORD code = GetLastError();
      // Reading at or past the end can report ERROR_HANDLE_EOF; like a zero count, it ends the
      // loop with the bytes read so far.
      if (code == ERROR_HANDLE_EOF) break;
      return std::unexpected(os_error_text(code));
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

}  // namespace skarvelion_launcher::zip::detail
