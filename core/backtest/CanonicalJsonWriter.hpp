// Sorted-key JSON written straight into bytes (or into SHA-256), without building a document first.
#pragma once

#include <cassert>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

namespace canonical_json {
// Bytes a JSON string writes escaped: controls, quote, backslash and slash.
struct EscapeTable {
  bool escaped[256] = {};
};
constexpr EscapeTable makeEscapeTable() {
  EscapeTable table;
  for (std::size_t byte = 0; byte < 0x20; ++byte)
    table.escaped[byte] = true;
  table.escaped[static_cast<unsigned char>('"')] = true;
  table.escaped[static_cast<unsigned char>('\\')] = true;
  table.escaped[static_cast<unsigned char>('/')] = true;
  return table;
}
inline constexpr EscapeTable kEscapes = makeEscapeTable();

// Whether any byte of the text is escaped. Eight bytes at a time: a byte below 0x20, or equal to
// one of the three characters, sets its high bit in the mask (exact: no byte is flagged wrongly).
inline bool needsEscape(std::string_view text) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  const auto zeroByte = [](std::uint64_t word) { return (word - ones) & ~word & highs; };
  std::size_t index = 0;
  for (; index + 8 <= text.size(); index += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + index, 8);
    const std::uint64_t below = (word - ones * 0x20) & ~word & highs;
    if (below | zeroByte(word ^ (ones * '"')) | zeroByte(word ^ (ones * '\\')) | zeroByte(word ^ (ones * '/')))
      return true;
  }
  for (; index < text.size(); ++index)
    if (kEscapes.escaped[static_cast<unsigned char>(text[index])])
      return true;
  return false;
}

// Whether every byte is below 0x80, eight at a time.
inline bool isAscii(std::string_view text) {
  std::size_t index = 0;
  std::uint64_t highBits = 0;
  for (; index + 8 <= text.size(); index += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + index, 8);
    highBits |= word;
  }
  for (; index < text.size(); ++index)
    highBits |= static_cast<unsigned char>(text[index]);
  return (highBits & 0x8080808080808080ULL) == 0;
}
} // namespace canonical_json

// Writes the same bytes compactSortedJson (compact) or SelectionHash::data (pretty) write for the
// same document. It does not sort: callers emit each object's keys in canonicalKeyLess order.
// Numbers follow the canonical forms; a non-finite one, or a key or text that is not UTF-8, throws
// JsonEncodeError.
class CanonicalJsonWriter {
public:
  enum class Layout { compact, pretty };
  enum class Output { bytes, sha256 };

  // With Output::sha256 the bytes stream into the digest as they are written and are not kept.
  CanonicalJsonWriter(Layout layout, Output output);
  ~CanonicalJsonWriter();
  CanonicalJsonWriter(const CanonicalJsonWriter &) = delete;
  CanonicalJsonWriter &operator=(const CanonicalJsonWriter &) = delete;

  void beginObject() { open('{', false); }
  void endObject() { close('}'); }
  void beginArray() { open('[', true); }
  void endArray() { close(']'); }

  // The next member's key; its value follows.
  void key(std::string_view name) {
    requireUtf8(name);
    if (!canonical_json::needsEscape(name)) {
      plainKey(name);
      return;
    }
    char *out = reserve(prefixRoom());
    commit(itemPrefix(out, frames_.back()));
    quotedEscaped(name);
    put(layout_ == Layout::pretty ? std::string_view(" : ") : std::string_view(":"));
  }

  // The same for a key spelled in the code, that has nothing to escape: it is copied as it is.
  void plainKey(std::string_view name) {
    assert(!canonical_json::needsEscape(name));
    char *out = reserve(prefixRoom() + name.size() + 5);
    out = itemPrefix(out, frames_.back());
    out = quotedPlain(out, name);
    if (layout_ == Layout::pretty) {
      std::memcpy(out, " : ", 3);
      out += 3;
    } else {
      *out++ = ':';
    }
    commit(out);
  }

  void string(std::string_view text) {
    requireUtf8(text);
    if (canonical_json::needsEscape(text)) {
      commit(valuePrefix(reserve(prefixRoom())));
      quotedEscaped(text);
      return;
    }
    char *out = reserve(prefixRoom() + text.size() + 2);
    commit(quotedPlain(valuePrefix(out), text));
  }

  void number(double value);

  void integer(std::int64_t value) {
    char *out = valuePrefix(reserve(prefixRoom() + 24));
    commit(std::to_chars(out, out + 24, value).ptr);
  }

  // Everything written (Output::bytes).
  std::string takeBytes();
  // Lower-case hex SHA-256 of everything written (Output::sha256); once, at the end.
  std::string hexDigest();

private:
  struct Frame {
    bool array;
    bool hasItems;
  };
  // The last numbers written and their text: a figure that repeats (open, low and close of a
  // quiet day) is copied rather than formatted again.
  struct RecentNumber {
    std::uint64_t bits = 0;
    std::size_t length = 0;
    char text[32] = {};
  };
  static constexpr std::size_t kRecentNumbers = 4;
  // Every write reserves its whole room once, then writes through a plain pointer.
  char *reserve(std::size_t bytes) {
    if (capacity_ - used_ < bytes)
      makeRoom(bytes);
    return buffer_.get() + used_;
  }
  void commit(const char *end) { used_ = static_cast<std::size_t>(end - buffer_.get()); }
  void put(char c) {
    *reserve(1) = c;
    ++used_;
  }
  void put(std::string_view text) {
    std::memcpy(reserve(text.size()), text.data(), text.size());
    used_ += text.size();
  }

  // Room for an item's separator and, laid out pretty, its line feed and indent.
  std::size_t prefixRoom() const { return layout_ == Layout::pretty ? 2 + 2 * frames_.size() : 1; }

  char *itemPrefix(char *out, Frame &frame) {
    if (frame.hasItems)
      *out++ = ',';
    frame.hasItems = true;
    if (layout_ == Layout::pretty) {
      *out++ = '\n';
      std::memset(out, ' ', 2 * frames_.size());
      out += 2 * frames_.size();
    }
    return out;
  }

  // A value inside an array is preceded by its separator; inside an object the key wrote it.
  char *valuePrefix(char *out) {
    if (frames_.empty() || !frames_.back().array)
      return out;
    return itemPrefix(out, frames_.back());
  }

  static char *quotedPlain(char *out, std::string_view text) {
    *out++ = '"';
    std::memcpy(out, text.data(), text.size());
    out += text.size();
    *out++ = '"';
    return out;
  }

  static void requireUtf8(std::string_view text) {
    if (!canonical_json::isAscii(text))
      requireValidUtf8(text);
  }
  static void requireValidUtf8(std::string_view text);
  void quotedEscaped(std::string_view text);
  void newline(std::size_t level);
  void open(char bracket, bool array);
  void close(char bracket);
  void makeRoom(std::size_t bytes);
  void flushToDigest();

  Layout layout_;
  Output output_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  std::size_t capacity_ = 0;
  std::vector<Frame> frames_;
  RecentNumber recent_[kRecentNumbers];
  std::size_t recentNext_ = 0;
  struct Digest;
  std::unique_ptr<Digest> digest_;
};

} // namespace lv
