// A whole file read into memory through the foundation's one way of reading data files.
#include "core/foundation/LoadedFile.hpp"

#include "core/foundation/Files.hpp"

#include <utility>

namespace lv {

std::optional<LoadedFile> LoadedFile::openIfExists(const std::filesystem::path &path, std::size_t limit) {
  auto bytes = readFileIfExists(path, limit);
  if (!bytes)
    return std::nullopt;
  return LoadedFile(std::move(*bytes));
}

LoadedFile LoadedFile::open(const std::filesystem::path &path, std::size_t limit) { return LoadedFile(readFile(path, limit)); }

} // namespace lv
