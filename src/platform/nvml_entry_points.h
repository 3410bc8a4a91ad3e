// The NVML calls over entry points found by name. Each platform's loader only opens the library, hands over
// its lookup, and frees the library again.
#pragma once
#include "platform/nvml.h"

namespace skarvelion_launcher::platform {

class NvmlEntryPoints : public NvmlLibrary {
public:
  std::optional<NvmlReturn> init() override { return init_ ? std::optional(init_()) : std::nullopt; }
  std::optional<NvmlReturn> device_count(unsigned& count) override {
    return count_ ? std::optional(count_(&count)) : std::nullopt;
  }
  std::optional<NvmlReturn> device_handle(unsigned index, NvmlDevice& device) override {
    return handle_ ? std::optional(handle_(index, &device)) : std::nullopt;
  }
  std::optional<NvmlReturn> device_uuid(NvmlDevice device, char* buffer, unsigned length) override {
    return uuid_ ? std::optional(uuid_(device, buffer, length)) : std::nullopt;
  }
  std::optional<NvmlReturn> shutdown() override { return shutdown_ ? std::optional(shutdown_()) : std::nullopt; }

protected:
  // lookup(name) gives the entry point's address, or null when the library lacks it.
  template <class Lookup>
  void bind(Lookup lookup) {
    init_ = reinterpret_cast<decltype(init_)>(lookup("nvmlInit_v2"));
    count_ = reinterpret_cast<decltype(count_)>(lookup("nvmlDeviceGetCount_v2"));
    handle_ = reinterpret_cast<decltype(handle_)>(lookup("nvmlDeviceGetHandleByIndex_v2"));
    uuid_ = reinterpret_cast<decltype(uuid_)>(lookup("nvmlDeviceGetUUID"));
    shutdown_ = reinterpret_cast<decltype(shutdown_)>(lookup("nvmlShutdown"));
  }

private:
  NvmlReturn (*init_)() = nullptr;
  NvmlReturn (*count_)(unsigned*) = nullptr;
  NvmlReturn (*handle_)(unsigned, NvmlDevice*) = nullptr;
  NvmlReturn (*uuid_)(NvmlDevice, char*, unsigned) = nullptr;
  NvmlReturn (*shutdown_)() = nullptr;
};

}  // namespace skarvelion_launcher::platform
