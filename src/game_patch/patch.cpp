// The patch command's body: download, temporary folder, archive, client files, resource folder, package
// patches, in that order, and the temporary folder removed whichever way the run ends.
#include <optional>

#include "game_patch.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/temp_dir.h"
#include "upk_tools.h"

namespace skarvelion_launcher::game_patch {

namespace {

using platform::quoted_path;

// The run's own folder in the system temporary folder; removed with its contents when dropped.
class TempFolder {
public:
  static std::expected<TempFolder, std::string> create() {
    const auto base = platform::system_temp_dir();
    for (;;) {
      auto path = base / platform::path_from_utf8("skarvelion_tmp" + platform::random_name_suffix());
      auto made = platform::create_directory(path);
      if (!made) return std::unexpected(made.error() + " at path " + quoted_path(path));
      if (*made) return TempFolder(path);
      // Taken (by a folder or anything else): draw another name.
    }
  }
  TempFolder(TempFolder&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  TempFolder& operator=(TempFolder&&) = delete;
  ~TempFolder() {
    if (!path_.empty()) platform::remove_tree(path_);
  }
  const std::filesystem::path& path() const { return path_; }

private:
  explicit TempFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace

std::expected<std::string, std::string> get_resource_dir(const shell::AppHandle& app) {
  auto dir = app.resource_dir();
  if (!dir || dir->empty()) return std::unexpected("Could not get resource directory");
  return platform::path_to_utf8(*dir);
}

std::expected<void, std::string> download_and_apply_patch(const shell::AppHandle& app, const std::string& url,
                                                          const std::string& client_dir) {
  // Declared first so that it goes last: after the archive has closed "patch.zip", also on a fault.
  std::optional<TempFolder> temp;
  std::filesystem::path patch_file;
  auto downloaded = download_patch_archive(url, [&]() -> std::expected<std::filesystem::path, std::string> {
    auto folder = TempFolder::create();
    if (!folder) return std::unexpected(folder.error());
    temp.emplace(std::move(*folder));
    patch_file = temp->path() / "patch.zip";
    return patch_file;
  }, kDownloadStall);
  if (!downloaded) return std::unexpected(downloaded.error());

  auto archive = zip::Archive::open(patch_file);
  if (!archive) return std::unexpected(archive.error());

  if (auto copied = extract_client_files(*archive, client_dir); !copied) return copied;

  auto resource_dir = get_resource_dir(app);
  if (!resource_dir) throw shell::Fault(resource_dir.error());

  return upk_tools::apply_upk_patches(*archive, client_dir, *resource_dir);
}

}  // namespace skarvelion_launcher::game_patch
