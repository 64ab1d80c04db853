// Table-driven checks shared by the research record tests: key tables, round trips and identity.
#pragma once

#include "core/foundation/JsonKit.hpp"
#include "core/foundation/Log.hpp"

#include <gtest/gtest.h>

#include <concepts>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace lv::testing {

// A JSON pointer set to a value that must fail with the given message.
struct WrongValue {
  const char *description;
  const char *pointer;
  const char *value;
  const char *message;
};

// A key whose absence (or null) decodes to a default that is written back.
struct DefaultedKey {
  const char *key;
  const char *written;
};

// The decoding rules of one record: a sample holding every key once, and which keys are
// required, optional (left out when absent) or defaulted.
struct RecordShape {
  std::string sample;
  std::vector<std::string> required;
  std::vector<std::string> optional;
  std::vector<DefaultedKey> defaulted;
  std::vector<WrongValue> wrongValues;
};

// Collects log lines while alive; the previous sink comes back afterwards.
class CapturedLog {
public:
  CapturedLog() {
    previous_ = setLogSink([this](const std::string &, LogLevel, const std::string &message) { lines.push_back(message); });
  }
  ~CapturedLog() { setLogSink(std::move(previous_)); }
  CapturedLog(const CapturedLog &) = delete;
  CapturedLog &operator=(const CapturedLog &) = delete;
  std::vector<std::string> lines;

private:
  LogSink previous_;
};

inline Json withPointer(Json document, const char *pointer, const Json &value) {
  document[Json::json_pointer(pointer)] = value;
  return document;
}

inline Json withoutKey(Json document, const std::string &key) {
  document.erase(key);
  return document;
}

// The decode error message for `document`, or "decoded" when it decodes.
template <class T> std::string decodeFailure(const Json &document) {
  try {
    JsonReader(document).as<T>();
    return "decoded";
  } catch (const JsonDecodeError &error) {
    return error.what();
  }
}

template <class T> Json roundTrip(const Json &document) { return encodeJson(JsonReader(document).as<T>()); }

template <class T> void expectRecordShape(const RecordShape &shape) {
  CapturedLog quiet;
  const Json sample = parseJson(shape.sample);
  ASSERT_TRUE(sample.is_object());

  std::set<std::string> listed(shape.required.begin(), shape.required.end());
  listed.insert(shape.optional.begin(), shape.optional.end());
  for (const auto &entry : shape.defaulted)
    listed.insert(entry.key);
  std::set<std::string> present;
  for (auto it = sample.begin(); it != sample.end(); ++it)
    present.insert(it.key());
  EXPECT_EQ(present, listed) << "the sample must hold exactly the listed keys";

  {
    SCOPED_TRACE("round trip writes every key back unchanged");
    EXPECT_EQ(roundTrip<T>(sample), sample);
    if constexpr (std::equality_comparable<T>) {
      const T decoded = JsonReader(sample).as<T>();
      EXPECT_TRUE(JsonReader(encodeJson(decoded)).as<T>() == decoded);
    }
  }
  {
    SCOPED_TRACE("unknown keys are ignored and not written");
    EXPECT_EQ(roundTrip<T>(withPointer(sample, "/unknownKeyForTest", Json::object({{"x", 1}}))), sample);
  }
  {
    SCOPED_TRACE("not an object");
    EXPECT_EQ(decodeFailure<T>(Json::array()), "expected object at the top level");
  }
  for (const auto &key : shape.required) {
    SCOPED_TRACE("required key " + key);
    EXPECT_EQ(decodeFailure<T>(withoutKey(sample, key)), "expected value at " + key);
    EXPECT_EQ(decodeFailure<T>(withPointer(sample, ("/" + key).c_str(), nullptr)), "expected value at " + key);
  }
  for (const auto &key : shape.optional) {
    SCOPED_TRACE("optional key " + key);
    const Json expected = withoutKey(sample, key);
    EXPECT_EQ(roundTrip<T>(expected), expected);
    EXPECT_EQ(roundTrip<T>(withPointer(sample, ("/" + key).c_str(), nullptr)), expected);
  }
  for (const auto &entry : shape.defaulted) {
    SCOPED_TRACE(std::string("defaulted key ") + entry.key);
    const Json expected = withPointer(sample, (std::string("/") + entry.key).c_str(), parseJson(entry.written));
    EXPECT_EQ(roundTrip<T>(withoutKey(sample, entry.key)), expected);
    EXPECT_EQ(roundTrip<T>(withPointer(sample, (std::string("/") + entry.key).c_str(), nullptr)), expected);
  }
  for (const auto &wrong : shape.wrongValues) {
    SCOPED_TRACE(wrong.description);
    EXPECT_EQ(decodeFailure<T>(withPointer(sample, wrong.pointer, parseJson(wrong.value))), wrong.message);
  }
}

// For records read leniently: a value of the wrong JSON type under each defaulted key gives
// the default too, and never fails the record.
template <class T> void expectLenientDefaults(const RecordShape &shape) {
  CapturedLog quiet;
  const Json sample = parseJson(shape.sample);
  for (const auto &entry : shape.defaulted) {
    const Json written = parseJson(entry.written);
    const Json wrongTyped = written.is_string() ? Json(5) : Json("text");
    SCOPED_TRACE(std::string("mistyped ") + entry.key + " = " + wrongTyped.dump());
    const std::string pointer = std::string("/") + entry.key;
    EXPECT_EQ(roundTrip<T>(withPointer(sample, pointer.c_str(), wrongTyped)), withPointer(sample, pointer.c_str(), written));
  }
}

// Every scalar leaf of a document with its JSON pointer.
inline void collectLeaves(const Json &value, const std::string &pointer, std::vector<std::string> &out) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it)
      collectLeaves(it.value(), pointer + "/" + it.key(), out);
    return;
  }
  if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i)
      collectLeaves(value[i], pointer + "/" + std::to_string(i), out);
    return;
  }
  if (!value.is_null())
    out.push_back(pointer);
}

// Another valid value of the same JSON type.
inline Json changedLeaf(const Json &leaf) {
  if (leaf.is_boolean())
    return !leaf.get<bool>();
  if (leaf.is_number_integer())
    return leaf.get<std::int64_t>() + 1;
  if (leaf.is_number())
    return leaf.get<double>() + 0.5;
  return leaf.get<std::string>() + "-changed";
}

template <class T>
concept Hashable = requires(const T &value) {
  { std::hash<T>{}(value) } -> std::convertible_to<std::size_t>;
};

// Changes each scalar leaf of the sample in turn. A change under one of `identityPointers`
// (all leaves when empty) must make the record unequal; any other change must leave it equal
// (and, for a hashable record, hashing alike). Leaves under `skipped` are not changed.
template <class T>
void expectIdentity(const std::string &sampleText, const std::vector<std::string> &identityPointers = {},
                    const std::vector<std::string> &skipped = {}) {
  CapturedLog quiet;
  const Json sample = parseJson(sampleText);
  const T base = JsonReader(sample).as<T>();
  std::vector<std::string> leaves;
  collectLeaves(sample, "", leaves);
  const auto under = [](const std::string &pointer, const std::vector<std::string> &prefixes) {
    for (const auto &prefix : prefixes)
      if (pointer == prefix || pointer.starts_with(prefix + "/"))
        return true;
    return false;
  };
  for (const auto &pointer : leaves) {
    if (under(pointer, skipped))
      continue;
    SCOPED_TRACE("changed " + pointer);
    const Json ptr = sample[Json::json_pointer(pointer)];
    const T changed = JsonReader(withPointer(sample, pointer.c_str(), changedLeaf(ptr))).as<T>();
    const bool identityLeaf = identityPointers.empty() || under(pointer, identityPointers);
    EXPECT_EQ(changed == base, !identityLeaf);
    if constexpr (Hashable<T>) {
      if (!identityLeaf) {
        EXPECT_EQ(std::hash<T>{}(changed), std::hash<T>{}(base));
      }
    }
  }
}

} // namespace lv::testing
