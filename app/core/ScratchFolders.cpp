// The scratch folders of a verification launch and the user's own folders they stand in for.
#include "app/core/ScratchFolders.hpp"

#include "core/foundation/Files.hpp"

#include <cstdlib>
#include <string>
#include <system_error>

namespace lv {

namespace {

template <typename Folder> std::optional<std::filesystem::path> foundFolder(Folder folder) {
  try {
    return folder();
  } catch (const FileError &) {
    return std::nullopt;
  }
}

} // namespace

ScratchFolders useScratchFolders() {
  std::error_code error;
  const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  std::string pattern = ((error ? std::filesystem::path("/tmp") : temporary) / "lumbrevault-verify-XXXXXX").string();
  if (!::mkdtemp(pattern.data()))
    return {};
  // Read before the move: afterwards these name the scratch folder.
  ScratchFolders folders{.scratch = std::filesystem::path(pattern),
                         .user = {.cache = foundFolder(cacheDirectory), .config = foundFolder(configDirectory)}};
  ::setenv("XDG_DATA_HOME", (folders.scratch / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (folders.scratch / "config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (folders.scratch / "cache").c_str(), 1);
  return folders;
}

} // namespace lv
