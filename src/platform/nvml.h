// The NVIDIA management library, loaded at run time by its bare name: the few calls the hardware
// inventory makes. Linux: dlopen("libnvidia-ml.so.1"); Windows: LoadLibraryW(L"nvml.dll").
#pragma once
#include <memory>
#include <optional>

namespace skarvelion_launcher::platform {

// nvmlReturn_t; 0 is NVML_SUCCESS.
using NvmlReturn = unsigned;
inline constexpr NvmlReturn kNvmlSuccess = 0;

// nvmlDevice_t, opaque.
using NvmlDevice = void*;

// A loaded library. Each call answers nullopt when the library lacks its entry point. Releasing the object
// frees the library; shut it down first when it was initialised.
class NvmlLibrary {
 public:
  virtual ~NvmlLibrary() = default;
  virtual std::optional<NvmlReturn> init() = 0;                                             // nvmlInit_v2
  virtual std::optional<NvmlReturn> device_count(unsigned& count) = 0;                      // nvmlDeviceGetCount_v2
  virtual std::optional<NvmlReturn> device_handle(unsigned index, NvmlDevice& device) = 0;  // ..._v2
  virtual std::optional<NvmlReturn> device_uuid(NvmlDevice device, char* buffer, unsigned length) = 0;
  virtual std::optional<NvmlReturn> shutdown() = 0;  // nvmlShutdown
};

// Loads the library through the system's ordinary search; nullptr when it cannot be loaded.
std::unique_ptr<NvmlLibrary> load_nvml();

}  // namespace skarvelion_launcher::platform
