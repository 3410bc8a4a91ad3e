// Stands in for the patch command until the download and the patching land.
#include "game_patch.h"

namespace skarvelion_launcher::game_patch {

std::expected<void, std::string> download_and_apply_patch(const shell::AppHandle&, const std::string&,
                                                          const std::string&) {
  return std::unexpected(std::string("patching is not available in this build"));
}

}  // namespace skarvelion_launcher::game_patch
