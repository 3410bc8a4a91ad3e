// The decoder of each ZIP method, all pulling from one entry source.
#pragma once

#include "zip/source.h"
#include "zip/zip_reader.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

namespace skarvelion_launcher::zip::detail {

class Decoder {
 public:
  virtual ~Decoder() = default;
  // Decompressed bytes into out; 0 only at the end of the entry's data.
  virtual std::expected<size_t, std::string> read(std::span<std::byte> out) = 0;
};

bool method_supported(uint16_t method);

// nullptr result never happens; an unknown method is refused before this.
std::expected<std::unique_ptr<Decoder>, std::string> make_decoder(const EntryInfo& info,
                                                                  std::unique_ptr<EntrySource> source);

}  // namespace skarvelion_launcher::zip::detail
