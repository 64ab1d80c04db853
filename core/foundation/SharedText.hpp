// An immutable text whose copies share one buffer, for texts that many records repeat.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace lv {

// Reads as a const std::string. Copying shares the text instead of copying its bytes; nothing can
// change a shared text, and assigning another text to one copy leaves the others as they were, so it
// behaves as a plain value. Copies may be made and released on any thread. The empty text holds no
// buffer.
class SharedText {
public:
  SharedText() noexcept = default;
  SharedText(std::string text);
  SharedText(std::string_view text) : SharedText(std::string(text)) {}
  SharedText(const char *text) : SharedText(std::string(text)) {}

  const std::string &str() const noexcept { return text_ ? *text_ : emptyText(); }
  operator const std::string &() const noexcept { return str(); }
  operator std::string_view() const noexcept { return str(); }

  bool empty() const noexcept { return str().empty(); }
  std::size_t size() const noexcept { return str().size(); }
  std::size_t rfind(std::string_view text, std::size_t from = std::string::npos) const noexcept {
    return str().rfind(text, from);
  }

  // Whether both hold the same buffer (equal texts made apart hold two).
  bool sharesWith(const SharedText &other) const noexcept { return text_ == other.text_; }

  friend bool operator==(const SharedText &a, const SharedText &b) noexcept {
    return a.text_ == b.text_ || a.str() == b.str();
  }
  friend bool operator==(const SharedText &a, const std::string &b) noexcept { return a.str() == b; }
  friend bool operator==(const SharedText &a, std::string_view b) noexcept { return a.str() == b; }
  friend bool operator==(const SharedText &a, const char *b) noexcept { return a.str() == b; }

  friend std::string operator+(std::string a, const SharedText &b) { return std::move(a.append(b.str())); }
  friend std::string operator+(const SharedText &a, std::string_view b) { return std::string(a.str()).append(b); }

private:
  static const std::string &emptyText() noexcept;

  std::shared_ptr<const std::string> text_;
};

std::ostream &operator<<(std::ostream &out, const SharedText &text);

} // namespace lv
