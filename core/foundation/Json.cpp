// Strict JSON reading and finite-only writing over nlohmann/json.
#include "core/foundation/JsonReader.hpp"

#include "core/foundation/JsonKit.hpp"

#include <cmath>
#include <cstring>
#include <limits>

namespace lv {

JsonDecodeError::JsonDecodeError(std::string expectedText, std::string pathText)
    : std::runtime_error("expected " + expectedText + " at " + (pathText.empty() ? std::string("the top level") : pathText)),
      expected(std::move(expectedText)), path(std::move(pathText)) {}

JsonEncodeError::JsonEncodeError(std::string detail) : std::runtime_error(std::move(detail)) {}

JsonSyntaxError::JsonSyntaxError(std::string detail) : std::runtime_error(std::move(detail)) {}

JsonReader::JsonReader(const Json &value, std::string path) : value_(&value), path_(std::move(path)) {}

bool JsonReader::isNull() const { return value_->is_null(); }
bool JsonReader::isObject() const { return value_->is_object(); }
bool JsonReader::isArray() const { return value_->is_array(); }
bool JsonReader::isString() const { return value_->is_string(); }
bool JsonReader::isNumber() const { return value_->is_number(); }

void JsonReader::fail(std::string_view expected) const { throw JsonDecodeError(std::string(expected), path_); }

std::string JsonReader::childPath(std::string_view key) const {
  if (path_.empty())
    return std::string(key);
  return path_ + "." + std::string(key);
}

std::string JsonReader::elementPath(std::size_t index) const { return path_ + "[" + std::to_string(index) + "]"; }

void JsonReader::requireObject() const {
  if (!value_->is_object())
    fail("object");
}

bool JsonReader::has(std::string_view key) const {
  if (!value_->is_object())
    return false;
  const auto it = value_->find(key);
  return it != value_->end() && !it->is_null();
}

JsonReader JsonReader::member(std::string_view key) const {
  requireObject();
  const auto it = value_->find(key);
  if (it == value_->end() || it->is_null())
    throw JsonDecodeError("value", childPath(key));
  return JsonReader(*it, childPath(key));
}

std::optional<JsonReader> JsonReader::optionalMember(std::string_view key) const {
  requireObject();
  const auto it = value_->find(key);
  if (it == value_->end() || it->is_null())
    return std::nullopt;
  return JsonReader(*it, childPath(key));
}

std::vector<JsonReader> JsonReader::elements() const {
  if (!value_->is_array())
    fail("array");
  std::vector<JsonReader> items;
  items.reserve(value_->size());
  std::size_t index = 0;
  for (const auto &item : *value_)
    items.emplace_back(item, elementPath(index++));
  return items;
}

std::vector<std::pair<std::string, JsonReader>> JsonReader::members() const {
  requireObject();
  std::vector<std::pair<std::string, JsonReader>> items;
  items.reserve(value_->size());
  for (auto it = value_->begin(); it != value_->end(); ++it)
    items.emplace_back(it.key(), JsonReader(it.value(), childPath(it.key())));
  return items;
}

std::string JsonReader::string() const {
  if (!value_->is_string())
    fail("string");
  return value_->get<std::string>();
}

double JsonReader::number() const {
  if (!value_->is_number())
    fail("number");
  return value_->get<double>();
}

namespace {

// An integral double (1e3) converts when it lies in range; fractions never do.
bool integralDouble(double value, double low, double highExclusive) {
  return std::isfinite(value) && std::trunc(value) == value && value >= low && value < highExclusive;
}

} // namespace

std::int64_t JsonReader::integer() const {
  if (value_->is_number_integer() && !value_->is_number_unsigned())
    return value_->get<std::int64_t>();
  if (value_->is_number_unsigned()) {
    const auto value = value_->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      fail("integer in range");
    return static_cast<std::int64_t>(value);
  }
  if (value_->is_number_float()) {
    const double value = value_->get<double>();
    if (integralDouble(value, -9223372036854775808.0, 9223372036854775808.0))
      return static_cast<std::int64_t>(value);
  }
  fail("integer");
}

std::uint64_t JsonReader::unsignedInteger() const {
  if (value_->is_number_unsigned())
    return value_->get<std::uint64_t>();
  if (value_->is_number_integer()) {
    const auto value = value_->get<std::int64_t>();
    if (value < 0)
      fail("integer in range");
    return static_cast<std::uint64_t>(value);
  }
  if (value_->is_number_float()) {
    const double value = value_->get<double>();
    if (integralDouble(value, 0.0, 18446744073709551616.0))
      return static_cast<std::uint64_t>(value);
  }
  fail("integer");
}

bool JsonReader::boolean() const {
  if (!value_->is_boolean())
    fail("boolean");
  return value_->get<bool>();
}

void fromJson(const JsonReader &reader, std::string &out) { out = reader.string(); }
void fromJson(const JsonReader &reader, double &out) { out = reader.number(); }
void fromJson(const JsonReader &reader, float &out) { out = static_cast<float>(reader.number()); }
void fromJson(const JsonReader &reader, bool &out) { out = reader.boolean(); }
void fromJson(const JsonReader &reader, Json &out) { out = reader.json(); }

Json finiteNumber(double value) {
  if (!std::isfinite(value))
    throw JsonEncodeError("Unable to encode a non-finite number in JSON.");
  return Json(value);
}

namespace {

// The canonical writer writes negative zero as "-0", which nlohmann reads as the integer 0. As
// "-0.0" it reads back as the double -0.0, so decoded canonical bytes re-encode unchanged. The
// text with every such number so written; nothing when none stands outside a string.
// The closing quote of the string opened at `open`: the first quote after it behind an even run of
// backslashes (each pair an escaped backslash); the text's size when the string never closes.
std::size_t closingQuote(std::string_view text, std::size_t open) {
  std::size_t at = open + 1;
  while (at < text.size()) {
    const void *quote = std::memchr(text.data() + at, '"', text.size() - at);
    if (!quote)
      break;
    const auto end = static_cast<std::size_t>(static_cast<const char *>(quote) - text.data());
    std::size_t slashes = 0;
    while (end - slashes > open + 1 && text[end - slashes - 1] == '\\')
      ++slashes;
    if (slashes % 2 == 0)
      return end;
    at = end + 1;
  }
  return text.size();
}

std::optional<std::string> withNegativeZerosAsDoubles(std::string_view text) {
  if (text.find("-0") == std::string_view::npos)
    return std::nullopt;
  std::string adjusted;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      i = closingQuote(text, i);
      continue;
    }
    // Outside strings a '-' is a number's sign or an exponent's ("1e-0" is already a double).
    if (c != '-' || i + 1 >= text.size() || text[i + 1] != '0' || (i > 0 && (text[i - 1] == 'e' || text[i - 1] == 'E')))
      continue;
    const std::size_t after = i + 2;
    if (after < text.size() && ((text[after] >= '0' && text[after] <= '9') || text[after] == '.' ||
                                text[after] == 'e' || text[after] == 'E'))
      continue;
    adjusted.append(text, copied, after - copied).append(".0");
    copied = after;
  }
  if (copied == 0)
    return std::nullopt;
  adjusted.append(text, copied);
  return adjusted;
}

// The text as nlohmann parses it, with its errors in our words.
Json parseAsGiven(std::string_view text, const Json::parser_callback_t &keep) {
  try {
    return Json::parse(text.begin(), text.end(), keep);
  } catch (const nlohmann::json::parse_error &error) {
    throw JsonSyntaxError("The data is not valid JSON (byte " + std::to_string(error.byte) + ").");
  } catch (const nlohmann::json::exception &) {
    // A number beyond the range of a double ("1e999") is an out_of_range error, not a parse error.
    throw JsonSyntaxError("The data is not valid JSON (a number is out of range).");
  }
}

void refuseNul(std::string_view text) {
  // The parser takes a NUL byte for the end of the input, so whatever follows it would go unread.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos)
    throw JsonSyntaxError("The data is not valid JSON (byte " + std::to_string(nul + 1) + ").");
}

} // namespace

Json parseJson(std::string_view text) {
  refuseNul(text);
  if (const auto adjusted = withNegativeZerosAsDoubles(text)) {
    try {
      return parseAsGiven(*adjusted, nullptr);
    } catch (const JsonSyntaxError &) {
      // Parsed as given below, so the error names the original byte offsets.
    }
  }
  return parseAsGiven(text, nullptr);
}

Json parseJsonFiltered(std::string_view text, const Json::parser_callback_t &keep) {
  refuseNul(text);
  const auto adjusted = withNegativeZerosAsDoubles(text);
  if (!adjusted)
    return parseAsGiven(text, keep);
  try {
    return parseAsGiven(*adjusted, keep);
  } catch (const JsonSyntaxError &) {
    // The error as parseJson words it, naming the original byte offsets.
    parseJson(text);
    throw;
  }
}

void requireFiniteNumbers(const Json &value) {
  switch (value.type()) {
  case Json::value_t::number_float:
    if (!std::isfinite(value.get<double>()))
      throw JsonEncodeError("Unable to encode a non-finite number in JSON.");
    return;
  case Json::value_t::object:
  case Json::value_t::array:
    for (const auto &item : value)
      requireFiniteNumbers(item);
    return;
  case Json::value_t::null:
  case Json::value_t::string:
  case Json::value_t::boolean:
  case Json::value_t::number_integer:
  case Json::value_t::number_unsigned:
  case Json::value_t::binary:
  case Json::value_t::discarded:
    return;
  }
}

namespace {

// nlohmann refuses a text that is not UTF-8 with its own type_error; callers only know ours.
std::string dumpChecked(const Json &value, int indent) {
  requireFiniteNumbers(value);
  try {
    return value.dump(indent);
  } catch (const nlohmann::json::exception &) {
    throw JsonEncodeError(std::string(kNotUtf8EncodeMessage));
  }
}

} // namespace

std::string writeJsonCompact(const Json &value) { return dumpChecked(value, -1); }

std::string writeJsonPretty(const Json &value) { return dumpChecked(value, 2); }

std::size_t jsonTextLength(std::string_view text) {
  std::size_t length = 2;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t')
      length += 2;
    else if (byte < 0x20)
      length += 6;
    else
      length += 1;
  }
  return length;
}

} // namespace lv
