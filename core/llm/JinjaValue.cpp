// Values of the chat-template language: construction, truthiness, printing, equality, JSON text.
#include "core/llm/JinjaValue.hpp"

#include "core/foundation/Http.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/llm/Generator.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace lv::jinja {

namespace {

[[noreturn]] void failValueTooDeep() {
  throw TemplateError("The chat template nests lists and dicts more than " + std::to_string(kMaxTemplateNesting) + " deep.");
}

// Printing and comparing walk a value recursively; a namespace may even hold itself.
// Each level visited is a step: a list that holds one list twice, forty deep, prints and compares
// in 2^40 visits.
class ValueWalkDepth {
public:
  // The step is spent before the level is raised, so a spend that throws leaves the count as it
  // was.
  ValueWalkDepth() {
    RenderBudget::spend(1);
    if (++level_ > kMaxTemplateNesting) {
      // The destructor does not run for an object whose constructor throws, so the level is put
      // back here. Otherwise each refusal would leave this thread one level short for later walks.
      --level_;
      failValueTooDeep();
    }
  }
  ~ValueWalkDepth() { --level_; }
  ValueWalkDepth(const ValueWalkDepth &) = delete;
  ValueWalkDepth &operator=(const ValueWalkDepth &) = delete;

private:
  // One count per thread, shared by printing, JSON output and comparison, so a walk started inside
  // another goes on from its depth.
  static thread_local int level_;
};

thread_local int ValueWalkDepth::level_ = 0;

// The innermost budget alive on this thread. It is null outside a render, and spend, reserve and
// track then do nothing.
thread_local RenderBudget *currentBudget = nullptr;
// Added to each payload by reserve and taken off again by release. Both must use the same figure,
// or the live count drifts.
constexpr std::size_t kHoldOverheadBytes = 64;

// What work costs, in 1/256 of a step: on one core a step takes some 50 ns, about as long as
// copying 128 bytes, scanning 16 or touching 4 values.
constexpr std::uint64_t kWorkPerStep = 256;
constexpr std::uint64_t kWorkPerCopiedByte = 2;
constexpr std::uint64_t kWorkPerScannedByte = 16;
constexpr std::uint64_t kWorkPerItem = 64;

// asString returns a reference, so a value without a text needs a string that outlives the call.
const std::string kEmptyText;

// Growing texts are checked as they grow, so no text much past the cap is ever built.
void checkTextGrowth(const std::string &text) {
  // A text of exactly the cap passes. Callers check after appending, so a text can run past the
  // cap by the piece just added before it is refused.
  if (text.size() > kMaxTemplateTextBytes)
    throw TemplateError(std::string(kTemplateTextLengthText) + ".");
}

// A list or dict printed costs a step as it is walked (ValueWalkDepth); any other value, here.
void spendPrintedItem(const Value &item) {
  // Lists and dicts are left out because the ValueWalkDepth guard charges them on entry; a step
  // here would count them twice.
  if (item.kind() != Value::Kind::array && item.kind() != Value::Kind::object)
    RenderBudget::spend(1);
}

} // namespace

// The memory account of one render. The budget and the deleter of each payload counted against it
// share ownership, so a value that outlives its budget still has an account to release to. The
// count is atomic because the last copy of a value may be dropped on another thread.
struct RenderMemory {
  std::atomic<std::size_t> live{0};
  std::size_t limit = 0;
};

// outer_ takes the budget in force before the body puts this one in its place. Budgets therefore
// have to end in the reverse order of their making, on the thread that made them.
RenderBudget::RenderBudget(std::uint64_t steps, std::size_t memoryBytes, const CancelToken *cancel)
    : steps_(steps), cancel_(cancel), memory_(std::make_shared<RenderMemory>()), outer_(currentBudget) {
  memory_->limit = memoryBytes;
  currentBudget = this;
}

// Emptying the fields breaks the cycle of a namespace that holds itself, whose share count would
// never reach zero. The locked pointer keeps the dict alive while its fields are destroyed. A
// namespace value kept past the render is found empty.
RenderBudget::~RenderBudget() {
  for (const std::weak_ptr<Object> &space : namespaces_)
    if (const std::shared_ptr<Object> fields = space.lock())
      fields->clear();
  currentBudget = outer_;
}

// Only weak pointers are kept, so tracking does not prolong the life of a namespace that is freed
// during the render.
void RenderBudget::track(const std::shared_ptr<Object> &space) {
  RenderBudget *budget = currentBudget;
  if (!budget)
    return;
  // Those already freed are dropped now and then, so the list follows the live ones.
  if (budget->namespaces_.size() >= budget->prunedAt_) {
    std::erase_if(budget->namespaces_, [](const std::weak_ptr<Object> &space) { return space.expired(); });
    // The next pruning waits until the list has doubled, which keeps the mean cost of a push
    // constant. With 50 left alive the threshold becomes 100; with 10 it stays at 64.
    budget->prunedAt_ = std::max<std::size_t>(64, 2 * budget->namespaces_.size());
  }
  budget->namespaces_.push_back(space);
}

void RenderBudget::spend(std::uint64_t count) {
  RenderBudget *budget = currentBudget;
  if (!budget)
    return;
  // spent_ never passes steps_, so the subtraction cannot wrap, and comparing with what is left
  // avoids overflowing a sum. With 100 steps and 90 spent, a count of 10 still passes and 11 is
  // refused.
  if (count > budget->steps_ - budget->spent_) {
    // Marked as used up, so that any later spend of one step or more under this budget throws
    // again, even if something caught the first error.
    budget->spent_ = budget->steps_;
    throw TemplateError(std::string(kTemplateStepsText) + ".");
  }
  budget->spent_ += count;
  budget->sinceCancelCheck_ += count;
  // Asking the token is put off until 1024 steps have gathered, so small spends stay cheap. One
  // large spend reaches the check at once.
  if (budget->sinceCancelCheck_ < 1024)
    return;
  budget->sinceCancelCheck_ = 0;
  if (budget->cancel_ && budget->cancel_->isCancelled())
    throw GenerationCancelled();
}

// Turns units of work into whole steps and carries the remainder. Copying 100 bytes is 200 units:
// no step yet, 200 carried. The next 100 bytes make 400 in total, which spends one step and
// carries 144. Without the carry, many small copies would cost nothing.
void RenderBudget::spendWork(std::uint64_t units, std::uint64_t perUnit) {
  RenderBudget *budget = currentBudget;
  if (!budget)
    return;
  // Saturated rather than wrapped: work past 64 bits spends the whole budget.
  constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t work = units > most / perUnit ? most : units * perUnit;
  const std::uint64_t total = budget->work_ + std::min(work, most - budget->work_);
  // The remainder is stored before spend, which may throw.
  budget->work_ = total % kWorkPerStep;
  spend(total / kWorkPerStep);
}

void RenderBudget::spendCopied(std::uint64_t bytes) { spendWork(bytes, kWorkPerCopiedByte); }
void RenderBudget::spendScanned(std::uint64_t bytes) { spendWork(bytes, kWorkPerScannedByte); }
void RenderBudget::spendItems(std::uint64_t items) { spendWork(items, kWorkPerItem); }

// Counts a payload before it is allocated and returns the account its deleter must release to. A
// null result means no budget is in force, and hold then makes an uncounted payload.
std::shared_ptr<RenderMemory> RenderBudget::reserve(std::size_t bytes) {
  RenderBudget *budget = currentBudget;
  if (!budget)
    return nullptr;
  RenderMemory &memory = *budget->memory_;
  const std::size_t live = memory.live.load();
  // Each payload costs its allocation and its share count too.
  const std::size_t cost = bytes + kHoldOverheadBytes;
  // The smaller of live and limit is taken so that the subtraction cannot wrap. With a limit of
  // 1000 and 900 live, a payload of 36 bytes costs 100 and fits; one of 37 is refused.
  if (cost > memory.limit - std::min(live, memory.limit))
    throw TemplateError(std::string(kTemplateMemoryText) + ".");
  // Only the thread the budget is in force on adds to the count. A release on another thread
  // between the check and this line can only lower it, so the check still holds.
  memory.live += cost;
  return budget->memory_;
}

// `bytes` must be the figure given to reserve for the same payload; hold captures it in the
// deleter for that reason.
void RenderBudget::release(RenderMemory &memory, std::size_t bytes) { memory.live -= bytes + kHoldOverheadBytes; }

Value Value::none() {
  Value v;
  v.kind_ = Kind::none;
  return v;
}

Value Value::boolean(bool value) {
  Value v;
  v.kind_ = Kind::boolean;
  v.boolean_ = value;
  return v;
}

Value Value::integer(std::int64_t value) {
  Value v;
  v.kind_ = Kind::integer;
  v.integer_ = value;
  return v;
}

Value Value::number(double value) {
  Value v;
  v.kind_ = Kind::number;
  v.number_ = value;
  return v;
}

Value Value::string(std::string value) {
  // An oversized text is refused before anything is spent or reserved for it.
  if (value.size() > kMaxTemplateTextBytes)
    throw TemplateError(std::string(kTemplateTextLengthText) + ".");
  // A text costs a step, and the bytes copied to build it.
  RenderBudget::spend(1);
  RenderBudget::spendCopied(value.size());
  // Measured before the move below, after which the size of `value` can no longer be relied on.
  const std::size_t bytes = sizeof(std::string) + value.size();
  Value v;
  v.kind_ = Kind::string;
  v.string_ = RenderBudget::hold<std::string>(std::move(value), bytes);
  return v;
}

const std::string &Value::asString() const { return string_ ? *string_ : kEmptyText; }

// The kind stays array, so limits, costs, truthiness and comparison are those of a list; the flag
// matters only to appendRepr.
Value Value::tuple(Array values) {
  Value v = array(std::move(values));
  v.tuple_ = true;
  return v;
}

// Built by string(), so the same cap and costs apply; only the flag differs.
Value Value::markup(std::string value) {
  Value v = string(std::move(value));
  v.markup_ = true;
  return v;
}

Value Value::array(Array values) {
  Value v;
  v.kind_ = Kind::array;
  // Depth is one more than that of the deepest entry. It is kept in each value, so nesting is
  // checked here without walking the whole tree: in [[1], 2] the inner list has depth 1 and the
  // outer 2.
  for (const Value &item : values)
    v.depth_ = std::max(v.depth_, item.depth_ + 1);
  // An empty list still counts as one level, since only scalars have depth 0.
  v.depth_ = std::max(v.depth_, 1);
  if (v.depth_ > kMaxTemplateNesting)
    failValueTooDeep();
  if (values.size() > kMaxTemplateItems)
    throw TemplateError(std::string(kTemplateListLengthText) + ".");
  // One step for the list and one for each entry, spent before the storage is reserved.
  RenderBudget::spend(1 + values.size());
  const std::size_t bytes = sizeof(Array) + values.size() * sizeof(Value);
  v.array_ = RenderBudget::hold<Array>(std::move(values), bytes);
  return v;
}

// Follows array() for depth, caps and steps, and also counts the bytes of the keys, which are held
// in the dict itself. The text of a string entry was counted when that entry was built and is
// shared, so it is not counted again.
Value Value::object(Object fields, bool isNamespace) {
  Value v;
  v.kind_ = Kind::object;
  v.namespace_ = isNamespace;
  for (const auto &field : fields)
    v.depth_ = std::max(v.depth_, field.second.depth_ + 1);
  v.depth_ = std::max(v.depth_, 1);
  if (v.depth_ > kMaxTemplateNesting)
    failValueTooDeep();
  if (fields.size() > kMaxTemplateItems)
    throw TemplateError(std::string(kTemplateDictLengthText) + ".");
  RenderBudget::spend(1 + fields.size());
  std::size_t keyBytes = 0;
  for (const auto &field : fields)
    keyBytes += field.first.size();
  RenderBudget::spendCopied(keyBytes);
  const std::size_t bytes = sizeof(Object) + fields.size() * sizeof(Object::value_type) + keyBytes;
  v.object_ = RenderBudget::hold<Object>(std::move(fields), bytes);
  // Only namespaces can have fields assigned after they are built, so only they can come to hold
  // themselves and need emptying when the render ends.
  if (isNamespace)
    RenderBudget::track(v.object_);
  return v;
}

Value Value::function(Function function) {
  Value v;
  v.kind_ = Kind::function;
  // Made without hold, so a function counts against no budget. Copies of the value share the one
  // object, which is what operator== compares.
  v.function_ = std::make_shared<Function>(std::move(function));
  return v;
}

namespace {

// One body for both JSON types, which differ in how they order their keys. Children are converted
// first, so every list, dict and text goes through the checks of its own factory.
template <typename Document> Value valueFromJson(const Document &json) {
  using Type = typename Document::value_t;
  switch (json.type()) {
  // Binary and discarded nodes have no counterpart among template values and become none.
  case Type::null:
  case Type::discarded:
  case Type::binary:
    return Value::none();
  case Type::boolean:
    return Value::boolean(json.template get<bool>());
  case Type::number_integer:
    return Value::integer(json.template get<std::int64_t>());
  case Type::number_unsigned: {
    // Past the signed range the value would wrap to a negative integer; a float keeps its size.
    const auto value = json.template get<std::uint64_t>();
    // 9223372036854775807 stays an integer; 9223372036854775808 becomes a float.
    if (value > static_cast<std::uint64_t>(INT64_MAX))
      return Value::number(static_cast<double>(value));
    return Value::integer(static_cast<std::int64_t>(value));
  }
  case Type::number_float:
    return Value::number(json.template get<double>());
  case Type::string:
    return Value::string(json.template get<std::string>());
  case Type::array: {
    Array items;
    for (const auto &item : json)
      items.push_back(valueFromJson(item));
    return Value::array(std::move(items));
  }
  case Type::object: {
    Object fields;
    for (const auto &[key, item] : json.items())
      fields.emplace_back(key, valueFromJson(item));
    return Value::object(std::move(fields));
  }
  }
  return Value::none();
}

} // namespace

Value Value::fromJson(const Json &json) { return valueFromJson(json); }
Value Value::fromJson(const nlohmann::ordered_json &json) { return valueFromJson(json); }

std::int64_t Value::asInteger() const {
  if (kind_ == Kind::boolean)
    return boolean_ ? 1 : 0;
  if (kind_ == Kind::number) {
    // Truncated as Python's int() does; a double past the 64-bit range (or not a number) has no such integer.
    if (!(number_ >= -0x1p63 && number_ < 0x1p63))
      throw TemplateError(std::string(kTemplateIntegerRangeText) + ".");
    return static_cast<std::int64_t>(number_);
  }
  return integer_;
}

double Value::asNumber() const {
  if (kind_ == Kind::number)
    return number_;
  return static_cast<double>(asInteger());
}

// The first entry with the key wins. The result is a copy of the value, but its text, list or dict
// is shared with the entry.
Value Value::field(const std::string &key) const {
  if (kind_ != Kind::object)
    return {};
  const Object &fields = *object_;
  // Keys are searched in order: a wide dict costs each look-up its keys, and the bytes of those
  // as long as the key.
  std::size_t index = 0;
  for (; index < fields.size(); ++index) {
    // Keys of another length are passed over without reading their bytes, so only keys of equal
    // length are charged as copied.
    if (fields[index].first.size() != key.size())
      continue;
    RenderBudget::spendCopied(key.size());
    if (fields[index].first == key)
      break;
  }
  // Charged once for the whole walk: finding the third key costs 3 items, and missing in a dict of
  // three costs 4.
  RenderBudget::spendItems(index + 1);
  return index < fields.size() ? fields[index].second : Value();
}

bool Value::truthy() const {
  switch (kind_) {
  case Kind::undefined:
  case Kind::none:
    return false;
  case Kind::boolean:
    return boolean_;
  case Kind::integer:
    return integer_ != 0;
  case Kind::number:
    // NaN differs from 0 and so counts as true, as in Python.
    return number_ != 0;
  case Kind::string:
    return !asString().empty();
  case Kind::array:
    return !array_->empty();
  case Kind::object:
    // A namespace is true even with no fields, while an empty dict is false.
    return !object_->empty() || namespace_;
  case Kind::function:
    return true;
  }
  return false;
}

namespace {

// Python's float repr: the shortest digits that read back, positional from 1e-4 up to 1e16
// (always with a point), the exponent form ("1e+16", "1.5e-07") outside that range.
std::string floatText(double value) {
  if (std::isnan(value))
    return "nan";
  if (std::isinf(value))
    return value > 0 ? "inf" : "-inf";
  char buffer[64];
  // Without a precision argument, to_chars writes the shortest digits that read back to the same
  // double, whatever the locale. The scientific form puts digits and exponent in fixed places for
  // the steps below.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string scientific(buffer, result.ptr);
  const std::size_t e = scientific.find('e');
  const int exponent = std::stoi(scientific.substr(e + 1));
  if (exponent < -4 || exponent >= 16)
    return scientific;
  const bool negative = scientific.front() == '-';
  std::string digits;
  // Gathers the digits without sign and point: 1234.5 arrives as "1.2345e+03" and leaves "12345"
  // with exponent 3.
  for (std::size_t i = negative ? 1 : 0; i < e; ++i)
    if (scientific[i] != '.')
      digits += scientific[i];
  std::string out = negative ? "-" : "";
  // 0.00015 has digits "15" and exponent -4, so three zeros go after the point.
  if (exponent < 0)
    return out + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  const auto whole = static_cast<std::size_t>(exponent) + 1;
  // Too few digits to reach the point: 100 has digits "1" and three whole places, so two zeros and
  // ".0" follow. Zero takes this path as well and gives "0.0".
  if (digits.size() <= whole)
    return out + digits + std::string(whole - digits.size(), '0') + ".0";
  // With digits "12345" and four whole places this gives "1234.5".
  return out + digits.substr(0, whole) + "." + digits.substr(whole);
}

std::string quotedRepr(const std::string &text) {
  // Python's choice of quote: double quotes only when the text has a single quote and no double
  // one. So it's prints as "it's", but a text with both kinds keeps single quotes and escapes
  // those inside.
  const bool useDouble = text.find('\'') != std::string::npos && text.find('"') == std::string::npos;
  const char quote = useDouble ? '"' : '\'';
  std::string out(1, quote);
  for (const char c : text) {
    if (c == quote || c == '\\')
      out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  out += quote;
  return out;
}

// Takes an unsigned char because UTF-8 bytes from 0x80 up would be negative in a signed char and
// pass for control characters. Such bytes need no escape and are written as they are.
bool needsJsonEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

void appendJsonString(std::string &out, const std::string &text) {
  out += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Runs of plain characters go in whole.
    std::size_t end = i;
    while (end < text.size() && !needsJsonEscape(static_cast<unsigned char>(text[end])))
      ++end;
    if (end > i) {
      out.append(text, i, end - i);
      // Stops on the last byte of the run, since the loop's own increment then moves to the byte
      // that needs an escape.
      i = end - 1;
      continue;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    default:
      if (c < 0x20) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
        out += buffer;
      } else {
        out += static_cast<char>(c);
      }
    }
  }
  out += '"';
}

// `depth` serves only to compute the indentation; the limit on nesting is kept by ValueWalkDepth.
// A negative indent writes one line with ", " between entries, while an indent of 0 breaks lines
// but adds no spaces.
void appendJson(std::string &out, const Value &value, int indent, bool sortKeys, int depth) {
  const auto newline = [&](int level) {
    out += '\n';
    // Counted in 64 bits: a wide indent times a deep level passes an int.
    const std::size_t spaces = static_cast<std::size_t>(indent) * static_cast<std::size_t>(level);
    // Checked before the spaces are added, as one wide indent could pass the cap in a single
    // append. The inner minimum keeps the subtraction from wrapping when the text is already over
    // it.
    if (spaces > kMaxTemplateTextBytes - std::min(out.size(), kMaxTemplateTextBytes))
      throw TemplateError(std::string(kTemplateTextLengthText) + ".");
    out.append(spaces, ' ');
  };
  switch (value.kind()) {
  case Value::Kind::undefined:
    throw TemplateError("Object of type Undefined is not JSON serializable");
  case Value::Kind::none:
  case Value::Kind::function:
    out += "null";
    return;
  case Value::Kind::boolean:
    out += value.asBool() ? "true" : "false";
    return;
  case Value::Kind::integer:
    out += std::to_string(value.asInteger());
    return;
  case Value::Kind::number: {
    const double number = value.asNumber();
    out += std::isnan(number) ? "NaN" : std::isinf(number) ? (number > 0 ? "Infinity" : "-Infinity") : floatText(number);
    return;
  }
  case Value::Kind::string:
    RenderBudget::spendScanned(value.asString().size());
    appendJsonString(out, value.asString());
    return;
  case Value::Kind::array: {
    // Named so that it lives to the end of the case and counts the level while the entries are
    // written.
    const ValueWalkDepth guard;
    const auto &items = value.asArray();
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0)
        out += indent >= 0 ? "," : ", ";
      if (indent >= 0)
        newline(depth + 1);
      spendPrintedItem(items[i]);
      appendJson(out, items[i], indent, sortKeys, depth + 1);
      checkTextGrowth(out);
    }
    // An empty list skips the line break and stays [] even when indenting.
    if (indent >= 0 && !items.empty())
      newline(depth);
    out += ']';
    return;
  }
  case Value::Kind::object: {
    const ValueWalkDepth guard;
    // Sorted as pointers: the sort's moves and comparisons are counted, and no field is copied.
    std::vector<const Object::value_type *> fields;
    RenderBudget::spendItems(value.asObject().size());
    for (const auto &field : value.asObject())
      fields.push_back(&field);
    if (sortKeys)
      std::stable_sort(fields.begin(), fields.end(), [](const auto *a, const auto *b) {
        RenderBudget::spendItems(1);
        RenderBudget::spendCopied(std::min(a->first.size(), b->first.size()));
        return a->first < b->first;
      });
    out += '{';
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0)
        out += indent >= 0 ? "," : ", ";
      if (indent >= 0)
        newline(depth + 1);
      spendPrintedItem(fields[i]->second);
      RenderBudget::spendScanned(fields[i]->first.size());
      appendJsonString(out, fields[i]->first);
      out += ": ";
      appendJson(out, fields[i]->second, indent, sortKeys, depth + 1);
      checkTextGrowth(out);
    }
    if (indent >= 0 && !fields.empty())
      newline(depth);
    out += '}';
    return;
  }
  }
}

} // namespace

// A text prints bare on its own but quoted inside a list or dict, because entries are printed by
// appendRepr. Likewise undefined prints as nothing here and as "Undefined" inside a list.
std::string Value::str() const {
  switch (kind_) {
  case Kind::undefined:
    return "";
  case Kind::string:
    return asString();
  default:
    return repr();
  }
}

std::string Value::repr() const {
  std::string out;
  appendRepr(out);
  return out;
}

// Appends to one text, checked as it grows: a list that holds one list twice, forty deep, would
// otherwise build and copy its terabyte of text level by level.
void Value::appendRepr(std::string &out) const {
  switch (kind_) {
  case Kind::undefined:
    out += "Undefined";
    return;
  case Kind::none:
    out += "None";
    return;
  case Kind::boolean:
    out += boolean_ ? "True" : "False";
    return;
  case Kind::integer:
    out += std::to_string(integer_);
    return;
  case Kind::number:
    out += floatText(number_);
    return;
  case Kind::string:
    RenderBudget::spendScanned(asString().size());
    out += quotedRepr(asString());
    checkTextGrowth(out);
    return;
  case Kind::array: {
    const ValueWalkDepth guard;
    out += tuple_ ? "(" : "[";
    for (std::size_t i = 0; i < array_->size(); ++i) {
      if (i > 0)
        out += ", ";
      spendPrintedItem((*array_)[i]);
      (*array_)[i].appendRepr(out);
      checkTextGrowth(out);
    }
    if (tuple_)
      out += array_->size() == 1 ? ",)" : ")";
    else
      out += "]";
    return;
  }
  case Kind::object: {
    // A namespace that holds itself comes back here at each level until the guard refuses the
    // depth or the budget ends.
    const ValueWalkDepth guard;
    out += namespace_ ? "<Namespace {" : "{";
    for (std::size_t i = 0; i < object_->size(); ++i) {
      if (i > 0)
        out += ", ";
      spendPrintedItem((*object_)[i].second);
      RenderBudget::spendScanned((*object_)[i].first.size());
      out += quotedRepr((*object_)[i].first);
      out += ": ";
      (*object_)[i].second.appendRepr(out);
      checkTextGrowth(out);
    }
    out += namespace_ ? "}>" : "}";
    return;
  }
  case Kind::function:
    out += "<function>";
    return;
  }
}

// Each comparison is an item of work, a text's bytes as well when both are as long (only then are
// they read), and a list's or dict's each of its entries.
bool Value::operator==(const Value &other) const {
  RenderBudget::spendItems(1);
  // Comes before the comparison of kinds because booleans, integers and floats compare by value
  // across kinds: true equals 1, and 1 equals 1.0.
  if (isNumeric() && other.isNumeric()) {
    if (kind_ == Kind::number || other.kind_ == Kind::number)
      return asNumber() == other.asNumber();
    return asInteger() == other.asInteger();
  }
  if (kind_ != other.kind_)
    return false;
  switch (kind_) {
  case Kind::undefined:
  case Kind::none:
    return true;
  case Kind::string:
    if (asString().size() == other.asString().size())
      RenderBudget::spendCopied(asString().size());
    return asString() == other.asString();
  case Kind::array: {
    const ValueWalkDepth guard;
    // The vectors compare their sizes first, then their entries through this operator, so each
    // entry is charged in its turn.
    return *array_ == *other.array_;
  }
  case Kind::object: {
    const ValueWalkDepth guard;
    const Object &mine = *object_;
    const Object &theirs = *other.object_;
    // With sizes equal, finding each of these keys on the other side with an equal value is
    // enough, as long as keys are not repeated. Order does not matter: {a: 1, b: 2} equals {b: 2,
    // a: 1}.
    if (mine.size() != theirs.size())
      return false;
    for (std::size_t i = 0; i < mine.size(); ++i) {
      // Dicts built alike hold their keys in one order; only a key out of place is searched for.
      bool inPlace = false;
      if (theirs[i].first.size() == mine[i].first.size()) {
        RenderBudget::spendCopied(mine[i].first.size());
        inPlace = theirs[i].first == mine[i].first;
      }
      const Value found = inPlace ? theirs[i].second : other.field(mine[i].first);
      // field() gives undefined for an absent key, which settles the comparison as unequal.
      if (found.isUndefined() || !(found == mine[i].second))
        return false;
    }
    return true;
  }
  case Kind::function:
    // Functions are equal only when they share one object, that is, when one value was copied from
    // the other or both from a third.
    return function_ == other.function_;
  default:
    return false;
  }
}

// A positional argument wins over a keyword of the same name. A caller can tell an argument that
// was not passed by the undefined result and use its own default.
Value Arguments::get(std::size_t index, const std::string &name) const {
  if (index < positional.size())
    return positional[index];
  for (const auto &[key, value] : keywords)
    if (key == name)
      return value;
  return {};
}

std::string toJsonText(const Value &value, int indent, bool sortKeys) {
  std::string out;
  appendJson(out, value, indent, sortKeys, 0);
  return out;
}

} // namespace lv::jinja
