// The hardware source on Linux: answers the inventory's five queries from the DMI data in sysfs,
// /proc/cpuinfo with CPUID, the block devices in sysfs and /etc/machine-id. There is no COM here, so
// joining it and setting its security succeed at once. A value the system does not let us read (the DMI
// serials are root's alone) leaves out that row instead of giving a NULL, which would fail the whole
// inventory: an unprivileged player still gets a report.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "hardware_info.h"
#include "platform/hardware_source.h"

namespace skarvelion_launcher::platform {

namespace {

namespace fs = std::filesystem;
using Values = std::map<std::string, std::u16string, std::less<>>;

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

// A one-value sysfs file: its text without the line feed that ends it.
std::optional<std::u16string> read_value(const fs::path& path) {
  auto text = read_file(path);
  if (!text) return std::nullopt;
  if (!text->empty() && text->back() == '\n') text->pop_back();
  return utf16_from_utf8(*text);
}

// SCSI inquiry page 0x80 (unit serial number): a four-byte header, then the serial.
std::optional<std::u16string> read_vpd_serial(const fs::path& path) {
  auto page = read_file(path);
  if (!page || page->size() < 4 || static_cast<unsigned char>((*page)[1]) != 0x80) return std::nullopt;
  std::size_t length = (static_cast<unsigned char>((*page)[2]) << 8) | static_cast<unsigned char>((*page)[3]);
  if (page->size() < 4 + length) return std::nullopt;
  return utf16_from_utf8(page->substr(4, length));
}

template <class... Paths>
std::optional<std::u16string> first_value(const Paths&... paths) {
  std::optional<std::u16string> value;
  ((value = value ? value : read_value(paths)), ...);
  return value;
}

// "ProcessorId" as Windows forms it: CPUID leaf 1, EDX then EAX, as 16 upper-case hexadecimal digits.
std::optional<std::u16string> processor_id() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return std::nullopt;
  char id[17];
  std::snprintf(id, sizeof id, "%08X%08X", edx, eax);
  return utf16_from_utf8(id);
#else
  return std::nullopt;
#endif
}

std::optional<std::u16string> processor_name(const fs::path& cpuinfo) {
  std::ifstream in(cpuinfo);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("model name")) continue;
    auto colon = line.find(':');
    if (colon == std::string::npos) return std::nullopt;
    std::size_t start = colon + 1;
    if (start < line.size() && line[start] == ' ') ++start;
    return utf16_from_utf8(line.substr(start));
  }
  return std::nullopt;
}

class SysfsHardware {
 public:
  explicit SysfsHardware(fs::path root) : root_(std::move(root)) {}

  std::vector<Values> baseboard() const {
    auto serial = read_value(dmi("board_serial"));
    if (!serial) return {};
    return {{{"SerialNumber", *serial}}};
  }

  std::vector<Values> bios() const {
    auto serial = read_value(dmi("product_serial"));
    auto name = read_value(dmi("bios_vendor"));
    auto version = read_value(dmi("bios_version"));
    if (!serial || !name || !version) return {};
    return {{{"SerialNumber", *serial}, {"Name", *name}, {"Version", *version}}};
  }

  std::vector<Values> processor() const {
    auto name = processor_name(root_ / "proc/cpuinfo");
    auto id = processor_id();
    if (!name || !id) return {};
    return {{{"Name", *name}, {"ProcessorId", *id}}};
  }

  // Every block device backed by a device (not loop, RAM, zram or mapper devices), optical drives left
  // out, by name.
  std::vector<Values> disks() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root_ / "sys/block", ec)) names.push_back(entry.path().filename());
    std::ranges::sort(names);
    std::vector<Values> rows;
    for (const auto& name : names) {
      fs::path block = root_ / "sys/block" / name;
      fs::path device = block / "device";
      if (!fs::exists(device, ec)) continue;
      if (auto type = read_value(device / "type"); type && *type == u"5") continue;
      auto model = first_value(device / "model", device / "name");
      auto serial = first_value(block / "serial", device / "serial");
      if (!serial) serial = read_vpd_serial(device / "vpd_pg80");
      if (!model || !serial) continue;
      rows.push_back({{"Model", *model}, {"SerialNumber", *serial}});
    }
    return rows;
  }

  std::vector<Values> operating_system() const {
    auto id = read_value(root_ / "etc/machine-id");
    if (!id) return {};
    return {{{"SerialNumber", *id}}};
  }

 private:
  fs::path dmi(const char* name) const { return root_ / "sys/class/dmi/id" / name; }
  fs::path root_;
};

class ValuesRow final : public Row {
 public:
  explicit ValuesRow(Values values) : values_(std::move(values)) {}
  std::expected<PropertyValue, std::string> get(std::string_view property) override {
    auto it = values_.find(property);
    if (it == values_.end()) return std::unexpected("no property " + std::string(property));
    return PropertyValue{PropertyValue::Kind::Text, it->second};
  }

 private:
  Values values_;
};

class ValuesEnumerator final : public RowEnumerator {
 public:
  explicit ValuesEnumerator(std::vector<Values> rows) : rows_(std::move(rows)) {}
  std::expected<std::unique_ptr<Row>, std::string> next() override {
    if (next_ == rows_.size()) return nullptr;
    return std::make_unique<ValuesRow>(std::move(rows_[next_++]));
  }

 private:
  std::vector<Values> rows_;
  std::size_t next_ = 0;
};

class SysfsConnection final : public Connection {
 public:
  explicit SysfsConnection(fs::path root) : hardware_(std::move(root)) {}
  std::expected<std::unique_ptr<RowEnumerator>, std::string> query(std::string_view wql) override {
    namespace hw = hardware_info;
    std::vector<Values> rows;
    if (wql == hw::kBaseBoardQuery)
      rows = hardware_.baseboard();
    else if (wql == hw::kBiosQuery)
      rows = hardware_.bios();
    else if (wql == hw::kProcessorQuery)
      rows = hardware_.processor();
    else if (wql == hw::kDiskDriveQuery)
      rows = hardware_.disks();
    else if (wql == hw::kOperatingSystemQuery)
      rows = hardware_.operating_system();
    else
      return std::unexpected("unsupported query: " + std::string(wql));
    return std::make_unique<ValuesEnumerator>(std::move(rows));
  }

 private:
  SysfsHardware hardware_;
};

class LinuxHardwareSource final : public HardwareSource {
 public:
  explicit LinuxHardwareSource(fs::path root) : root_(std::move(root)) {}
  ComResult join_com() override { return kComOk; }
  ComResult initialize_security() override { return kComOk; }
  std::expected<std::unique_ptr<Connection>, std::string> connect(std::string_view name_space) override {
    if (name_space != "ROOT\\CIMV2") return std::unexpected("unknown namespace " + std::string(name_space));
    return std::make_unique<SysfsConnection>(root_);
  }
  std::unique_ptr<NvmlLibrary> load_nvml() override { return platform::load_nvml(); }

 private:
  fs::path root_;
};

}  // namespace

std::unique_ptr<HardwareSource> linux_hardware_source(const std::filesystem::path& root) {
  return std::make_unique<LinuxHardwareSource>(root);
}

std::unique_ptr<HardwareSource> system_hardware_source() { return linux_hardware_source("/"); }

}  // namespace skarvelion_launcher::platform
