// The scratch folders of a verification launch and the user's own folders they stand in for.
#pragma once

#include <filesystem>
#include <optional>

namespace lv {

// The user's own folders as they were before the launch moved the program's folders aside; a folder that
// could not be found or made is absent.
struct UserFolders {
  std::optional<std::filesystem::path> cache;  // the program's cache folder (installed models live in it)
  std::optional<std::filesystem::path> config; // the program's settings folder
};

struct ScratchFolders {
  std::filesystem::path scratch; // empty when it could not be made
  UserFolders user;
};

// Makes a fresh folder in the temporary folder and points the process's data, settings and cache folders
// into it, so the run shares no file with the user's program. When the folder cannot be made nothing is
// moved and `scratch` is empty.
ScratchFolders useScratchFolders();

} // namespace lv
