// The Linux source: on a small sysfs/proc/etc tree it gives the rows it can read and leaves out the
// ones it cannot; on this machine it gives a well-formed document, checked without printing its identifiers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>

#include "hardware_info.h"

namespace {

namespace fs = std::filesystem;
namespace hw = skarvelion_launcher::hardware_info;
namespace platform = skarvelion_launcher::platform;

class LinuxSourceTree : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("hardware-tree-" + std::to_string(::getpid()));
    fs::remove_all(root);
  }
  void TearDown() override { fs::remove_all(root); }

  void put(const std::string& relative, const std::string& content) {
    fs::create_directories((root / relative).parent_path());
    std::ofstream(root / relative, std::ios::binary) << content;
  }

  fs::path root;
};

bool cpu_has_cpuid() {
#if defined(__x86_64__) || defined(__i386__)
  return true;
#else
  return false;
#endif
}

TEST_F(LinuxSourceTree, ReadsWhatItMayAndLeavesOutTheRest) {
  // The system serial is missing (as for a player without root), so the BIOS gives no row at all.
  put("sys/class/dmi/id/board_serial", " BRD-7 \n");
  put("sys/class/dmi/id/bios_vendor", "SeaBIOS\n");
  put("sys/class/dmi/id/bios_version", "1.16.2\n");
  put("proc/cpuinfo",
      "processor\t: 0\nvendor_id\t: Skarvel\nmodel name\t: Skarvel Core 9 @ 3.0GHz\n\n"
      "processor\t: 1\nmodel name\t: Skarvel Core 9 @ 3.0GHz\n");
  // Disks by name: a SATA disk with its serial in inquiry page 0x80, an NVMe disk, a virtio disk that has
  // no model, a loop device, and an optical drive.
  put("sys/block/sda/device/model", "Vorlan SSD 1TB  \n");
  put("sys/block/sda/device/vpd_pg80", std::string("\x00\x80\x00\x06  S123", 10));
  put("sys/block/nvme0n1/device/model", "Skarvel NVMe\n");
  put("sys/block/nvme0n1/device/serial", "NV-42\n");
  put("sys/block/vda/serial", "VIRT-1");
  fs::create_directories(root / "sys/block/vda/device");
  put("sys/block/loop0/size", "0\n");
  put("sys/block/sr0/device/model", "DVD-ROM\n");
  put("sys/block/sr0/device/type", "5\n");
  put("sys/block/sr0/device/serial", "CD-1\n");
  put("etc/machine-id", "0123456789abcdef0123456789abcdef\n");

  auto source = platform::linux_hardware_source(root);
  ::testing::internal::CaptureStdout();
  auto info = hw::get_hardware_info(*source);
  (void)::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(info) << info.error();

  ASSERT_TRUE(info->baseboard);
  EXPECT_EQ(info->baseboard->SerialNumber, " BRD-7 ");
  EXPECT_FALSE(info->bios);
  if (cpu_has_cpuid()) {
    ASSERT_TRUE(info->processor);
    EXPECT_EQ(info->processor->Name, "Skarvel Core 9 @ 3.0GHz");
    EXPECT_TRUE(std::regex_match(info->processor->ProcessorId, std::regex("[0-9A-F]{16}")));
  }
  ASSERT_EQ(info->disk_drive.size(), 2u);
  EXPECT_EQ(info->disk_drive[0].Model, "Skarvel NVMe");
  EXPECT_EQ(info->disk_drive[0].SerialNumber, "NV-42");
  EXPECT_EQ(info->disk_drive[1].Model, "Vorlan SSD 1TB  ");
  EXPECT_EQ(info->disk_drive[1].SerialNumber, "  S123");
  ASSERT_TRUE(info->os);
  EXPECT_EQ(info->os->SerialNumber, "0123456789abcdef0123456789abcdef");

  put("sys/class/dmi/id/product_serial", "SYS-9\n");
  info = hw::get_hardware_info(*source);
  ASSERT_TRUE(info && info->bios);
  EXPECT_EQ(info->bios->SerialNumber, "SYS-9");
  EXPECT_EQ(info->bios->Name, "SeaBIOS");
  EXPECT_EQ(info->bios->Version, "1.16.2");
}

TEST_F(LinuxSourceTree, AnEmptyTreeGivesNoRows) {
  fs::create_directories(root);
  auto source = platform::linux_hardware_source(root);
  ::testing::internal::CaptureStdout();
  auto info = hw::get_hardware_info(*source);
  (void)::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(info) << info.error();
  auto doc = nlohmann::ordered_json::parse(hw::to_json(*info));
  EXPECT_TRUE(doc["baseboard"].is_null());
  EXPECT_TRUE(doc["bios"].is_null());
  EXPECT_TRUE(doc["processor"].is_null());
  EXPECT_EQ(doc["disk_drive"], nlohmann::ordered_json::array());
  EXPECT_TRUE(doc["os"].is_null());
}

TEST(LinuxSource, ThisMachineGivesAWellFormedDocument) {
  ::testing::internal::CaptureStdout();
  auto info = hw::get_hardware_info();
  std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(info) << info.error();
  std::string text = hw::to_json(*info);
  auto doc = nlohmann::ordered_json::parse(text);
  // Compact: dumping the parsed document gives the same bytes back (compared without printing either).
  EXPECT_TRUE(doc.dump() == text) << "the document is not compact";

  std::vector<std::string> keys;
  for (const auto& [key, value] : doc.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"baseboard", "bios", "processor", "disk_drive", "os", "gpu"}));
  auto is_record = [](const nlohmann::ordered_json& v, std::vector<std::string> fields) {
    if (v.is_null()) return true;
    std::vector<std::string> names;
    for (const auto& [key, value] : v.items()) {
      if (!value.is_string()) return false;
      names.push_back(key);
    }
    return names == fields;
  };
  EXPECT_TRUE(is_record(doc["baseboard"], {"SerialNumber"}));
  EXPECT_TRUE(is_record(doc["bios"], {"SerialNumber", "Name", "Version"}));
  EXPECT_TRUE(is_record(doc["processor"], {"Name", "ProcessorId"}));
  EXPECT_TRUE(is_record(doc["os"], {"SerialNumber"}));
  for (const auto& disk : doc["disk_drive"]) {
    EXPECT_TRUE(is_record(disk, {"Model", "SerialNumber"}));
  }
  for (const auto& gpu : doc["gpu"]) {
    EXPECT_TRUE(gpu.is_string());
  }
  if (doc["gpu"].empty()) {
    EXPECT_TRUE(out.empty() || out == "Only NVIDIA GPUS are supported\n") << out;
  }

  if (cpu_has_cpuid() && !doc["processor"].is_null()) {
    EXPECT_TRUE(std::regex_match(doc["processor"]["ProcessorId"].get<std::string>(), std::regex("[0-9A-F]{16}")));
  }
  // This machine's identifiers stay out of the log: only their shape is checked, never printed.
  std::ifstream id("/etc/machine-id");
  std::string machine_id;
  if (std::getline(id, machine_id)) {
    ASSERT_FALSE(doc["os"].is_null());
    const std::string serial = doc["os"]["SerialNumber"].get<std::string>();
    EXPECT_TRUE(std::regex_match(serial, std::regex("[0-9a-f]{32}"))) << "the OS serial is not a machine-id";
    EXPECT_TRUE(serial == machine_id) << "the OS serial is not this machine's machine-id";
  }
}

}  // namespace
