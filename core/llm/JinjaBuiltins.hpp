// Operators, filters, tests and methods of the chat-template language, with Python's semantics.
#pragma once

#include "core/llm/JinjaValue.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace lv::jinja {

// obj.name: a key of a dict (or namespace), else a bound method of str, dict or list; else undefined.
Value attributeOf(const Value &object, const std::string &name);
// obj[key]: list index (negative from the end), dict key, string character; undefined when missing.
Value subscriptOf(const Value &object, const Value &key);
// obj[start:stop:step] on lists and strings; none parts take Python's defaults.
Value sliceOf(const Value &object, const Value &start, const Value &stop, const Value &step, int line);
// A text's characters, a value each: a step per character, spent before any is built.
Array characterValues(const std::string &text);
// needle in haystack: substring, list member or dict key.
bool contains(const Value &haystack, const Value &needle, int line);
// -1, 0 or 1; numbers with numbers, strings with strings, otherwise a TemplateError.
int compareValues(const Value &left, const Value &right, int line);
// -value; the one integer with no 64-bit negation is refused.
std::int64_t negatedInteger(std::int64_t value, int line);
// + - * / // % ** with Python's int and float rules; + also joins strings and lists.
Value arithmetic(const std::string &op, const Value &left, const Value &right, int line);

// value|name(args); throws TemplateError for an unknown filter.
Value applyFilter(const std::string &name, const Value &input, Arguments &args, int line);
// value is name(args); throws TemplateError for an unknown test.
bool applyTest(const std::string &name, const Value &input, Arguments &args, int line);

// What the parser lets through: the filters, tests and methods above.
bool isSupportedFilter(const std::string &name);
bool isSupportedTest(const std::string &name);
bool isSupportedMethod(const std::string &name);
// The reference engine's own globals that are not offered here (lipsum, cycler, joiner).
bool isUnsupportedGlobal(const std::string &name);

} // namespace lv::jinja
