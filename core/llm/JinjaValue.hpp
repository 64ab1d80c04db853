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

namespace lv {
class CancelToken;
}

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
inline constexpr std::string_view kTemplateIntegerLiteralText = "The chat template writes an integer past 64 bits";
inline constexpr std::string_view kTemplateNumberLiteralText = "The chat template writes a number too large for a double";

// A render may run only so long and hold only so much, whatever the template asks: lists and dicts
// of at most kMaxTemplateItems entries, kMaxRenderSteps steps (under a second of one core; a long
// conversation through a published template takes some 250000) and kMaxRenderMemoryBytes of lists,
// dicts and texts alive at once.
inline constexpr std::size_t kMaxTemplateItems = 100'000;
inline constexpr std::uint64_t kMaxRenderSteps = 5'000'000;
inline constexpr std::size_t kMaxRenderMemoryBytes = 256u << 20;
inline constexpr std::string_view kTemplateListLengthText = "The chat template builds a list of more than 100000 items";
inline constexpr std::string_view kTemplateDictLengthText = "The chat template builds a dict of more than 100000 keys";
inline constexpr std::string_view kTemplateStepsText = "The chat template takes more than 5000000 steps to render";
inline constexpr std::string_view kTemplateMemoryText = "The chat template holds more than 256 MB of lists, dicts and texts";
static_assert(kMaxTemplateItems == 100'000 && kMaxRenderSteps == 5'000'000 && kMaxRenderMemoryBytes >> 20 == 256,
              "the refusals name the caps");

class Value;
using Array = std::vector<Value>;
using Object = std::vector<std::pair<std::string, Value>>; // insertion order, as Python dicts
struct RenderMemory;

// The work and memory of one render, in force on the calling thread while it lives (budgets nest:
// the innermost counts). Values built meanwhile count against it until they are freed, wherever.
// Values built with none in force (the caller's variables) count against nothing. When it ends, the
// namespaces built under it are emptied: a namespace may hold itself, and nothing else would free it.
class RenderBudget {
public:
  RenderBudget(std::uint64_t steps, std::size_t memoryBytes, const CancelToken *cancel);
  ~RenderBudget();
  RenderBudget(const RenderBudget &) = delete;
  RenderBudget &operator=(const RenderBudget &) = delete;

  // Spends `count` steps of the budget in force, if any: throws TemplateError once they are spent,
  // and GenerationCancelled once the cancel token has fired (looked at every 1024 steps).
  static void spend(std::uint64_t count);
  // Work that grows with what an operation touches, spent as steps of the same budget: bytes
  // copied or compared whole, bytes scanned one by one (searched, decoded, case-mapped, escaped),
  // and items (values copied, compared or visited). Callers spend before the work, or as they go,
  // so no one operation runs long past the budget or the cancel.
  static void spendCopied(std::uint64_t bytes);
  static void spendScanned(std::uint64_t bytes);
  static void spendItems(std::uint64_t items);

private:
  friend class Value;
  // Storage for a value's payload of about `bytes`, counted until it is freed; throws TemplateError
  // past the memory of the budget in force.
  template <typename T> static std::shared_ptr<T> hold(T payload, std::size_t bytes);
  static std::shared_ptr<RenderMemory> reserve(std::size_t bytes);
  static void release(RenderMemory &memory, std::size_t bytes);
  static void track(const std::shared_ptr<Object> &space);

  static void spendWork(std::uint64_t units, std::uint64_t perUnit);

  std::uint64_t steps_;
  std::uint64_t spent_ = 0;
  std::uint64_t work_ = 0;  // work short of a whole step, carried to the next spend
  std::uint64_t sinceCancelCheck_ = 0;
  const CancelToken *cancel_;
  std::shared_ptr<RenderMemory> memory_;
  RenderBudget *outer_;
  std::vector<std::weak_ptr<Object>> namespaces_;
  std::size_t prunedAt_ = 64;
};

template <typename T> std::shared_ptr<T> RenderBudget::hold(T payload, std::size_t bytes) {
  std::shared_ptr<RenderMemory> memory = reserve(bytes);
  if (!memory)
    return std::make_shared<T>(std::move(payload));
  // Reserved before the allocation; released if it throws, and when the last value lets go (the
  // deleter also runs when the shared pointer itself cannot be made).
  T *held = nullptr;
  try {
    held = new T(std::move(payload));
  } catch (...) {
    release(*memory, bytes);
    throw;
  }
  return std::shared_ptr<T>(held, [memory, bytes](T *owned) {
    release(*memory, bytes);
    delete owned;
  });
}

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
  const std::string &asString() const;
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
  void appendRepr(std::string &out) const;

  Kind kind_ = Kind::undefined;
  bool boolean_ = false;
  bool namespace_ = false;
  bool markup_ = false;
  bool tuple_ = false;
  int depth_ = 0;
  std::int64_t integer_ = 0;
  double number_ = 0;
  std::shared_ptr<const std::string> string_;  // shared: a copied value does not copy its text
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
