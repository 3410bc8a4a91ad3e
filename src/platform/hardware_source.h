// Where the hardware inventory comes from: the management-instrumentation calls (join COM, process
// security, connect, query, next row, read a property) and the NVIDIA library, as one narrow interface.
// Windows answers through COM/WMI; Linux answers the same queries from sysfs, /proc and CPUID.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/nvml.h"

namespace skarvelion_launcher::platform {

// An HRESULT: negative is a failure.
using ComResult = std::int32_t;
inline constexpr ComResult kComOk = 0;
inline constexpr ComResult kComAlreadyInitialized = 1;                         // S_FALSE
inline constexpr ComResult kRpcTooLate = static_cast<ComResult>(0x80010119u);  // RPC_E_TOO_LATE

// A property value with its type, as the instrumentation delivers it. Texts are UTF-16, as on Windows.
struct PropertyValue {
  enum class Kind { Text, Null, Number, Boolean, Array, Object };
  Kind kind = Kind::Null;
  std::u16string text;  // Kind::Text only
};

class Row {
 public:
  virtual ~Row() = default;
  // The property by name; an error when it cannot be read.
  virtual std::expected<PropertyValue, std::string> get(std::string_view property) = 0;
};

class RowEnumerator {
 public:
  virtual ~RowEnumerator() = default;
  // The next row, nullptr at the end, or an error.
  virtual std::expected<std::unique_ptr<Row>, std::string> next() = 0;
};

// A connection to a namespace; released with the object.
class Connection {
 public:
  virtual ~Connection() = default;
  // A WQL query, forward-only.
  virtual std::expected<std::unique_ptr<RowEnumerator>, std::string> query(std::string_view wql) = 0;
};

class HardwareSource {
 public:
  virtual ~HardwareSource() = default;
  // Joins the multithreaded apartment (CoInitializeEx); the thread stays in it.
  virtual ComResult join_com() = 0;
  // Sets the process's COM security (CoInitializeSecurity).
  virtual ComResult initialize_security() = 0;
  // Connects to a namespace of the local machine for the calling user.
  virtual std::expected<std::unique_ptr<Connection>, std::string> connect(std::string_view name_space) = 0;
  // Loads the NVIDIA library; nullptr when it cannot be loaded.
  virtual std::unique_ptr<NvmlLibrary> load_nvml() = 0;
};

// This machine's source.
std::unique_ptr<HardwareSource> system_hardware_source();

#if defined(__linux__)
// The Linux source over the sysfs, /proc and /etc found below root ("/" on a running system).
std::unique_ptr<HardwareSource> linux_hardware_source(const std::filesystem::path& root);
#endif

// UTF-16 to UTF-8; an error for an unpaired surrogate.
std::expected<std::string, std::string> utf8_from_utf16(std::u16string_view text);
// UTF-8 to UTF-16; nullopt when the text is not UTF-8.
std::optional<std::u16string> utf16_from_utf8(std::string_view text);
// Whether the bytes are UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_utf8(std::string_view text);

}  // namespace skarvelion_launcher::platform
