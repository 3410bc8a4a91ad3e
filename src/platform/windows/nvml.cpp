// The NVIDIA management library on Windows: LoadLibraryW(L"nvml.dll") by its bare name and its entry points.
#include <windows.h>

#include "platform/nvml.h"

namespace skarvelion_launcher::platform {

namespace {

template <class F>
F entry(HMODULE library, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

class WinNvml final : public NvmlLibrary {
public:
  explicit WinNvml(HMODULE library) : library_(library) {
    init_ = entry<decltype(init_)>(library_, "nvmlInit_v2");
    count_ = entry<decltype(count_)>(library_, "nvmlDeviceGetCount_v2");
    handle_ = entry<decltype(handle_)>(library_, "nvmlDeviceGetHandleByIndex_v2");
    uuid_ = entry<decltype(uuid_)>(library_, "nvmlDeviceGetUUID");
    shutdown_ = entry<decltype(shutdown_)>(library_, "nvmlShutdown");
  }
  ~WinNvml() override { FreeLibrary(library_); }
  WinNvml(const WinNvml&) = delete;
  WinNvml& operator=(const WinNvml&) = delete;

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

private:
  HMODULE library_;
  NvmlReturn (*init_)() = nullptr;
  NvmlReturn (*count_)(unsigned*) = nullptr;
  NvmlReturn (*handle_)(unsigned, NvmlDevice*) = nullptr;
  NvmlReturn (*uuid_)(NvmlDevice, char*, unsigned) = nullptr;
  NvmlReturn (*shutdown_)() = nullptr;
};

}  // namespace

std::unique_ptr<NvmlLibrary> load_nvml() {
  HMODULE library = LoadLibraryW(L"nvml.dll");
  if (!library) return nullptr;
  return std::make_unique<WinNvml>(library);
}

}  // namespace skarvelion_launcher::platform
