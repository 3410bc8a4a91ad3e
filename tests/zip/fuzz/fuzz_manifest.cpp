// Fuzz target: the manifest reading (UTF-8 check, then the strict record
// reader) and a one-field record of the same reader.
#include <cstdint>
#include <string>

#include "json/record_reader.h"
#include "upk_tools.h"

using namespace skarvelion_launcher;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  (void)json::read_document<std::string>(bytes, [](json::RecordReader& r) -> json::ReadResult<std::string> {
    std::string token;
    auto ok = json::read_string_record(r, "AuthPayload", {"token"}, {&token});
    if (!ok) return std::unexpected(ok.error());
    return token;
  });
  auto text = upk_tools::manifest_text(std::move(bytes));
  if (text) (void)upk_tools::parse_manifest(*text);
  return 0;
}
