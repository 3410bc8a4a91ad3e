// The NVIDIA management library on Linux: dlopen("libnvidia-ml.so.1") and its entry points by name.
#include "platform/nvml.h"

#include <dlfcn.h>

namespace skarvelion_launcher::platform {

namespace {

class DlNvml final : public NvmlLibrary {
 public:
  explicit DlNvml(void* library) : library_(library) {
    init_ = reinterpret_cast<NvmlReturn (*)()>(dlsym(library_, "nvmlInit_v2"));
    count_ = reinterpret_cast<NvmlReturn (*)(unsigned*)>(dlsym(library_, "nvmlDeviceGetCount_v2"));
    handle_ = reinterpret_cast<NvmlReturn (*)(unsigned, NvmlDevice*)>(dlsym(library_, "nvmlDeviceGetHandleByIndex_v2"));
    uuid_ = reinterpret_cast<NvmlReturn (*)(NvmlDevice, char*, unsigned)>(dlsym(library_, "nvmlDeviceGetUUID"));
    shutdown_ = reinterpret_cast<NvmlReturn (*)()>(dlsym(library_, "nvmlShutdown"));
  }
  ~DlNvml() override { dlclose(library_); }
  DlNvml(const DlNvml&) = delete;
  DlNvml& operator=(const DlNvml&) = delete;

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
  void* library_;
  NvmlReturn (*init_)() = nullptr;
  NvmlReturn (*count_)(unsigned*) = nullptr;
  NvmlReturn (*handle_)(unsigned, NvmlDevice*) = nullptr;
  NvmlReturn (*uuid_)(NvmlDevice, char*, unsigned) = nullptr;
  NvmlReturn (*shutdown_)() = nullptr;
};

}  // namespace

std::unique_ptr<NvmlLibrary> load_nvml() {
  void* library = dlopen("libnvidia-ml.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!library) return nullptr;
  return std::make_unique<DlNvml>(library);
}

}  // namespace skarvelion_launcher::platform
