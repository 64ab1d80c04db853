// Values of the chat-template language: Python-like data with Jinja's undefined.
#pragma once

#include "core/foundation/JsonFwd.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lv::jinja {

// A template failure; what() is the message (for raise_exception, the template's own text).
class TemplateError : public std::runtime_error {
public:
  explicit TemplateError(const std::string &message) : std::runtime_error(message) {}
};

// A chat template is outside input: it may nest, and its texts may grow, only this far.
inline constexpr int kMaxTemplateNesting = 512;
inline constexpr std::size_t kMaxTemplateTextBytes = 8u << 20;
inline constexpr std::string_view kTemplateTextLengthText = "The chat template builds a text longer than 8 MB";
static_assert(kMaxTemplateTextBytes >> 20 == 8, "the refusal names the cap");
// Its integers are 64 bits (Python's are not): a result past them is refused, never wrapped.
inline constexpr std::string_view kTemplateIntegerRangeText = "The chat template computes an integer past 64 bits";

class Value;
using Array = std::vector<Value>;
using Object = std::vector<std::pair<std::string, Value>>; // insertion order, as Python dicts
struct Arguments;
using Function = std::function<Value(Arguments &)>;

class Value {
public:
  enum class Kind { undefined, none, boolean, integer, number, string, array, object, function };

  Value() = default;
  static Value none();
  static Value boolean(bool value);
  static Value integer(std::int64_t value);
  static Value number(double value);
  // string() throws TemplateError past kMaxTemplateTextBytes; array() and object() past kMaxTemplateNesting.
  static Value string(std::string value);
  // A `safe` text: joined with + to a plain text, it escapes the plain one, as markupsafe does.
  static Value markup(std::string value);
  static Value array(Array values = {});
  // A list that prints as Python prints a tuple: (1, 2), (1,).
  static Value tuple(Array values);
  static Value object(Object fields = {}, bool isNamespace = false);
  static Value function(Function function);
  // A JSON document as template data; the ordered form keeps the caller's key order.
  static Value fromJson(const Json &json);
  static Value fromJson(const nlohmann::ordered_json &json);

  Kind kind() const { return kind_; }
  bool isUndefined() const { return kind_ == Kind::undefined; }
  bool isNone() const { return kind_ == Kind::none; }
  bool isString() const { return kind_ == Kind::string; }
  bool isNumeric() const { return kind_ == Kind::integer || kind_ == Kind::number || kind_ == Kind::boolean; }
  bool isNamespace() const { return kind_ == Kind::object && namespace_; }
  bool isMarkup() const { return kind_ == Kind::string && markup_; }

  bool asBool() const { return boolean_; }
  std::int64_t asInteger() const;  // booleans count as 0 and 1
  double asNumber() const;
  const std::string &asString() const { return string_; }
  const Array &asArray() const { return *array_; }
  const Object &asObject() const { return *object_; }
  Object &mutableObject() { return *object_; }  // namespaces only: their fields may be assigned
  const Function &asFunction() const { return *function_; }

  // How deep lists and dicts nest in this value (0 for a scalar).
  int depth() const { return depth_; }

  // Key look-up in an object; undefined when absent or not an object.
  Value field(const std::string &key) const;
  bool truthy() const;
  // What {{ value }} prints: Python's str().
  std::string str() const;
  // Python's repr(), used inside printed lists and dicts.
  std::string repr() const;
  bool operator==(const Value &other) const;

private:
  Kind kind_ = Kind::undefined;
  bool boolean_ = false;
  bool namespace_ = false;
  bool markup_ = false;
  bool tuple_ = false;
  int depth_ = 0;
  std::int64_t integer_ = 0;
  double number_ = 0;
  std::string string_;
  std::shared_ptr<Array> array_;
  std::shared_ptr<Object> object_;
  std::shared_ptr<Function> function_;
};

// Positional and keyword arguments of a call.
struct Arguments {
  std::vector<Value> positional;
  std::vector<std::pair<std::string, Value>> keywords;

  // The argument at `index` or under `name`; undefined when neither was passed.
  Value get(std::size_t index, const std::string &name) const;
};

// json.dumps(value, ensure_ascii=False, indent=indent, sort_keys=sortKeys); indent < 0 means none.
std::string toJsonText(const Value &value, int indent, bool sortKeys);

} // namespace lv::jinja
