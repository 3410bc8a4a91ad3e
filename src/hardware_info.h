// Module hardware_info: the machine's hardware inventory (base board, BIOS, processor, disks, operating
// system, NVIDIA GPUs), its JSON document, and the report of it to the service.
#pragma once
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hardware_source.h"

namespace skarvelion_launcher::hardware_info {

// One record per instrumentation class; the members carry the property names, in query order.
struct Win32_BaseBoard {
  std::string SerialNumber;
};
struct Win32_BIOS {
  std::string SerialNumber;
  std::string Name;
  std::string Version;
};
struct Win32_Processor {
  std::string Name;
  std::string ProcessorId;
};
struct Win32_DiskDrive {
  std::string Model;
  std::string SerialNumber;
};
struct Win32_OperatingSystem {
  std::string SerialNumber;
};

struct HardwareInfo {
  std::optional<Win32_BaseBoard> baseboard;
  std::optional<Win32_BIOS> bios;
  std::optional<Win32_Processor> processor;
  std::vector<Win32_DiskDrive> disk_drive;
  std::optional<Win32_OperatingSystem> os;
  std::vector<std::string> gpu;
};

// An error with its context texts, outermost first. Only the outermost one is ever shown.
struct Error {
  std::vector<std::string> texts;

  const std::string& outermost() const { return texts.front(); }
  Error context(std::string text) && {
    texts.insert(texts.begin(), std::move(text));
    return std::move(*this);
  }
};

// The five queries, in the order they are sent.
inline constexpr std::string_view kBaseBoardQuery = "SELECT SerialNumber FROM Win32_BaseBoard ";
inline constexpr std::string_view kBiosQuery = "SELECT SerialNumber,Name,Version FROM Win32_BIOS ";
inline constexpr std::string_view kProcessorQuery = "SELECT Name,ProcessorId FROM Win32_Processor ";
inline constexpr std::string_view kDiskDriveQuery = "SELECT Model,SerialNumber FROM Win32_DiskDrive ";
inline constexpr std::string_view kOperatingSystemQuery = "SELECT SerialNumber FROM Win32_OperatingSystem ";

// Collects the whole inventory or fails with the first error; blocks the calling thread (never the main
// thread). Prints "Only NVIDIA GPUS are supported" when the NVIDIA library is not available.
std::expected<HardwareInfo, std::string> get_hardware_info(platform::HardwareSource& source);
std::expected<HardwareInfo, std::string> get_hardware_info();

// The document: compact JSON, the six keys in order, row members in field order.
std::string to_json(const HardwareInfo& info);

// "<code> <reason phrase>", or "<code> <unknown status code>".
std::string status_line(long code);

// POSTs the document to api_host + "/user/hardware-id" with the token as bearer credential; 2xx is success.
std::expected<void, Error> send_hardware_info(const HardwareInfo& info, std::string_view token,
                                              std::string_view api_host);

// Collects, then sends.
std::expected<void, Error> report_hardware_info(std::string_view token, std::string_view api_host,
                                                platform::HardwareSource& source);
std::expected<void, Error> report_hardware_info(std::string_view token, std::string_view api_host);

}  // namespace skarvelion_launcher::hardware_info
