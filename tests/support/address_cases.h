// Addresses as the page or the service may hand them over, with the form they are read as, for the tests
// of every path that reads an address: the HTTP scope check and the patch download. "{port}" stands for a
// local test server's port.
#pragma once
#include <string>

namespace skarvelion_launcher::testing {

struct AddressCase {
  const char* text;
  const char* read_as;  // nullptr: cannot be parsed
};

inline constexpr AddressCase kAddressCases[] = {
    {"http://127.0.0.1:{port}/files/a.zip", "http://127.0.0.1:{port}/files/a.zip"},
    // Extra slashes after the scheme are skipped, backslashes count as slashes, and so does none at all.
    {"http:///127.0.0.1:{port}/files/a.zip", "http://127.0.0.1:{port}/files/a.zip"},
    {"HTTP:////127.0.0.1:{port}/files/a.zip", "http://127.0.0.1:{port}/files/a.zip"},
    {"http:\\\\127.0.0.1:{port}\\files\\a.zip?q=\\", "http://127.0.0.1:{port}/files/a.zip?q=\\"},
    {"http:127.0.0.1:{port}/files/a.zip", "http://127.0.0.1:{port}/files/a.zip"},
    // No host.
    {"https://", nullptr},
    {"http://", nullptr},
    {"https:///", nullptr},
    {"https:", nullptr},
    {"http://:{port}/files/a.zip", nullptr},
    {"http://user@/files/a.zip", nullptr},
    {"http://?q=1", nullptr},
    {"not an address", nullptr},
    // Readable, but not for the web; "file" may have an empty host.
    {"file:///etc/hosts", "file:///etc/hosts"},
    {"ftp:///127.0.0.1:{port}/a.zip", "ftp://127.0.0.1:{port}/a.zip"},
};

inline std::string with_port(std::string text, int port) {
  for (auto at = text.find("{port}"); at != std::string::npos; at = text.find("{port}"))
    text.replace(at, 6, std::to_string(port));
  return text;
}

// The two web schemes, which the scope and the download take.
inline bool web_address(const char* read_as) {
  std::string text = read_as ? read_as : "";
  return text.starts_with("http://") || text.starts_with("https://");
}

}  // namespace skarvelion_launcher::testing
