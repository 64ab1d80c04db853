// Splits a chat template into text and tag tokens, applying whitespace control.
#include "core/llm/JinjaLexer.hpp"

#include "core/llm/BpeText.hpp"
#include "core/llm/JinjaValue.hpp"

#include <unicode/uchar.h>

#include <cctype>
#include <cstdint>

namespace lv::jinja {

namespace {

// Cuts a template into a flat list of tokens: runs of plain text, and for each tag an opening
// token, the names, numbers, strings and symbols inside it, and a closing token, with an end token
// last. The outer loop finds the next tag, trims the text before it by the rules of the tags on
// both sides, and hands the tag's inside to a second scanner that returns where to go on. Comments
// produce no token. Malformed input ends in a TemplateError that names a line.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool isNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Keeps only a view of the source, which must outlive it, and run() moves the tokens out, so an
// instance is good for one run.
class Lexer {
public:
  explicit Lexer(std::string_view source) : src_(source) {}

  std::vector<Token> run() {
    std::size_t pos = 0;
    bool stripLeading = false;   // the previous tag ended with '-'
    bool trimNewline = false;    // the previous tag was a block or comment (trim_blocks)
    // Equality is allowed so that a source ending in a tag, or an empty one, gets a last pass that
    // finds no tag and breaks.
    while (pos <= src_.size()) {
      const std::size_t tag = findTag(pos);
      std::size_t textStart = pos;
      std::size_t textEnd = tag == std::string_view::npos ? src_.size() : tag;
      if (stripLeading) {
        while (textStart < textEnd && isSpace(src_[textStart]))
          ++textStart;
      } else if (trimNewline) {
        // Removes one line break at most: after a block tag, "\n\nHi" becomes "\nHi".
        if (textStart < textEnd && src_[textStart] == '\n')
          ++textStart;
        else if (textStart + 1 < textEnd && src_[textStart] == '\r' && src_[textStart + 1] == '\n')
          textStart += 2;
      }
      if (tag == std::string_view::npos) {
        emitText(textStart, textEnd);
        break;
      }
      const char opener = src_[tag + 1];
      const char control = tag + 2 < src_.size() ? src_[tag + 2] : '\0';
      if (control == '-') {
        // Unlike the indentation rule below, this takes line breaks too. It stops at textStart, so
        // it cannot reach back into the previous tag.
        while (textEnd > textStart && isSpace(src_[textEnd - 1]))
          --textEnd;
      } else if (opener != '{' && control != '+') {
        // Block and comment tags lose their indentation; `{{` keeps it, and so does a tag opened
        // with '+'.
        textEnd = lstripEnd(textStart, textEnd);
      }
      emitText(textStart, textEnd);
      // The control character is skipped here, or lexTag() would read it as an operator: `{{-1}}`
      // is a trim mark and the number 1.
      pos = tag + 2 + ((control == '-' || control == '+') ? 1 : 0);
      if (opener == '#') {
        const std::size_t close = src_.find("#}", pos);
        if (close == std::string_view::npos)
          fail("Missing end of comment tag");
        // In `{#-#}` the only dash belongs to the opener. There `close` equals `pos`, so it does
        // not count for the closing side as well.
        stripLeading = close > pos && src_[close - 1] == '-';
        trimNewline = !stripLeading;
        countLines(tag, close + 2);
        pos = close + 2;
        continue;
      }
      const bool isExpression = opener == '{';
      push(isExpression ? Token::Kind::expressionOpen : Token::Kind::statementOpen, "");
      bool closeStrips = false;
      pos = lexTag(pos, isExpression, closeStrips);
      push(isExpression ? Token::Kind::expressionClose : Token::Kind::statementClose, "");
      stripLeading = closeStrips;
      trimNewline = !isExpression && !closeStrips;
    }
    push(Token::Kind::end, "");
    // A member is not moved on return by itself, so without std::move the whole list would be
    // copied.
    return std::move(tokens_);
  }

private:
  // A match guarantees that the character after the brace exists, which run() relies on. A lone
  // `{` stays text.
  std::size_t findTag(std::size_t from) const {
    for (std::size_t i = from; i + 1 < src_.size(); ++i)
      if (src_[i] == '{' && (src_[i + 1] == '{' || src_[i + 1] == '%' || src_[i + 1] == '#'))
        return i;
    return std::string_view::npos;
  }

  // lstrip_blocks: spaces and tabs between a line start and a block tag are dropped.
  std::size_t lstripEnd(std::size_t start, std::size_t end) const {
    std::size_t lineStart = end;
    while (lineStart > start && (src_[lineStart - 1] == ' ' || src_[lineStart - 1] == '\t'))
      --lineStart;
    // This may look at a character before `start` on purpose. Between two block tags on successive
    // lines the line break was already trimmed, yet src_[start - 1] still shows that a line begins
    // there.
    const bool atLineStart = lineStart == 0 || src_[lineStart - 1] == '\n';
    return atLineStart ? lineStart : end;
  }

  // The token is pushed before its lines are counted, so it carries the line on which it starts.
  void emitText(std::size_t start, std::size_t end) {
    if (end > start)
      push(Token::Kind::text, std::string(src_.substr(start, end - start)));
    countLines(start, end);
  }

  void countLines(std::size_t start, std::size_t end) {
    for (std::size_t i = start; i < end && i < src_.size(); ++i)
      if (src_[i] == '\n')
        ++line_;
  }

  void push(Token::Kind kind, std::string text) { tokens_.push_back(Token{kind, std::move(text), line_}); }

  [[noreturn]] void fail(const std::string &message) const {
    throw TemplateError(message + " (line " + std::to_string(line_) + ")");
  }

  // Lexes the inside of {{ }} or {% %}; returns the position after the closing tag.
  std::size_t lexTag(std::size_t pos, bool isExpression, bool &closeStrips) {
    const char closer = isExpression ? '}' : '%';
    // Braces opened inside the tag must close first. In `{{ {'a': {'b': 1}} }}` the first `}}`
    // comes at depth 2 and gives two symbols; the second comes at depth 0 and ends the tag.
    int braceDepth = 0;
    while (true) {
      while (pos < src_.size() && isSpace(src_[pos])) {
        if (src_[pos] == '\n')
          ++line_;
        ++pos;
      }
      if (pos >= src_.size())
        fail("Unexpected end of template inside a tag");
      const char c = src_[pos];
      // The closing forms are tested before the symbols, or the dash of `-}}` would become a
      // minus.
      if (c == '-' && pos + 2 < src_.size() + 0 && src_[pos + 1] == closer && src_[pos + 2] == '}' && braceDepth == 0) {
        closeStrips = true;
        return pos + 3;
      }
      if (c == '+' && !isExpression && pos + 2 < src_.size() && src_[pos + 1] == '%' && src_[pos + 2] == '}')
        return pos + 3;
      if (c == closer && pos + 1 < src_.size() && src_[pos + 1] == '}' && braceDepth == 0) {
        closeStrips = false;
        return pos + 2;
      }
      // Strings are taken whole, so a `%}` or `}}` between quotes does not end the tag.
      if (c == '\'' || c == '"') {
        pos = lexString(pos);
        continue;
      }
      if (std::isdigit(static_cast<unsigned char>(c))) {
        pos = lexNumber(pos);
        continue;
      }
      if (isNameStart(c)) {
        const std::size_t start = pos;
        while (pos < src_.size() && isNameChar(src_[pos]))
          ++pos;
        push(Token::Kind::name, std::string(src_.substr(start, pos - start)));
        continue;
      }
      // Tried before the single characters, so `**` is one token and not two. A lone `!` is in
      // neither set and is refused.
      static constexpr std::string_view twoChar[] = {"==", "!=", "<=", ">=", "//", "**"};
      bool matched = false;
      for (const auto op : twoChar) {
        if (src_.substr(pos, 2) == op) {
          push(Token::Kind::symbol, std::string(op));
          pos += 2;
          matched = true;
          break;
        }
      }
      if (matched)
        continue;
      if (std::string_view("+-*/%~<>=()[]{}.,:|").find(c) == std::string_view::npos)
        fail(std::string("Unexpected character '") + c + "'");
      if (c == '{')
        ++braceDepth;
      if (c == '}')
        --braceDepth;
      push(Token::Kind::symbol, std::string(1, c));
      ++pos;
    }
  }

  // Reads `count` hex digits at `pos` into a code point, or fails naming the escape.
  std::uint32_t hexEscape(std::size_t pos, std::size_t count, char kind) const {
    // Each digit shifts by 16: \x41 gives 4 * 16 + 1 = 65, "A". Eight digits just fill 32 bits.
    // Past the end of the source a zero byte stands in, which is no hex digit and so fails.
    std::uint32_t cp = 0;
    for (std::size_t k = 0; k < count; ++k) {
      const char c = pos + k < src_.size() ? src_[pos + k] : '\0';
      if (!std::isxdigit(static_cast<unsigned char>(c)))
        fail(std::string("Truncated \\") + kind + " escape in a string literal");
      cp = cp * 16 + static_cast<std::uint32_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10));
    }
    return cp;
  }

  void appendCodePoint(std::string &value, std::uint32_t cp) const {
    // Surrogates and values above 0x10FFFF have no valid UTF-8 form.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      fail("A string literal names a code point that is not a character");
    bpe::appendUtf8(value, cp);
  }

  // Decodes one escape after the backslash at `pos` as Python's unicode-escape does; returns the
  // position after it.
  std::size_t lexEscape(std::size_t pos, std::string &value) {
    // Reading pos + 1 relies on lexString(), which calls this only if a character follows the
    // backslash.
    const char next = src_[pos + 1];
    switch (next) {
    case '\n': ++line_; return pos + 2;  // a line continuation: both dropped
    case '\r': ++line_; return pos + (src_.substr(pos + 1, 2) == "\r\n" ? 3 : 2);
    case 'n': value += '\n'; return pos + 2;
    case 't': value += '\t'; return pos + 2;
    case 'r': value += '\r'; return pos + 2;
    case 'a': value += '\a'; return pos + 2;
    case 'b': value += '\b'; return pos + 2;
    case 'f': value += '\f'; return pos + 2;
    case 'v': value += '\v'; return pos + 2;
    case '\\': case '\'': case '"': value += next; return pos + 2;
    // The digits name a code point, not a byte, so \xe9 adds the two UTF-8 bytes of U+00E9. The
    // returned offset covers the backslash, the letter and the digits.
    case 'x': appendCodePoint(value, hexEscape(pos + 2, 2, 'x')); return pos + 4;
    case 'u': appendCodePoint(value, hexEscape(pos + 2, 4, 'u')); return pos + 6;
    case 'U': appendCodePoint(value, hexEscape(pos + 2, 8, 'U')); return pos + 10;
    case 'N': {
      const std::size_t close = src_.find('}', pos + 2);
      if (src_.substr(pos + 2, 1) != "{" || close == std::string_view::npos)
        fail("Malformed \\N character escape in a string literal");
      std::string name(src_.substr(pos + 3, close - pos - 3));
      // Makes the lookup ignore case: \N{bullet} and \N{BULLET} name the same character.
      for (char &c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      UErrorCode status = U_ZERO_ERROR;
      UChar32 cp = u_charFromName(U_UNICODE_CHAR_NAME, name.c_str(), &status);
      if (U_FAILURE(status)) {
        // ICU functions return at once when the status already holds an error, so it is cleared
        // before the alias lookup.
        status = U_ZERO_ERROR;
        cp = u_charFromName(U_CHAR_NAME_ALIAS, name.c_str(), &status);
      }
      if (U_FAILURE(status) || cp < 0)
        fail("Unknown Unicode character name '" + name + "' in a string literal");
      appendCodePoint(value, static_cast<std::uint32_t>(cp));
      return close + 1;
    }
    default:
      break;
    }
    if (next >= '0' && next <= '7') {
      std::uint32_t cp = 0;
      // Takes one to three octal digits: \101 is 1 * 64 + 0 * 8 + 1 = 65, "A", and a fourth digit
      // would be ordinary text.
      std::size_t k = pos + 1;
      for (; k < pos + 4 && k < src_.size() && src_[k] >= '0' && src_[k] <= '7'; ++k)
        cp = cp * 8 + static_cast<std::uint32_t>(src_[k] - '0');
      appendCodePoint(value, cp);
      return k;
    }
    // Python keeps an unknown escape as it is written.
    value += '\\';
    // Only the backslash is consumed; lexString() then reads the next character as ordinary text,
    // so \d yields both.
    return pos + 1;
  }

  std::size_t lexString(std::size_t pos) {
    const char quote = src_[pos++];
    std::string value;
    while (pos < src_.size() && src_[pos] != quote) {
      const char c = src_[pos];
      // A backslash as the very last character is copied as it is, and the literal then fails as
      // unterminated.
      if (c == '\\' && pos + 1 < src_.size()) {
        pos = lexEscape(pos, value);
        continue;
      }
      if (c == '\n' || c == '\r') {
        // Line breaks inside a literal read as "\n", whichever the file uses.
        ++line_;
        value += '\n';
        pos += src_.substr(pos, 2) == "\r\n" ? 2 : 1;
        continue;
      }
      // Copying byte by byte keeps UTF-8 intact, since no byte of a multi-byte character equals a
      // quote, a backslash or a line break.
      value += c;
      ++pos;
    }
    if (pos >= src_.size())
      fail("Unterminated string literal");
    push(Token::Kind::string, std::move(value));
    return pos + 1;
  }

  std::size_t lexNumber(std::size_t pos) {
    const std::size_t start = pos;
    while (pos < src_.size() && (std::isdigit(static_cast<unsigned char>(src_[pos])) || src_[pos] == '_'))
      ++pos;
    const auto digitAt = [&](std::size_t i) { return i < src_.size() && std::isdigit(static_cast<unsigned char>(src_[i])); };
    bool isFloat = false;
    // The point belongs to the number only if a digit follows; otherwise it is left to become a
    // symbol of its own.
    if (src_.substr(pos, 1) == "." && digitAt(pos + 1)) {
      isFloat = true;
      ++pos;
      while (digitAt(pos) || (pos < src_.size() && src_[pos] == '_'))
        ++pos;
    }
    // An exponent makes a float even without a point: 1e16, 2.5E-3.
    if (pos < src_.size() && (src_[pos] == 'e' || src_[pos] == 'E')) {
      const std::size_t sign = pos + 1 < src_.size() && (src_[pos + 1] == '+' || src_[pos + 1] == '-') ? 1 : 0;
      // Without a digit after the `e` and its optional sign, nothing is consumed: `2em` gives the
      // integer 2 and the name `em`.
      if (digitAt(pos + 1 + sign)) {
        isFloat = true;
        pos += 1 + sign;
        while (digitAt(pos) || (pos < src_.size() && src_[pos] == '_'))
          ++pos;
      }
    }
    std::string text;
    // Underscores only group digits, so 1_000 becomes "1000". The token keeps text, and converting
    // it is left to whoever reads the tokens.
    for (const char c : src_.substr(start, pos - start))
      if (c != '_')
        text += c;
    push(isFloat ? Token::Kind::number : Token::Kind::integer, std::move(text));
    return pos;
  }

  std::string_view src_;
  std::vector<Token> tokens_;
  int line_ = 1;
};

} // namespace

std::vector<Token> lexTemplate(std::string_view source) {
  // One final line break is dropped, so "Hi\n\n" keeps one. The two-character form is tested
  // first, or a '\r' would stay behind.
  if (source.ends_with("\r\n"))
    source.remove_suffix(2);
  else if (source.ends_with('\n'))
    source.remove_suffix(1);
  return Lexer(source).run();
}

} // namespace lv::jinja
