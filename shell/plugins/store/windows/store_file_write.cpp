// Writing a store file on Windows: a new temporary file beside the target, flushed to disk, then moved over
// the target with a write-through replace, so a crash leaves the old map or the new one.
#include <windows.h>

#include <random>

#include "store/store_file.h"
#include "shell/windows_text.h"

namespace shell::store {

namespace {

// Every missing folder from the top down; an existing folder is no error.
DWORD create_folders(const std::filesystem::path& dir) {
  DWORD attributes = GetFileAttributesW(dir.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return ERROR_SUCCESS;
  // The parent != dir test stops the recursion at a root, whose parent path is itself.
  if (auto parent = dir.parent_path(); !parent.empty() && parent != dir)
    if (DWORD error = create_folders(parent); error != ERROR_SUCCESS) return error;
  if (CreateDirectoryW(dir.c_str(), nullptr)) return ERROR_SUCCESS;
  DWORD error = GetLastError();
  // Another process may create the folder between the check and CreateDirectoryW.
  // ERROR_ALREADY_EXISTS counts as success only if what now exists is a folder and not a file.
  attributes = GetFileAttributesW(dir.c_str());
  if (error == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return ERROR_SUCCESS;
  return error;
}

std::wstring random_suffix() {
  // The array also holds the terminating null, so the highest index picked is size minus 2. That
  // leaves 62 letters and digits to choose from.
  static constexpr wchar_t kChars[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // Each thread has its own generator, seeded once, so concurrent writers need no lock.
  thread_local std::mt19937 rng(std::random_device{}());
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kChars) - 2);
  std::wstring s(6, L' ');
  for (wchar_t& c : s) c = kChars[pick(rng)];
  return s;
}

}  // namespace

std::expected<void, std::string> write_store_file(const std::filesystem::path& file, const Json& map) {
  const std::filesystem::path dir = file.parent_path();
  if (DWORD error = create_folders(dir); error != ERROR_SUCCESS) return std::unexpected(windows::os_error_text(error));
  const std::string text = map.dump(2, ' ', false, Json::error_handler_t::replace);

  std::filesystem::path temp;
  HANDLE handle = INVALID_HANDLE_VALUE;
  // CREATE_NEW fails on an existing name, so a name clash only draws a new suffix; any other error
  // ends the write. For "settings.json" the name looks like ".settings.json.tmp-Ab3xYz".
  while (handle == INVALID_HANDLE_VALUE) {
    temp = dir / (L"." + file.filename().native() + L".tmp-" + random_suffix());
    handle = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
      return std::unexpected(windows::os_error_text(GetLastError()));
  }
  // This closes the handle if it is still open and deletes the temporary file, so a failed write
  // leaves the target as it was.
  auto fail = [&](DWORD error) -> std::expected<void, std::string> {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    DeleteFileW(temp.c_str());
    return std::unexpected(windows::os_error_text(error));
  };
  std::size_t done = 0;
  while (done < text.size()) {
    DWORD put = 0;
    // WriteFile may write fewer bytes than asked, so the loop continues from done.
    if (!WriteFile(handle, text.data() + done, static_cast<DWORD>(text.size() - done), &put, nullptr))
      return fail(GetLastError());
    done += put;
  }
  // The data is flushed before the move, so after a crash the target cannot name a file whose
  // contents never reached the disk.
  if (!FlushFileBuffers(handle)) return fail(GetLastError());
  BOOL closed = CloseHandle(handle);
  // handle is reset before closed is checked, so fail does not close it a second time.
  handle = INVALID_HANDLE_VALUE;
  if (!closed) return fail(GetLastError());
  // With MOVEFILE_WRITE_THROUGH, MoveFileExW returns only once the move has been flushed to disk.
  if (!MoveFileExW(temp.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return fail(GetLastError());
  return {};
}

}  // namespace shell::store
