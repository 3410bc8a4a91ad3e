// The inventory's collection over a scripted source: which rows are kept, how values are checked, when
// NVML is touched and released, what is never asked after a failure, and the exact document.
#include <gtest/gtest.h>

#include <functional>

#include "hardware_info.h"
#include "scripted_source.h"

namespace {

namespace hw = skarvelion_launcher::hardware_info;
namespace platform = skarvelion_launcher::platform;
using namespace skarvelion_launcher::testing;
using Kind = platform::PropertyValue::Kind;

// The script keys come from the header's query constants, so they match the texts that the
// collection sends.
const std::string kBoard(hw::kBaseBoardQuery), kBios(hw::kBiosQuery), kCpu(hw::kProcessorQuery),
    kDisk(hw::kDiskDriveQuery), kOs(hw::kOperatingSystemQuery);

// The document when no query returns a row and no GPU is found: single records are null and lists
// are empty.
constexpr const char* kEmpty = R"({"baseboard":null,"bios":null,"processor":null,"disk_drive":[],"os":null,"gpu":[]})";
// Printed when NVML cannot be loaded or initialised; an NVML that starts but reports zero devices
// prints nothing.
constexpr const char* kNoGpuLine = "Only NVIDIA GPUS are supported\n";

// One Win32_DiskDrive row with both properties as text.
ScriptedRow disk(std::u16string model, std::u16string serial) {
  return {{"Model", text(std::move(model))}, {"SerialNumber", text(std::move(serial))}};
}

// Two processors, three disks, blanks, an empty text, characters that need escapes, non-ASCII text
// (a surrogate pair included) and two NVIDIA devices.
Script machine() {
  Script s;
  s.queries[kBoard] = {.rows = {{{"SerialNumber", text(u" BB-01 ")}}}};
  s.queries[kBios] = {.rows = {{{"SerialNumber", text(u"")},
                                {"Name", text(u"Vorlan BIOS \"v2\"")},
                                {"Version", text(u"C:\\bios\t\b\f\n\r\x01\x1f\x7f/")}}}};
  s.queries[kCpu] = {.rows = {{{"Name", text(u"Skarvel Core 9")}, {"ProcessorId", text(u"178BFBFF00A00F11")}},
                              {{"Name", text(u"Second socket")}, {"ProcessorId", text(u"0000000000000000")}}}};
  s.queries[kDisk] = {.rows = {disk(u"Disk Ü", u"S1"), disk(u"Disk 2", u"S2"), disk(u"Disk 😀", u"S3")}};
  s.queries[kOs] = {.rows = {{{"SerialNumber", text(u"00330-80000")}}}};
  s.nvml_loads = true;
  // The second UUID has a NUL byte followed by more bytes, and the document ends its text at the
  // NUL, giving "GPU-bbbb".
  s.gpus = {{.bytes = "GPU-aaaa"}, {.bytes = std::string("GPU-bbbb\0tail", 13)}};
  return s;
}

const std::string kMachine =
    std::string(R"({"baseboard":{"SerialNumber":" BB-01 "},)") +
    R"("bios":{"SerialNumber":"","Name":"Vorlan BIOS \"v2\"","Version":"C:\\bios\t\b\f\n\r\u0001\u001f)" + "\x7f" +
    R"(/"},)" + R"("processor":{"Name":"Skarvel Core 9","ProcessorId":"178BFBFF00A00F11"},)" +
    R"("disk_drive":[{"Model":"Disk Ü","SerialNumber":"S1"},{"Model":"Disk 2","SerialNumber":"S2"},)" +
    R"({"Model":"Disk 😀","SerialNumber":"S3"}],)" +
    R"("os":{"SerialNumber":"00330-80000"},"gpu":["GPU-aaaa","GPU-bbbb"]})";

// Takes the script by value, so each case changes its own copy of machine() or Script{}.
Script with(Script s, const std::function<void(Script&)>& change) {
  change(s);
  return s;
}

// One scripted run. An empty calls list skips the exact comparison, an empty in_order list always
// matches, and each entry in never must not occur anywhere in the calls.
struct Case {
  const char* name;
  Script script;
  std::optional<std::string> document;     // nullopt: the collection fails
  std::string error;                       // the failure's text
  std::string out = "";                    // standard output
  std::vector<std::string> calls = {};     // when given: exactly these calls
  std::vector<std::string> in_order = {};  // these calls, in this order, among others
  std::vector<std::string> never = {};
};

// Checks that wanted is a subsequence of calls. Each match moves the search past the found entry,
// so a repeated wanted entry needs a repeated call: with calls {a,b,a}, wanted {a,a} is true and
// {b,b} is false. An empty wanted list is true.
bool contains_in_order(const std::vector<std::string>& calls, const std::vector<std::string>& wanted) {
  auto at = calls.begin();
  for (const auto& w : wanted) {
    at = std::find(at, calls.end(), w);
    if (at == calls.end()) return false;
    ++at;
  }
  return true;
}

TEST(HardwareCollection, ScriptedMachines) {
  const std::string q = "query ";
  // The cases show how failures are handled. A failed value, query or enumerator stops later
  // queries and NVML, but the connection is still released. If NVML loaded, it is always released,
  // and nvmlShutdown runs only after a successful init. COM results meaning already initialised or
  // too late count as success. A UUID that fills the whole 96-byte buffer is kept complete.
  const std::vector<Case> cases = {
      {"no rows anywhere and no NVML",
       Script{},
       kEmpty,
       "",
       kNoGpuLine,
       {"CoInitializeEx", "CoInitializeSecurity", "connect ROOT\\CIMV2", q + kBoard, "next", q + kBios, "next",
        q + kCpu, "next", q + kDisk, "next", q + kOs, "next", "load nvml", "release connection"}},
      {"a full machine",
       machine(),
       kMachine,
       "",
       "",
       {},
       {q + kBios,
        "next",
        "get SerialNumber",
        "get Name",
        "get Version",
        "next",
        q + kCpu,
        "next",
        "get Name",
        "get ProcessorId",
        "next",
        "get Name",
        "get ProcessorId",
        "next",
        q + kDisk,
        "load nvml",
        "nvmlInit_v2",
        "nvmlDeviceGetCount_v2",
        "nvmlDeviceGetHandleByIndex_v2 0",
        "nvmlDeviceGetUUID 0 96 zeroed",
        "nvmlDeviceGetHandleByIndex_v2 1",
        "nvmlDeviceGetUUID 1 96 zeroed",
        "nvmlShutdown",
        "release nvml",
        "release connection"}},
      {"a second collection on the same thread",
       with(Script{}, [](Script& s) { s.join = platform::kComAlreadyInitialized, s.security = platform::kRpcTooLate; }),
       kEmpty, "", kNoGpuLine},
      {"a NULL disk serial ends everything before NVML",
       with(machine(), [](Script& s) { s.queries[kDisk].rows[1]["SerialNumber"] = of_kind(Kind::Null); }),
       std::nullopt,
       "Win32_DiskDrive.SerialNumber is NULL, not a string",
       "",
       {},
       {q + kDisk, "next", "get Model", "get SerialNumber", "next", "get Model", "get SerialNumber",
        "release connection"},
       {q + kOs, "load nvml"}},
      {"a number",
       with(machine(), [](Script& s) { s.queries[kBoard].rows[0]["SerialNumber"] = of_kind(Kind::Number); }),
       std::nullopt,
       "Win32_BaseBoard.SerialNumber is a number, not a string",
       "",
       {},
       {},
       {q + kBios}},
      {"an embedded object",
       with(machine(), [](Script& s) { s.queries[kOs].rows[0]["SerialNumber"] = of_kind(Kind::Object); }),
       std::nullopt,
       "Win32_OperatingSystem.SerialNumber is an object, not a string",
       "",
       {},
       {},
       {"load nvml"}},
      {"an unpaired surrogate",
       with(machine(),
            [](Script& s) { s.queries[kCpu].rows[0]["Name"] = text(std::u16string(u"x") + char16_t(0xD800)); }),
       std::nullopt,
       "Win32_Processor.Name: unpaired UTF-16 surrogate",
       "",
       {},
       {},
       {q + kDisk}},
      {"a failed base board query sends no later query",
       with(machine(), [](Script& s) { s.queries[kBoard].error = "access denied"; }),
       std::nullopt,
       "access denied",
       "",
       {"CoInitializeEx", "CoInitializeSecurity", "connect ROOT\\CIMV2", q + kBoard, "release connection"}},
      {"an enumerator failing after a row",
       with(machine(), [](Script& s) { s.queries[kDisk].next_error = "enumerator broke"; }),
       std::nullopt,
       "enumerator broke",
       "",
       {},
       {},
       {q + kOs, "load nvml"}},
      {"a property that cannot be read",
       with(machine(), [](Script& s) { s.queries[kBios].rows[0]["Name"] = unreadable("not found"); }),
       std::nullopt,
       "not found",
       "",
       {},
       {},
       {"get Version", q + kCpu}},
      {"CoInitializeEx in a single-threaded apartment",
       with(machine(), [](Script& s) { s.join = static_cast<ComResult>(0x80010106u); }),
       std::nullopt,
       "CoInitializeEx failed: HRESULT 0x80010106",
       "",
       {"CoInitializeEx"}},
      {"CoInitializeSecurity refused",
       with(machine(), [](Script& s) { s.security = static_cast<ComResult>(0x80070005u); }),
       std::nullopt,
       "CoInitializeSecurity failed: HRESULT 0x80070005",
       "",
       {"CoInitializeEx", "CoInitializeSecurity"}},
      {"no connection",
       with(machine(), [](Script& s) { s.connect_error = "no WMI"; }),
       std::nullopt,
       "no WMI",
       "",
       {"CoInitializeEx", "CoInitializeSecurity", "connect ROOT\\CIMV2"}},
      {"NVML that does not initialise",
       with(Script{}, [](Script& s) { s.nvml_loads = true, s.init = 9; }),
       kEmpty,
       "",
       kNoGpuLine,
       {},
       {"load nvml", "nvmlInit_v2", "release nvml", "release connection"},
       {"nvmlShutdown"}},
      {"NVML without nvmlInit_v2",
       with(Script{}, [](Script& s) { s.nvml_loads = true, s.init = std::nullopt; }),
       kEmpty,
       "",
       kNoGpuLine,
       {},
       {"nvmlInit_v2", "release nvml"},
       {"nvmlShutdown"}},
      {"NVML with no device",
       with(Script{}, [](Script& s) { s.nvml_loads = true; }),
       kEmpty,
       "",
       "",
       {},
       {"nvmlInit_v2", "nvmlDeviceGetCount_v2", "nvmlShutdown", "release nvml", "release connection"}},
      {"the second device's handle fails",
       with(machine(), [](Script& s) { s.gpus[1].handle = 2; }),
       std::nullopt,
       "nvmlDeviceGetHandleByIndex_v2 failed with NVML error 2",
       "",
       {},
       {"nvmlDeviceGetUUID 0 96 zeroed", "nvmlDeviceGetHandleByIndex_v2 1", "nvmlShutdown", "release nvml",
        "release connection"},
       {"nvmlDeviceGetUUID 1 96 zeroed"}},
      {"a UUID that is not UTF-8",
       with(machine(), [](Script& s) { s.gpus[0].bytes = "GPU-\xff"; }),
       std::nullopt,
       "the UUID of GPU 0 is not UTF-8",
       "",
       {},
       {"nvmlDeviceGetUUID 0 96 zeroed", "nvmlShutdown", "release nvml"},
       {"nvmlDeviceGetHandleByIndex_v2 1"}},
      {"NVML without nvmlDeviceGetCount_v2",
       with(machine(), [](Script& s) { s.count = std::nullopt; }),
       std::nullopt,
       "the NVIDIA library has no nvmlDeviceGetCount_v2",
       "",
       {},
       {"nvmlDeviceGetCount_v2", "nvmlShutdown", "release nvml"}},
      {"a UUID filling the whole buffer",
       with(Script{}, [](Script& s) { s.nvml_loads = true, s.gpus = {{.bytes = std::string(96, 'A')}}; }),
       std::string(R"({"baseboard":null,"bios":null,"processor":null,"disk_drive":[],"os":null,"gpu":[")") +
           std::string(96, 'A') + "\"]}",
       "", ""},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh source, so its call record starts empty.
    ScriptedSource source(c.script);
    ::testing::internal::CaptureStdout();
    auto info = hw::get_hardware_info(source);
    // Standard output is compared for every case, so a failing case must print nothing.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.out);
    if (c.document) {
      ASSERT_TRUE(info) << info.error();
      EXPECT_EQ(hw::to_json(*info), *c.document);
    } else {
      ASSERT_FALSE(info);
      EXPECT_EQ(info.error(), c.error);
    }
    auto calls = source.calls();
    if (!c.calls.empty()) {
      EXPECT_EQ(calls, c.calls);
    }
    EXPECT_TRUE(contains_in_order(calls, c.in_order)) << ::testing::PrintToString(calls);
    for (const auto& n : c.never) EXPECT_EQ(std::count(calls.begin(), calls.end(), n), 0) << n;
  }
}

// The document's order is the record's layout, not the order in which members were filled in.
// The query texts as the service's side expects them, written out here rather than taken from the header.
TEST(HardwareCollection, SendsTheFiveQueriesAsWritten) {
  // Each query text ends with a space, and the comparison checks every character.
  const std::vector<std::string> written = {
      "SELECT SerialNumber FROM Win32_BaseBoard ",
      "SELECT SerialNumber,Name,Version FROM Win32_BIOS ",
      "SELECT Name,ProcessorId FROM Win32_Processor ",
      "SELECT Model,SerialNumber FROM Win32_DiskDrive ",
      "SELECT SerialNumber FROM Win32_OperatingSystem ",
  };
  // With no rows and no errors, nothing ends the run early, so all five queries are sent.
  ScriptedSource source(Script{});
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(hw::get_hardware_info(source));
  (void)::testing::internal::GetCapturedStdout();
  std::vector<std::string> sent;
  // substr(6) removes the six-character "query " prefix.
  for (const auto& call : source.calls())
    if (call.starts_with("query ")) sent.push_back(call.substr(6));
  EXPECT_EQ(sent, written);
}

// The members are filled from last to first, and base board and processor are never set, so they
// appear as null.
TEST(HardwareDocument, FixedOrderWhateverTheFillingOrder) {
  hw::HardwareInfo info;
  info.gpu = {"g"};
  info.os = hw::Win32_OperatingSystem{"o"};
  info.disk_drive.push_back({"m", "s"});
  info.bios = hw::Win32_BIOS{"s", "n", "v"};
  EXPECT_EQ(hw::to_json(info),
            R"({"baseboard":null,"bios":{"SerialNumber":"s","Name":"n","Version":"v"},"processor":null,)"
            R"("disk_drive":[{"Model":"m","SerialNumber":"s"}],"os":{"SerialNumber":"o"},"gpu":["g"]})");
}

}  // namespace
