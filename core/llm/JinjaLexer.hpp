// Splits a chat template into text and tag tokens, applying whitespace control.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lv::jinja {

struct Token {
  enum class Kind { text, expressionOpen, expressionClose, statementOpen, statementClose, name, string, integer, number, symbol, end };
  Kind kind = Kind::end;
  std::string text;  // the text, name, decoded string literal, number or operator
  int line = 1;
};

// Lexes with trim_blocks and lstrip_blocks on and the source's one trailing newline dropped.
// Throws TemplateError on an unterminated tag, comment or string.
std::vector<Token> lexTemplate(std::string_view source);

} // namespace lv::jinja
