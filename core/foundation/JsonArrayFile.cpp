// A chunked walk over a JSON archive file, cutting its records out by structure alone.
#include "core/foundation/JsonArrayFile.hpp"

#include "core/foundation/JsonReader.hpp"
#include "core/foundation/JsonTextScanner.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

namespace lv {

namespace fs = std::filesystem;

namespace {

FileError unreadableFile(const fs::path &path) { return FileError("Could not read " + path.filename().string() + ".", path); }

// The file through a fixed buffer, with an optional capture of the bytes stepped over.
class ChunkedText {
public:
  explicit ChunkedText(const ReadOnlyFile &file) : file_(file), buffer_(kChunk) {}

  // The next byte, or -1 at the end of the file.
  int peek() {
    if (pos_ == end_ && !refill())
      return -1;
    return static_cast<unsigned char>(buffer_[pos_]);
  }
  void step() { ++pos_; }
  std::uint64_t offset() const { return base_ + pos_; }

  void beginCapture() {
    capture_.clear();
    capturing_ = true;
    captureFrom_ = pos_;
  }
  std::string_view endCapture() {
    capture_.append(buffer_.data() + captureFrom_, pos_ - captureFrom_);
    capturing_ = false;
    return capture_;
  }

  [[noreturn]] void fail() const {
    throw JsonSyntaxError("The data is not valid JSON (byte " + std::to_string(offset() + 1) + ").");
  }

  void skipSpace() {
    for (int c = peek(); c == ' ' || c == '\n' || c == '\r' || c == '\t'; c = peek())
      step();
  }
  void expect(char c) {
    if (peek() != static_cast<unsigned char>(c))
      fail();
    step();
  }

  // Past one value: a string, a container up to its matching close, or a bare word.
  void skipValue() {
    const int first = peek();
    if (first == '"')
      return skipString();
    if (first == '[' || first == '{')
      return skipContainer();
    std::uint64_t length = 0;
    for (int c = peek(); c != -1 && !isDelimiter(c); c = peek(), ++length)
      step();
    if (length == 0)
      fail();
  }

private:
  static constexpr std::size_t kChunk = 1u << 20;

  static bool isDelimiter(int c) {
    return c == ',' || c == ']' || c == '}' || c == ':' || c == ' ' || c == '\n' || c == '\r' || c == '\t' ||
           c == '"' || c == '[' || c == '{';
  }

  bool refill() {
    if (capturing_) {
      capture_.append(buffer_.data() + captureFrom_, end_ - captureFrom_);
      captureFrom_ = 0;
    }
    base_ += end_;
    pos_ = end_ = 0;
    for (;;) {
      const ssize_t n = ::pread(file_.descriptor(), buffer_.data(), buffer_.size(), static_cast<off_t>(base_));
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0)
        throw unreadableFile(file_.path());
      end_ = static_cast<std::size_t>(n);
      return n > 0;
    }
  }

  // At the opening quote; leaves the position past the closing one.
  void skipString() {
    step();
    for (;;) {
      if (pos_ == end_ && !refill())
        fail();
      const char *at = buffer_.data() + pos_;
      const char *stop = buffer_.data() + end_;
      while (at < stop && *at != '"' && *at != '\\')
        ++at;
      pos_ = static_cast<std::size_t>(at - buffer_.data());
      if (pos_ == end_)
        continue;
      const bool escape = *at == '\\';
      step();
      if (!escape)
        return;
      if (peek() == -1)
        fail();
      step();
    }
  }

  void skipContainer() {
    std::size_t depth = 0;
    for (;;) {
      if (pos_ == end_ && !refill())
        fail();
      const char *at = buffer_.data() + pos_;
      const char *stop = buffer_.data() + end_;
      while (at < stop && !kStructural[static_cast<unsigned char>(*at)])
        ++at;
      pos_ = static_cast<std::size_t>(at - buffer_.data());
      if (pos_ == end_)
        continue;
      const char c = *at;
      if (c == '"') {
        skipString();
        continue;
      }
      step();
      if (c == '[' || c == '{') {
        ++depth;
      } else if (--depth == 0) {
        return;
      }
    }
  }

  static constexpr auto kStructural = [] {
    std::array<bool, 256> table{};
    for (const unsigned char c : {'"', '[', ']', '{', '}'})
      table[c] = true;
    return table;
  }();

  const ReadOnlyFile &file_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::uint64_t base_ = 0;
  bool capturing_ = false;
  std::size_t captureFrom_ = 0;
  std::string capture_;
};

void walkArray(ChunkedText &text, JsonArrayFileLayout &layout,
               const std::function<void(std::size_t, const JsonFileValue &)> &onElement) {
  layout.found = true;
  layout.open = text.offset();
  text.expect('[');
  text.skipSpace();
  if (text.peek() != ']') {
    for (;;) {
      const std::uint64_t offset = text.offset();
      text.beginCapture();
      text.skipValue();
      onElement(layout.elements++, JsonFileValue{offset, text.endCapture()});
      text.skipSpace();
      if (text.peek() == ']')
        break;
      text.expect(',');
      text.skipSpace();
    }
  }
  layout.close = text.offset();
  text.step();
}

// A JSON value of another kind is a decoding failure, as the strict decoder words it; anything else
// is no JSON at all.
[[noreturn]] void refuseOuterValue(ChunkedText &text, int first, const char *expected) {
  const bool valueStart = first == '[' || first == '{' || first == '"' || first == '-' || (first >= '0' && first <= '9') ||
                          first == 't' || first == 'f' || first == 'n';
  if (!valueStart)
    text.fail();
  throw JsonDecodeError(expected, "");
}

bool isPrefixOf(std::string_view prefix, std::string_view path) {
  return path.size() > prefix.size() && path.starts_with(prefix) && path[prefix.size()] == '.';
}

constexpr std::array<bool, 256> marksOf(std::string_view marks) {
  std::array<bool, 256> table{};
  for (const char c : marks)
    table[static_cast<unsigned char>(c)] = true;
  return table;
}
constexpr auto kStringEnd = marksOf("\"\\");
constexpr auto kStructuralMarks = marksOf("\"[]{}");

// Cuts a record held in memory by structure, as ChunkedText does the file: the members it keeps are
// checked by the decoder that reads the cut, and the ones it puts aside only when the record is
// decoded whole.
struct RecordCutter {
  std::string_view source;
  std::uint64_t fileOffset = 0;
  std::span<const std::string_view> aside;
  std::string_view idPath;
  JsonRecordCut cut;
  std::size_t pos = 0;
  std::size_t copied = 0;

  [[noreturn]] void fail() const {
    throw JsonSyntaxError("The data is not valid JSON (byte " + std::to_string(fileOffset + pos + 1) + ").");
  }
  [[noreturn]] void failAtEnd() {
    pos = source.size();
    fail();
  }
  std::size_t findNext(const std::array<bool, 256> &marks, std::size_t from) const {
    for (std::size_t i = from; i < source.size(); ++i)
      if (marks[static_cast<unsigned char>(source[i])])
        return i;
    return std::string_view::npos;
  }
  int peek() const { return pos < source.size() ? static_cast<unsigned char>(source[pos]) : -1; }
  void skipSpace() {
    for (int c = peek(); c == ' ' || c == '\n' || c == '\r' || c == '\t'; c = peek())
      ++pos;
  }
  void expect(char c) {
    if (peek() != static_cast<unsigned char>(c))
      fail();
    ++pos;
  }
  void skipString() {
    ++pos;
    for (;;) {
      const std::size_t stop = findNext(kStringEnd, pos);
      if (stop == std::string_view::npos)
        failAtEnd();
      pos = stop + 1;
      if (source[stop] == '"')
        return;
      if (pos >= source.size())
        fail();
      ++pos;
    }
  }
  void skipValue() {
    const int first = peek();
    if (first == '"')
      return skipString();
    if (first == '[' || first == '{') {
      std::size_t depth = 0;
      for (;;) {
        const std::size_t stop = findNext(kStructuralMarks, pos);
        if (stop == std::string_view::npos)
          failAtEnd();
        pos = stop;
        const char c = source[stop];
        if (c == '"') {
          skipString();
          continue;
        }
        ++pos;
        if (c == '[' || c == '{')
          ++depth;
        else if (--depth == 0)
          return;
      }
    }
    const std::size_t begin = pos;
    while (pos < source.size() && std::string_view(",]}: \n\r\t\"[{").find(source[pos]) == std::string_view::npos)
      ++pos;
    if (pos == begin)
      fail();
  }

  void object(const std::string &prefix) {
    expect('{');
    skipSpace();
    if (peek() == '}') {
      ++pos;
      return;
    }
    for (;;) {
      skipSpace();
      if (peek() != '"')
        fail();
      const std::size_t keyBegin = pos;
      skipString();
      // A name written with escapes is compared as written: such a member is kept, never lost.
      const std::string_view key = source.substr(keyBegin + 1, pos - keyBegin - 2);
      const std::string path = prefix.empty() ? std::string(key) : prefix + "." + std::string(key);
      skipSpace();
      expect(':');
      skipSpace();
      member(path);
      skipSpace();
      if (peek() == '}') {
        ++pos;
        return;
      }
      expect(',');
    }
  }

  void member(const std::string &path) {
    const int next = peek();
    const std::size_t begin = pos;
    if (path == idPath && next == '"') {
      skipString();
      JsonTextScanner text(source.substr(begin, pos - begin));
      try {
        cut.id = std::string(text.readString());
      } catch (const JsonSyntaxError &) {
        pos = begin + text.offset();
        fail();
      }
      return;
    }
    bool descend = next == '{' && isPrefixOf(path, idPath);
    bool putAside = false;
    for (const std::string_view candidate : aside) {
      putAside = putAside || candidate == path;
      descend = descend || (next == '{' && isPrefixOf(path, candidate));
    }
    if (putAside) {
      skipValue();
      cut.text.append(source.substr(copied, begin - copied));
      cut.text.append(next == '[' ? "[]" : "null");
      copied = pos;
    } else if (descend) {
      object(path);
    } else {
      skipValue();
    }
  }
};

} // namespace

JsonRecordCut cutJsonRecord(const JsonFileValue &record, std::span<const std::string_view> asidePaths,
                            std::string_view idPath) {
  RecordCutter cutter{record.text, record.offset, asidePaths, idPath, {}, 0, 0};
  cutter.skipSpace();
  if (cutter.peek() == '{')
    cutter.object("");
  else
    cutter.skipValue();
  cutter.skipSpace();
  if (cutter.pos != record.text.size())
    cutter.fail();
  cutter.cut.text.append(record.text.substr(cutter.copied));
  return std::move(cutter.cut);
}

ReadOnlyFile::ReadOnlyFile(int descriptor, fs::path path, std::uint64_t size)
    : descriptor_(descriptor), path_(std::move(path)), size_(size) {}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile &&other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), path_(std::move(other.path_)), size_(other.size_) {}

ReadOnlyFile &ReadOnlyFile::operator=(ReadOnlyFile &&other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0)
      ::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
    path_ = std::move(other.path_);
    size_ = other.size_;
  }
  return *this;
}

ReadOnlyFile::~ReadOnlyFile() {
  if (descriptor_ >= 0)
    ::close(descriptor_);
}

std::optional<ReadOnlyFile> ReadOnlyFile::openIfExists(const fs::path &path, std::size_t limit) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (descriptor < 0) {
    std::error_code error;
    // A link whose target is gone is no missing file: the next write must keep the link.
    const bool linkStands = fs::is_symlink(fs::symlink_status(path, error));
    if ((errno == ENOENT || errno == ENOTDIR) && !linkStands)
      return std::nullopt;
    throw unreadableFile(path);
  }
  ReadOnlyFile file(descriptor, path, 0);
  struct stat info {};
  if (::fstat(descriptor, &info) != 0)
    throw unreadableFile(path);
  if (!S_ISREG(info.st_mode))
    throw FileError("Could not read " + path.filename().string() + ": it is not a regular file.", path);
  if (static_cast<std::uintmax_t>(info.st_size) > limit)
    throw FileTooLargeError(path, static_cast<std::uintmax_t>(info.st_size), limit);
  file.size_ = static_cast<std::uint64_t>(info.st_size);
  return file;
}

std::optional<FileStamp> ReadOnlyFile::stamp() const {
  struct stat info {};
  if (::fstat(descriptor_, &info) != 0)
    return std::nullopt;
  return FileStamp{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                   static_cast<std::int64_t>(info.st_size),
                   static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
                   static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec};
}

std::string ReadOnlyFile::read(std::uint64_t offset, std::uint64_t length) const {
  std::string bytes(length, '\0');
  std::size_t filled = 0;
  while (filled < length) {
    const ssize_t n = ::pread(descriptor_, bytes.data() + filled, length - filled, static_cast<off_t>(offset + filled));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      throw unreadableFile(path_);
    filled += static_cast<std::size_t>(n);
  }
  return bytes;
}

JsonArrayFileLayout walkJsonArrayFile(const ReadOnlyFile &file, std::string_view arrayKey,
                                      const std::function<void(std::size_t, const JsonFileValue &)> &onElement,
                                      const std::function<void(std::string_view, const JsonFileValue &)> &onMember) {
  ChunkedText text(file);
  JsonArrayFileLayout layout;
  text.skipSpace();
  const int first = text.peek();
  if (arrayKey.empty()) {
    if (first != '[')
      refuseOuterValue(text, first, "array");
    walkArray(text, layout, onElement);
  } else {
    if (first != '{')
      refuseOuterValue(text, first, "object");
    text.step();
    text.skipSpace();
    std::string key;
    if (text.peek() != '}') {
      for (;;) {
        if (text.peek() != '"')
          text.fail();
        const std::uint64_t keyOffset = text.offset();
        text.beginCapture();
        text.skipValue();
        JsonTextScanner keyText(text.endCapture());
        try {
          key = std::string(keyText.readString());
          keyText.finish();
        } catch (const JsonSyntaxError &) {
          throw JsonSyntaxError("The data is not valid JSON (byte " + std::to_string(keyOffset + 1) + ").");
        }
        text.skipSpace();
        text.expect(':');
        text.skipSpace();
        if (key == arrayKey && text.peek() == '[' && !layout.found) {
          walkArray(text, layout, onElement);
        } else {
          const std::uint64_t offset = text.offset();
          text.beginCapture();
          text.skipValue();
          if (onMember)
            onMember(key, JsonFileValue{offset, text.endCapture()});
          else
            text.endCapture();
        }
        text.skipSpace();
        if (text.peek() == '}')
          break;
        text.expect(',');
        text.skipSpace();
      }
    }
    text.step();
  }
  text.skipSpace();
  if (text.peek() != -1)
    text.fail();
  layout.size = text.offset();
  return layout;
}

} // namespace lv
