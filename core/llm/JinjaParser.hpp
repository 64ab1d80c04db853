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
  // blockText: the rendered body of a filter block or a filtered set block, as the chain's input.
  enum class Kind { literal, name, list, dict, attribute, subscript, slice, call, filter, test, unary, binary, conditional, blockText };
  Kind kind = Kind::literal;
  Value literal;
  std::string name;                 // variable, attribute, filter or test name; operator for unary/binary
  std::vector<ExprPtr> operands;    // object, index, list items, dict keys and values in turn, call arguments...
  std::vector<std::pair<std::string, ExprPtr>> keywords;
  bool negated = false;             // "is not"
  bool tuple = false;               // a list written in parentheses
  int line = 1;
  int depth = 1;                    // of the tree below, this node included
};

struct Node;
using Body = std::vector<Node>;

struct Node {
  enum class Kind { text, output, branch, loop, assign, assignBlock, breakLoop, continueLoop, macro, callBlock, filterBlock };
  Kind kind = Kind::text;
  std::string text;                               // text nodes
  ExprPtr expression;                             // output, assign value, loop iterable, the call of a call block
  std::vector<std::pair<ExprPtr, Body>> branches; // if/elif conditions and their bodies
  Body elseBody;                                  // else of if and for
  std::vector<std::string> targets;               // loop or assignment names; macro and caller parameters
  std::vector<ExprPtr> defaults;                  // a parameter's default, null for none
  std::string attribute;                          // set ns.attribute; a macro's name
  ExprPtr filter;                                 // for ... if filter; the filters of a filter or set block
  bool usesVarargs = false;                       // a macro whose body names varargs takes extra arguments
  bool usesKwargs = false;                        // ... and kwargs, extra keywords
  Body body;
  int line = 1;
};

// Parses lexed tokens; throws TemplateError on syntax errors and on statements, filters, tests and
// methods the interpreter does not support, naming them.
Body parseTemplate(const std::vector<Token> &tokens);

} // namespace lv::jinja
