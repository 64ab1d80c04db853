// Splits a chat template into text and tag tokens, applying whitespace control.
#include "core/llm/JinjaLexer.hpp"

#include "core/llm/JinjaValue.hpp"

#include <cctype>

namespace lv::jinja {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool isNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

class Lexer {
public:
  explicit Lexer(std::string_view source) : src_(source) {}

  std::vector<Token> run() {
    std::size_t pos = 0;
    bool stripLeading = false;   // the previous tag ended with '-'
    bool trimNewline = false;    // the previous tag was a block or comment (trim_blocks)
    while (pos <= src_.size()) {
      const std::size_t tag = findTag(pos);
      std::size_t textStart = pos;
      std::size_t textEnd = tag == std::string_view::npos ? src_.size() : tag;
      if (stripLeading) {
        while (textStart < textEnd && isSpace(src_[textStart]))
          ++textStart;
      } else if (trimNewline) {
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
        while (textEnd > textStart && isSpace(src_[textEnd - 1]))
          --textEnd;
      } else if (opener != '{' && control != '+') {
        textEnd = lstripEnd(textStart, textEnd);
      }
      emitText(textStart, textEnd);
      pos = tag + 2 + ((control == '-' || control == '+') ? 1 : 0);
      if (opener == '#') {
        const std::size_t close = src_.find("#}", pos);
        if (close == std::string_view::npos)
          fail("Missing end of comment tag");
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
    return std::move(tokens_);
  }

private:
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
    const bool atLineStart = lineStart == 0 || src_[lineStart - 1] == '\n';
    return atLineStart ? lineStart : end;
  }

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

  std::size_t lexString(std::size_t pos) {
    const char quote = src_[pos++];
    std::string value;
    while (pos < src_.size() && src_[pos] != quote) {
      char c = src_[pos];
      if (c == '\n')
        ++line_;
      if (c == '\\' && pos + 1 < src_.size()) {
        const char next = src_[++pos];
        switch (next) {
        case 'n': c = '\n'; break;
        case 't': c = '\t'; break;
        case 'r': c = '\r'; break;
        case '0': c = '\0'; break;
        case '\\': case '\'': case '"': c = next; break;
        default:
          value += '\\';
          c = next;
        }
      }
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
    bool isFloat = false;
    if (pos + 1 < src_.size() && src_[pos] == '.' && std::isdigit(static_cast<unsigned char>(src_[pos + 1]))) {
      isFloat = true;
      ++pos;
      while (pos < src_.size() && std::isdigit(static_cast<unsigned char>(src_[pos])))
        ++pos;
    }
    std::string text;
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
  if (source.ends_with("\r\n"))
    source.remove_suffix(2);
  else if (source.ends_with('\n'))
    source.remove_suffix(1);
  return Lexer(source).run();
}

} // namespace lv::jinja
