// Strict, path-aware reading of decoded JSON values.
#pragma once

#include "core/foundation/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lv {

// A value of the wrong shape. what() reads "expected <what> at <path>".
class JsonDecodeError : public std::runtime_error {
public:
  JsonDecodeError(std::string expected, std::string path);
  std::string expected;
  std::string path;
};

// A value that JSON cannot hold (NaN, infinity, a text that is not UTF-8). Writers fail whole on it.
class JsonEncodeError : public std::runtime_error {
public:
  explicit JsonEncodeError(std::string detail);
};

inline constexpr std::string_view kNotUtf8EncodeMessage = "Unable to encode a text that is not valid UTF-8 in JSON.";

// Text that is not JSON at all.
class JsonSyntaxError : public std::runtime_error {
public:
  explicit JsonSyntaxError(std::string detail);
};

// A read-only view on one JSON value and the key path that led to it.
// Missing and null members count as absent; unknown members are ignored.
class JsonReader {
public:
  explicit JsonReader(const Json &value, std::string path = "");

  const Json &json() const { return *value_; }
  const std::string &path() const { return path_; }

  bool isNull() const;
  bool isObject() const;
  bool isArray() const;
  bool isString() const;
  bool isNumber() const;
  // True when the member exists and is not null.
  bool has(std::string_view key) const;

  // The member; throws JsonDecodeError when this is not an object or the member is missing or null.
  JsonReader member(std::string_view key) const;
  // The member, or nothing when missing or null. Throws when this is not an object.
  std::optional<JsonReader> optionalMember(std::string_view key) const;
  // Array elements with their paths; throws when this is not an array.
  std::vector<JsonReader> elements() const;
  // Object members in key order; throws when this is not an object.
  std::vector<std::pair<std::string, JsonReader>> members() const;
  void requireObject() const;

  std::string string() const;
  double number() const;              // integers accepted; booleans never
  std::int64_t integer() const;       // integral values only, 1e3 included
  std::uint64_t unsignedInteger() const;
  bool boolean() const;

  // Typed access through fromJson overloads (defined in JsonKit.hpp).
  template <class T> T as() const;
  template <class T> T required(std::string_view key) const;
  template <class T> std::optional<T> optional(std::string_view key) const;
  // Nothing on any failure (missing, null, wrong type): for the few fields read leniently.
  template <class T> std::optional<T> lenient(std::string_view key) const;

  [[noreturn]] void fail(std::string_view expected) const;
  std::string childPath(std::string_view key) const;
  std::string elementPath(std::size_t index) const;

private:
  const Json *value_;
  std::string path_;
};

// Parses text; throws JsonSyntaxError with the parser's position on bad input, trailing bytes or a NUL.
Json parseJson(std::string_view text);

// Serialisations. Each fails with JsonEncodeError when a non-finite number or a text (or key) that
// is not UTF-8 occurs anywhere; no library exception escapes.
std::string writeJsonCompact(const Json &value);        // keys in byte order, no spaces
std::string writeJsonPretty(const Json &value);         // two-space indent, keys in byte order
// The bytes a text takes in either writer's output: its quotes, and the marks and control characters
// escaped. Counted, not written.
std::size_t jsonTextLength(std::string_view text);
void requireFiniteNumbers(const Json &value);

} // namespace lv
