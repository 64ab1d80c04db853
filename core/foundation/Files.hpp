// Folders of the application and whole, atomic file writes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace lv {

// $XDG_DATA_HOME/Lumbrevault (default ~/.local/share/Lumbrevault); created on first use.
std::filesystem::path applicationSupportDirectory();
// $XDG_CONFIG_HOME/Lumbrevault (default ~/.config/Lumbrevault).
std::filesystem::path configDirectory();
// $XDG_CACHE_HOME/Lumbrevault (default ~/.cache/Lumbrevault).
std::filesystem::path cacheDirectory();

class FileError : public std::runtime_error {
public:
  FileError(std::string message, std::filesystem::path path);
  std::filesystem::path path;
};

// "Import exceeds two megabytes."
class ImportTooLargeError : public std::runtime_error {
public:
  ImportTooLargeError();
};

inline constexpr std::size_t kImportByteLimit = 2u * 1024u * 1024u;

// Writes the bytes whole: temp file in the same folder, fsync, rename, fsync of the folder.
// With verifyReadBack the file is read again and compared; a difference throws FileError.
void writeFileAtomically(const std::filesystem::path &path, const std::string &bytes, bool verifyReadBack = false);
// The whole file, or nothing when it does not exist; other failures throw FileError.
std::optional<std::string> readFileIfExists(const std::filesystem::path &path);
// The whole file; throws FileError when missing or unreadable.
std::string readFile(const std::filesystem::path &path);
// A user-chosen import: refused with ImportTooLargeError over `limit` bytes.
std::string readImportFile(const std::filesystem::path &path, std::size_t limit = kImportByteLimit);

} // namespace lv
