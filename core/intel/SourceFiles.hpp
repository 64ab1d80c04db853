// Reading frozen sources and local documents without trusting the size the file system reports.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lv {

// Lower-case hex SHA-256 of the file's bytes, read in chunks through a per-thread buffer.
// Throws FileError naming the file and the system's reason when it cannot be opened or read.
std::string sha256OfFile(const std::filesystem::path &path);

// The file's bytes when it holds at most `limit`; nothing once more than `limit` bytes were read,
// whatever the file system says about its size (a FIFO or device has none). Throws FileError
// as above.
std::optional<std::string> readAtMost(const std::filesystem::path &path, std::size_t limit);

} // namespace lv
