// The syntax tree of a chat template and the parser that builds it from tokens.
#pragma once

#include "core/llm/JinjaLexer.hpp"
#include "core/llm/JinjaValue.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace lv::jinja {

struct Expr;
using ExprPtr = std::shared_ptr<const Expr>;

struct Expr {
  enum class Kind { literal, name, list, dict, attribute, subscript, slice, call, filter, test, unary, binary, conditional };
  Kind kind = Kind::literal;
  Value literal;
  std::string name;                 // variable, attribute, filter or test name; operator for unary/binary
  std::vector<ExprPtr> operands;    // object, index, list items, dict keys and values in turn, call arguments...
  std::vector<std::pair<std::string, ExprPtr>> keywords;
  bool negated = false;             // "is not"
  int line = 1;
  int depth = 1;                    // of the tree below, this node included
};

struct Node;
using Body = std::vector<Node>;

struct Node {
  enum class Kind { text, output, branch, loop, assign, assignBlock, breakLoop, continueLoop };
  Kind kind = Kind::text;
  std::string text;                               // text nodes
  ExprPtr expression;                             // output, assign value, loop iterable
  std::vector<std::pair<ExprPtr, Body>> branches; // if/elif conditions and their bodies
  Body elseBody;                                  // else of if and for
  std::vector<std::string> targets;               // loop or assignment names
  std::string attribute;                          // set ns.attribute
  ExprPtr filter;                                 // for ... if filter
  Body body;
  int line = 1;
};

// Parses lexed tokens; throws TemplateError on syntax errors or unsupported statements.
Body parseTemplate(const std::vector<Token> &tokens);

} // namespace lv::jinja
