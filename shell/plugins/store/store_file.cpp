// Reading a store file (an unreadable one kept aside); writing it is the platform's (linux/, windows/).
#include "store/store_file.h"

#include <cstdio>
#include <fstream>

namespace shell::store {

namespace {
std::string shown(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}
}  // namespace

std::filesystem::path unreadable_copy(const std::filesystem::path& file) {
  return file.parent_path() / std::filesystem::path(file.filename()).concat(".unreadable");
}

Json read_store_file(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec) && !ec) return Json::object();
  std::ifstream in(file, std::ios::binary);
  Json map = in ? Json::parse(in, nullptr, false) : Json();
  if (map.is_object()) return map;
  // The next save would overwrite what could not be read: move it aside first, replacing an earlier copy.
  in.close();
  const auto kept = unreadable_copy(file);
  std::filesystem::remove_all(kept, ec);
  std::filesystem::rename(file, kept, ec);
  if (ec)
    std::fprintf(stderr, "could not read store %s, and could not keep it as %s: %s (os error %d)\n",
                 shown(file).c_str(), shown(kept).c_str(), ec.message().c_str(), ec.value());
  else
    std::fprintf(stderr, "could not read store %s; kept it as %s\n", shown(file).c_str(), shown(kept).c_str());
  return Json::object();
}

}  // namespace shell::store
