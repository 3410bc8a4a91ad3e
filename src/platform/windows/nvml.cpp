// The NVIDIA management library on Windows: LoadLibraryW(L"nvml.dll") by its bare name and its entry points.
#include <windows.h>

#include "platform/nvml_entry_points.h"

namespace skarvelion_launcher::platform {

namespace {

class WinNvml final : public NvmlEntryPoints {
public:
  explicit WinNvml(HMODULE library) : library_(library) {
    bind([this](const char* name) { return reinterpret_cast<void*>(GetProcAddress(library_, name)); });
  }
  ~WinNvml() override { FreeLibrary(library_); }
  WinNvml(const WinNvml&) = delete;
  WinNvml& operator=(const WinNvml&) = delete;

private:
  HMODULE library_;
};

}  // namespace

std::unique_ptr<NvmlLibrary> load_nvml() {
  HMODULE library = LoadLibraryW(L"nvml.dll");
  if (!library) return nullptr;
  return std::make_unique<WinNvml>(library);
}

}  // namespace skarvelion_launcher::platform
