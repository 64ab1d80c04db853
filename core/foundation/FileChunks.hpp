// Whole, atomic writes of a file given as consecutive pieces, for large files mostly unchanged between writes.
#pragma once

#include "core/foundation/Files.hpp"

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <variant>
#include <vector>

namespace lv {

// The pieces one after another, never joined in memory.
using FileChunks = std::vector<std::string_view>;

// writeFileAtomically (Files.hpp) of the pieces' bytes in order, with the same guarantees and errors:
// more than `limit` bytes in all throw FileLimitError before anything is written.
void writeFileAtomically(const std::filesystem::path &path, const FileChunks &pieces, std::size_t limit = archiveFileByteLimit());
// Bytes of another open file, read from it while the new file is written, so a large file that keeps
// most of its old bytes is copied through without being held in memory.
struct FileRange {
  int descriptor = -1;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};
using FilePiece = std::variant<std::string_view, FileRange>;
using FilePieces = std::vector<FilePiece>;

// As above, with ranges of other files among the pieces. A range that ends early (its file shrank)
// or cannot be read throws FileError, and the file at the path stays as it was.
void writeFileAtomically(const std::filesystem::path &path, const FilePieces &pieces, std::size_t limit = archiveFileByteLimit());
// Whether the regular file at `path` holds exactly the pieces' bytes, read in chunks. False when it
// cannot be read.
bool fileHolds(const std::filesystem::path &path, const FileChunks &pieces);

} // namespace lv
