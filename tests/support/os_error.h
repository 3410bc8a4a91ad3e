// Matching the system's error texts, "MESSAGE (os error N)": the form and the number bind, the message is
// the system's own wording, so it is compared exactly on Linux and only by form where the system (or Wine
// standing in for it) words it differently.
#pragma once
#include <gmock/gmock.h>

#include <string>

namespace skarvelion_launcher::testing {

// One failure as each platform reports it.
struct OsError {
  int posix;
  const char* posix_message;
  int windows;
};
inline constexpr OsError kFileNotFound{2, "No such file or directory", 2};   // ERROR_FILE_NOT_FOUND
inline constexpr OsError kPathNotFound{2, "No such file or directory", 3};   // ERROR_PATH_NOT_FOUND

// PREFIX + the system's text of the failure + SUFFIX.
inline ::testing::Matcher<const std::string&> IsOsError(OsError error, std::string prefix = "",
                                                        std::string suffix = "") {
#ifdef _WIN32
  std::string tail = " (os error " + std::to_string(error.windows) + ")" + suffix;
  return ::testing::Truly([prefix, tail](const std::string& text) {
    return text.size() > prefix.size() + tail.size() && text.starts_with(prefix) && text.ends_with(tail);
  });
#else
  return ::testing::Eq(prefix + error.posix_message + " (os error " + std::to_string(error.posix) + ")" + suffix);
#endif
}

}  // namespace skarvelion_launcher::testing
