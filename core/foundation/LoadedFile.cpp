// A whole file read into memory through the foundation's one way of reading data files.
#include "core/foundation/LoadedFile.hpp"

#include "core/foundation/Files.hpp"

#include <utility>

namespace lv {

std::optional<LoadedFile> LoadedFile::openIfExists(const std::filesystem::path &path) {
  auto bytes = readFileIfExists(path);
  if (!bytes)
    return std::nullopt;
  return LoadedFile(std::move(*bytes));
}

LoadedFile LoadedFile::open(const std::filesystem::path &path) { return LoadedFile(readFile(path)); }

} // namespace lv
