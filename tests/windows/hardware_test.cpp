// The inventory collected for real through COM and WMI under Wine, and NVML's absence there.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "hardware_info.h"

namespace hw = skarvelion_launcher::hardware_info;

namespace {

TEST(WindowsHardware, CollectsAWellFormedDocumentTwiceOnOneThread) {
  std::thread([] {
    for (int pass = 0; pass < 2; ++pass) {
      ::testing::internal::CaptureStdout();
      auto info = hw::get_hardware_info();
      std::string out = ::testing::internal::GetCapturedStdout();
      ASSERT_TRUE(info) << info.error();
      EXPECT_EQ(out, "Only NVIDIA GPUS are supported\n");
      std::string document = hw::to_json(*info);
      auto parsed = nlohmann::ordered_json::parse(document);
      std::vector<std::string> keys;
      for (const auto& [key, value] : parsed.items()) keys.push_back(key);
      EXPECT_EQ(keys, (std::vector<std::string>{"baseboard", "bios", "processor", "disk_drive", "os", "gpu"}));
      EXPECT_EQ(parsed.dump(), document);  // compact, members in order
      EXPECT_TRUE(parsed["gpu"].empty());
    }
  }).join();
}

}  // namespace
