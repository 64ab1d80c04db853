// Whole, atomic writes of a file given as consecutive pieces, for large files mostly unchanged between writes.
#pragma once

#include "core/foundation/Files.hpp"

#include <filesystem>
#include <string_view>
#include <vector>

namespace lv {

// The pieces one after another, never joined in memory.
using FileChunks = std::vector<std::string_view>;

// writeFileAtomically (Files.hpp) of the pieces' bytes in order, with the same guarantees and errors:
// more than `limit` bytes in all throw FileLimitError before anything is written.
void writeFileAtomically(const std::filesystem::path &path, const FileChunks &pieces, std::size_t limit = archiveFileByteLimit());
// Whether the regular file at `path` holds exactly the pieces' bytes, read in chunks. False when it
// cannot be read.
bool fileHolds(const std::filesystem::path &path, const FileChunks &pieces);

} // namespace lv
