// Walking the records of a large JSON archive file one at a time, straight from the file.
#pragma once

#include "core/foundation/FileStamp.hpp"
#include "core/foundation/Files.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lv {

// An open regular file, read only; closed with the object.
class ReadOnlyFile {
public:
  // Nothing when nothing is at `path`. Throws FileError "Could not read <name>." when it cannot be
  // opened or is reached through a link whose target is gone, "Could not read <name>: it is not a
  // regular file." for a folder, FIFO or device (without waiting), and FileTooLargeError past `limit`.
  static std::optional<ReadOnlyFile> openIfExists(const std::filesystem::path &path, std::size_t limit = archiveFileByteLimit());
  ReadOnlyFile(ReadOnlyFile &&other) noexcept;
  ReadOnlyFile &operator=(ReadOnlyFile &&other) noexcept;
  ReadOnlyFile(const ReadOnlyFile &) = delete;
  ReadOnlyFile &operator=(const ReadOnlyFile &) = delete;
  ~ReadOnlyFile();

  int descriptor() const { return descriptor_; }
  const std::filesystem::path &path() const { return path_; }
  // The size it had when opened.
  std::uint64_t size() const { return size_; }
  // The stamp of the file as it is now (the one opened, whatever is at the path since).
  std::optional<FileStamp> stamp() const;
  // `length` bytes from `offset`; FileError "Could not read <name>." when fewer are there.
  std::string read(std::uint64_t offset, std::uint64_t length) const;

private:
  ReadOnlyFile(int descriptor, std::filesystem::path path, std::uint64_t size);

  int descriptor_ = -1;
  std::filesystem::path path_;
  std::uint64_t size_ = 0;
};

// One value as the walk cut it from the file: its first byte's offset and its text.
struct JsonFileValue {
  std::uint64_t offset = 0;
  std::string_view text;
};

// Where the walked array lies in the file.
struct JsonArrayFileLayout {
  bool found = false;        // false: the outer object has no member of the key
  std::uint64_t open = 0;    // offset of the array's "["
  std::uint64_t close = 0;   // offset of its "]"
  std::uint64_t size = 0;    // bytes in the file
  std::size_t elements = 0;
};

// Reads the file front to back in chunks, holding one element at a time. With `arrayKey` empty the
// outer value must be an array; otherwise it must be an object, and the array is the value of its
// member `arrayKey`, whose other members' values go to `onMember` (as does that member's value when it
// is no array). Each element goes to `onElement` with its position in the array. The walk cuts values by
// their brackets and quotes and checks the text around them; the elements' and members' own syntax is
// left to the callbacks. Throws JsonSyntaxError "The data is not valid JSON (byte <n>)." (n counted
// from 1 in the file) when the outline is broken or the file ends early, JsonDecodeError "expected
// array at the top level" (or object) for another outer value, FileError when it cannot be read,
// and what the callbacks throw.
JsonArrayFileLayout walkJsonArrayFile(const ReadOnlyFile &file, std::string_view arrayKey,
                                      const std::function<void(std::size_t index, const JsonFileValue &)> &onElement,
                                      const std::function<void(std::string_view key, const JsonFileValue &)> &onMember = {});

// A record's text with its bulky members put aside, for a strict decoder to read the rest.
struct JsonRecordCut {
  std::string text;
  std::optional<std::string> id; // the string at the id path, when the record holds one there
};
// Puts aside the value of each member at one of `asidePaths` (keys from the record's top joined by
// ".", as "response.frozenMarketSnapshot"): a list becomes [] and anything else null, so a strict
// decoder sees it empty or absent. The record is cut by its brackets and quotes: what is kept is for
// that decoder to check, what is put aside is checked only when the record is decoded whole. Throws
// JsonSyntaxError "The data is not valid JSON (byte <n>)." (n counted in the file) where the outline
// breaks.
JsonRecordCut cutJsonRecord(const JsonFileValue &record, std::span<const std::string_view> asidePaths,
                            std::string_view idPath);

} // namespace lv
