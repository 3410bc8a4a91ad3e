// The inventory's collection, written once against the narrow hardware source: COM, the five queries read
// row by row, then the NVIDIA devices. The first failure discards everything gathered.
#include <array>
#include <cstdio>
#include <cstring>

#include "hardware_info.h"

namespace skarvelion_launcher::hardware_info {

namespace {

using platform::ComResult;
using platform::NvmlLibrary;
using platform::NvmlReturn;
using platform::PropertyValue;

template <class T>
using Result = std::expected<T, std::string>;

// Prints the code as eight hex digits, so a negative code shows its bit pattern: -1 gives
// "CoInitializeEx failed: HRESULT 0xFFFFFFFF".
std::string com_failure(const char* call, ComResult code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(code));
  return std::string(call) + " failed: HRESULT 0x" + hex;
}

// The wording of the type-mismatch error; "unknown" covers a value outside the listed kinds.
const char* kind_name(PropertyValue::Kind kind) {
  switch (kind) {
    case PropertyValue::Kind::Text:
      return "a string";
    case PropertyValue::Kind::Null:
      return "NULL";
    case PropertyValue::Kind::Number:
      return "a number";
    case PropertyValue::Kind::Boolean:
      return "a boolean";
    case PropertyValue::Kind::Array:
      return "an array";
    case PropertyValue::Kind::Object:
      return "an object";
  }
  return "unknown";
}

using Fields = std::vector<std::string>;

// Runs one query and reads every row field by field, in the given order.
Result<std::vector<Fields>> read_rows(platform::Connection& connection, std::string_view wql,
                                      std::string_view class_name, std::initializer_list<const char*> fields) {
  auto rows = connection.query(wql);
  if (!rows) return std::unexpected(rows.error());
  std::vector<Fields> out;
  // Reads until next() yields an empty row. Each row holds exactly one value per requested field,
  // in request order, so callers can index by position.
  for (;;) {
    auto row = (*rows)->next();
    if (!row) return std::unexpected(row.error());
    if (!*row) return out;
    Fields values;
    for (const char* field : fields) {
      auto value = (**row).get(field);
      if (!value) return std::unexpected(value.error());
      // Only text is accepted. A NULL or numeric property fails the whole collection, e.g.
      // "Win32_BIOS.Version is NULL, not a string".
      if (value->kind != PropertyValue::Kind::Text)
        return std::unexpected(std::string(class_name) + "." + field + " is " + kind_name(value->kind) +
                               ", not a string");
      // Property text arrives as UTF-16 and is converted here. A conversion failure is prefixed
      // with the class and field name.
      auto text = platform::utf8_from_utf16(value->text);
      if (!text) return std::unexpected(std::string(class_name) + "." + field + ": " + text.error());
      values.push_back(std::move(*text));
    }
    out.push_back(std::move(values));
  }
}

// No code means the library lacks the named entry point, not that the call ran and failed.
std::string nvml_failure(const char* call, std::optional<NvmlReturn> code) {
  if (!code) return std::string("the NVIDIA library has no ") + call;
  return std::string(call) + " failed with NVML error " + std::to_string(*code);
}

// The GPUs of an initialised library, by index.
Result<std::vector<std::string>> read_gpus(NvmlLibrary& nvml) {
  unsigned count = 0;
  auto r = nvml.device_count(count);
  if (r != platform::kNvmlSuccess) return std::unexpected(nvml_failure("nvmlDeviceGetCount_v2", r));
  std::vector<std::string> gpus;
  for (unsigned index = 0; index < count; ++index) {
    platform::NvmlDevice device = nullptr;
    r = nvml.device_handle(index, device);
    if (r != platform::kNvmlSuccess) return std::unexpected(nvml_failure("nvmlDeviceGetHandleByIndex_v2", r));
    // The buffer is zero-filled, so strnlen stops at the first NUL, or at 96 if the library wrote
    // none.
    std::array<char, 96> buffer{};
    r = nvml.device_uuid(device, buffer.data(), buffer.size());
    if (r != platform::kNvmlSuccess) return std::unexpected(nvml_failure("nvmlDeviceGetUUID", r));
    std::string uuid(buffer.data(), strnlen(buffer.data(), buffer.size()));
    if (!platform::is_utf8(uuid)) return std::unexpected("the UUID of GPU " + std::to_string(index) + " is not UTF-8");
    gpus.push_back(std::move(uuid));
  }
  return gpus;
}

// NVML's absence is the normal case on most machines: a line, no GPUs, no error.
Result<std::vector<std::string>> collect_gpus(platform::HardwareSource& source) {
  // If loading or init fails, the GPU list is empty and no error is returned. After a successful
  // init, shutdown runs whatever read_gpus returned, and its own result is ignored.
  auto nvml = source.load_nvml();
  if (nvml) {
    auto init = nvml->init();
    if (init == platform::kNvmlSuccess) {
      auto gpus = read_gpus(*nvml);
      (void)nvml->shutdown();
      nvml.reset();
      return gpus;
    }
    nvml.reset();
  }
  // Reached only when no GPU was read: the library is missing or would not initialise.
  std::fputs("Only NVIDIA GPUS are supported\n", stdout);
  std::fflush(stdout);
  return std::vector<std::string>{};
}

}  // namespace

std::expected<HardwareInfo, std::string> get_hardware_info(platform::HardwareSource& source) {
  // A negative result from either COM call is a failure, except that kRpcTooLate from
  // initialize_security lets collection go on.
  if (ComResult r = source.join_com(); r < 0) return std::unexpected(com_failure("CoInitializeEx", r));
  if (ComResult r = source.initialize_security(); r < 0 && r != platform::kRpcTooLate)
    return std::unexpected(com_failure("CoInitializeSecurity", r));

  auto connection = source.connect("ROOT\\CIMV2");
  if (!connection) return std::unexpected(connection.error());
  auto& wmi = **connection;

  HardwareInfo info;
  // Queries run in the header's order. Each failure returns at once, before any later query and
  // before the GPU lookup, so nothing partial is kept.
  auto baseboard = read_rows(wmi, kBaseBoardQuery, "Win32_BaseBoard", {"SerialNumber"});
  if (!baseboard) return std::unexpected(baseboard.error());
  auto bios = read_rows(wmi, kBiosQuery, "Win32_BIOS", {"SerialNumber", "Name", "Version"});
  if (!bios) return std::unexpected(bios.error());
  auto processor = read_rows(wmi, kProcessorQuery, "Win32_Processor", {"Name", "ProcessorId"});
  if (!processor) return std::unexpected(processor.error());
  auto disks = read_rows(wmi, kDiskDriveQuery, "Win32_DiskDrive", {"Model", "SerialNumber"});
  if (!disks) return std::unexpected(disks.error());
  auto os = read_rows(wmi, kOperatingSystemQuery, "Win32_OperatingSystem", {"SerialNumber"});
  if (!os) return std::unexpected(os.error());

  // Runs only after all five queries succeed, so the NVIDIA message is printed only then.
  auto gpus = collect_gpus(source);
  if (!gpus) return std::unexpected(gpus.error());

  // Only the first row is kept for the single-record classes, and an empty result leaves the
  // member unset. Every disk row is kept. The [0][n] indices hold because read_rows gives each row
  // one value per named field.
  if (!baseboard->empty()) info.baseboard = Win32_BaseBoard{(*baseboard)[0][0]};
  if (!bios->empty()) info.bios = Win32_BIOS{(*bios)[0][0], (*bios)[0][1], (*bios)[0][2]};
  if (!processor->empty()) info.processor = Win32_Processor{(*processor)[0][0], (*processor)[0][1]};
  for (auto& disk : *disks) info.disk_drive.push_back(Win32_DiskDrive{std::move(disk[0]), std::move(disk[1])});
  if (!os->empty()) info.os = Win32_OperatingSystem{(*os)[0][0]};
  info.gpu = std::move(*gpus);
  return info;
}

// The system source lives only for this call; the records returned are plain strings that do not
// depend on it.
std::expected<HardwareInfo, std::string> get_hardware_info() {
  auto source = platform::system_hardware_source();
  return get_hardware_info(*source);
}

}  // namespace skarvelion_launcher::hardware_info
