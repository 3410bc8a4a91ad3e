// Fuzz target: open an archive from the input bytes and read every entry to
// its end. Any crash, leak, hang or runaway allocation is a finding.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "zip/zip_reader.h"

using skarvelion_launcher::zip::Archive;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/skarvelion-fuzz-archive-" + std::to_string(getpid()) + ".zip";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  auto archive = Archive::open(path);
  if (!archive) return 0;
  std::vector<std::byte> buf(64 * 1024);
  for (size_t i = 0; i < archive->size() && i < 4096; ++i) {
    (void)archive->index_of(archive->info(i).name);
    auto entry = archive->open_entry(i);
    if (!entry) continue;
    // Highly compressible data may expand a lot; a bounded amount is enough.
    size_t total = 0;
    while (total < (64u << 20)) {
      auto n = entry->read(buf);
      if (!n || *n == 0) break;
      total += *n;
    }
  }
  return 0;
}
