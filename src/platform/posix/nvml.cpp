// The NVIDIA management library on Linux: dlopen("libnvidia-ml.so.1") and its entry points by name.
#include <dlfcn.h>

#include "platform/nvml_entry_points.h"

namespace skarvelion_launcher::platform {

namespace {

class DlNvml final : public NvmlEntryPoints {
public:
  explicit DlNvml(void* library) : library_(library) {
    bind([this](const char* name) { return dlsym(library_, name); });
  }
  ~DlNvml() override { dlclose(library_); }
  DlNvml(const DlNvml&) = delete;
  DlNvml& operator=(const DlNvml&) = delete;

private:
  void* library_;
};

}  // namespace

std::unique_ptr<NvmlLibrary> load_nvml() {
  void* library = dlopen("libnvidia-ml.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!library) return nullptr;
  return std::make_unique<DlNvml>(library);
}

}  // namespace skarvelion_launcher::platform
