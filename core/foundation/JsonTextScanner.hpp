// A validating reader of JSON text that walks it in place: members, elements and decoded strings, no tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <string_view>
#include <vector>

namespace lv {

// Reads one JSON text front to back. Malformed input (bad syntax, control bytes or ill-formed
// UTF-8 inside strings, lone surrogate escapes in any string, member names and skipped values
// included, a number beyond the range of a double, nesting deeper than 512) throws
// JsonSyntaxError "The data is not valid JSON (byte <n>)." naming the 1-based offset of the
// offending byte.
class JsonTextScanner {
public:
  explicit JsonTextScanner(std::string_view text) : text_(text) {}

  std::size_t offset() const { return pos_; }
  // The first byte of the next value after white space: '{', '[', '"', a digit, '-', 't', 'f' or
  // 'n'; anything else (the end included) throws.
  char peekValue();

  // An object's members: beginObject(), then nextMember(key) until it returns false (the closing
  // brace consumed); after each true the member's value must be read or skipped.
  void beginObject();
  bool nextMember(std::string &key);
  // An array's elements, the same way: nextElement() until false.
  void beginArray();
  bool nextElement();

  // The next value, which must be a string; the view is valid until the next call that reads text.
  std::string_view readString();
  // The same, telling whether the decoded text is pure ASCII (an escape such as "\u00C9" is not),
  // as walkStringValues reports it.
  std::string_view readString(bool &ascii);
  // True (and the literal consumed) when the next value is null.
  bool takeNull();
  // Skips the next value of any kind, checking it whole.
  void skipValue();
  // Only white space remains.
  void finish();

  // Hands every string value (never a member name) of the next value to `visit` in text order,
  // with whether its decoded text is pure ASCII. A visit that returns true stops the walk there, leaving the
  // scanner inside the value.
  template <class Visit> void walkStringValues(Visit &&visit);

  [[noreturn]] void fail() const;

private:
  struct Span {
    std::size_t begin = 0;
    std::size_t end = 0; // the closing quote
    bool escaped = false;
    bool ascii = true;
  };

  void skipSpace();
  // Steps over `c` when it comes next.
  bool consume(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  // Before the next member or element: false (the container closed) at `close`, otherwise past the
  // comma that separates it from the one before.
  bool nextInContainer(char close);
  Span scanString(); // at the opening quote; leaves pos_ after the closing quote
  std::string_view decoded(const Span &span);
  // The code unit of the "\uXXXX" escape at pos_.
  std::uint32_t escapedUnit() const;
  void skipNumber();
  void skipLiteral(std::string_view word);
  template <class Visit> bool walk(Visit &visit, int depth);
  struct SkipStrings {
    bool operator()(std::string_view, bool) const { return false; }
  };

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string scratch_;
  std::vector<char> first_; // per open object or array: no member or element read yet
};

template <class Visit> void JsonTextScanner::walkStringValues(Visit &&visit) { walk(visit, 0); }

template <class Visit> bool JsonTextScanner::walk(Visit &visit, int depth) {
  if (depth > 512)
    fail();
  const char next = peekValue();
  if (next == '"') {
    const Span span = scanString();
    if constexpr (std::is_same_v<std::remove_cvref_t<Visit>, SkipStrings>)
      return false;
    else
      return visit(decoded(span), span.ascii);
  }
  if (next == '{') {
    ++pos_;
    skipSpace();
    if (pos_ < text_.size() && text_[pos_] == '}') {
      ++pos_;
      return false;
    }
    while (true) {
      skipSpace();
      if (pos_ >= text_.size() || text_[pos_] != '"')
        fail();
      scanString();
      skipSpace();
      if (pos_ >= text_.size() || text_[pos_] != ':')
        fail();
      ++pos_;
      if (walk(visit, depth + 1))
        return true;
      skipSpace();
      if (consume(','))
        continue;
      if (consume('}'))
        return false;
      fail();
    }
  }
  if (next == '[') {
    ++pos_;
    skipSpace();
    if (consume(']'))
      return false;
    while (true) {
      if (walk(visit, depth + 1))
        return true;
      skipSpace();
      if (consume(','))
        continue;
      if (consume(']'))
        return false;
      fail();
    }
  }
  if (next == '-' || (next >= '0' && next <= '9'))
    skipNumber();
  else if (next == 't')
    skipLiteral("true");
  else if (next == 'f')
    skipLiteral("false");
  else
    skipLiteral("null");
  return false;
}

} // namespace lv
