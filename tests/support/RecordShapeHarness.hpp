// Table-driven checks of a record's JSON form shared by the record suites: key rules, wrong types,
// unknown keys, round trips, malformed inputs and identity.
#pragma once

#include "core/foundation/JsonKit.hpp"
#include "core/foundation/Log.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <concepts>
#include <functional>
#include <string>
#include <vector>

namespace lv::test {

// A JSON pointer set to a value (JSON text) that must fail with the given message.
struct WrongValue {
  const char *description;
  const char *pointer;
  const char *value;
  const char *message;
};

// A key whose absence (or null) decodes to a default, written back as this JSON text.
struct DefaultedKey {
  const char *key;
  const char *written;
};

// A record's JSON form as its tests state it. `sample` is a valid object holding every key once,
// none of them null, with integer fields written as whole numbers and other number fields with a
// fraction, so the check can tell them apart. Each sample key sits in exactly one list:
//  - required: missing or null fails with "expected value at <key>"; another type fails there too;
//  - optional: missing or null reads as absent and is left out when written; another type fails;
//  - lenient: any value or none decodes, and the key is always written back (fallback identities);
//  - defaulted: missing or null decodes to the default given; the record's own tests say what a
//    value of another type does (see expectLenientDefaults).
struct RecordShape {
  std::string name;
  Json sample;
  std::vector<std::string> required;
  std::vector<std::string> optional = {};
  std::vector<std::string> lenient = {};
  std::vector<DefaultedKey> defaulted = {};
  std::vector<WrongValue> wrongValues = {};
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

inline Json withPointer(Json document, const std::string &pointer, const Json &value) {
  document[Json::json_pointer(pointer)] = value;
  return document;
}

inline Json withKey(Json document, const std::string &key, const Json &value) {
  document[key] = value;
  return document;
}

inline Json withoutKey(Json document, const std::string &key) {
  document.erase(key);
  return document;
}

template <class T> T decodeRecord(const Json &document) { return JsonReader(document).as<T>(); }

template <class T> Json roundTrip(const Json &document) { return encodeJson(decodeRecord<T>(document)); }

// The decode error's message, or "<decoded>" when the document decodes.
template <class T> std::string decodeFailure(const Json &document) {
  try {
    decodeRecord<T>(document);
  } catch (const JsonDecodeError &error) {
    return error.what();
  }
  return "<decoded>";
}

template <class T> void expectFailsAt(const Json &document, const std::string &path) {
  try {
    decodeRecord<T>(document);
    ADD_FAILURE() << "decoded although \"" << path << "\" is bad: " << document.dump();
  } catch (const JsonDecodeError &error) {
    EXPECT_EQ(error.path, path) << error.what();
  }
}

// A table row of malformed inputs: the document, the decoder to run and the expected message.
struct MalformedCase {
  const char *description;
  Json document;
  std::string (*decode)(const Json &);
  const char *message;
};

inline void checkMalformed(const std::vector<MalformedCase> &cases) {
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(c.decode(c.document), c.message);
  }
}

// Values of a JSON type the given value does not have; a fraction for a whole number.
inline std::vector<Json> wrongTypedValues(const Json &value) {
  std::vector<Json> values;
  if (!value.is_string())
    values.emplace_back("text");
  if (!value.is_number())
    values.emplace_back(12);
  if (!value.is_boolean())
    values.emplace_back(true);
  if (!value.is_array())
    values.push_back(Json::array());
  if (!value.is_object())
    values.push_back(Json::object({{"x", 1}}));
  if (value.is_number_integer())
    values.emplace_back(1.5);
  return values;
}

inline bool listed(const std::vector<std::string> &keys, const std::string &key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

inline bool listed(const std::vector<DefaultedKey> &keys, const std::string &key) {
  return std::any_of(keys.begin(), keys.end(), [&](const DefaultedKey &entry) { return key == entry.key; });
}

// A required or optional key's value must have its type: every other type fails at the key, a
// float field takes a whole number, and a list of scalars fails at its first wrong element.
template <class T> void expectTypeChecked(const Json &sample, const std::string &key) {
  const Json &value = sample[key];
  for (const auto &wrong : wrongTypedValues(value))
    expectFailsAt<T>(withKey(sample, key, wrong), key);
  if (value.is_number_float()) {
    const Json whole = withKey(sample, key, 1500);
    EXPECT_EQ(roundTrip<T>(whole), whole) << "a whole JSON number reads as a float";
  }
  if (value.is_array() && !value.empty() && !value.front().is_object()) {
    Json element = sample;
    element[key][0] = wrongTypedValues(value.front()).front();
    expectFailsAt<T>(element, key + "[0]");
  }
}

template <class T> void checkRecordShape(const RecordShape &shape) {
  SCOPED_TRACE(shape.name);
  CapturedLog quiet;
  const Json &sample = shape.sample;
  ASSERT_TRUE(sample.is_object()) << "the sample must be a JSON object: " << sample.dump();

  for (const auto &[key, value] : sample.items()) {
    SCOPED_TRACE("sample key " + key);
    const int lists = int(listed(shape.required, key)) + int(listed(shape.optional, key)) +
                      int(listed(shape.lenient, key)) + int(listed(shape.defaulted, key));
    EXPECT_EQ(lists, 1) << "each sample key belongs to exactly one list";
    EXPECT_FALSE(value.is_null());
  }
  std::vector<std::string> keys = shape.required;
  keys.insert(keys.end(), shape.optional.begin(), shape.optional.end());
  keys.insert(keys.end(), shape.lenient.begin(), shape.lenient.end());
  for (const auto &entry : shape.defaulted)
    keys.emplace_back(entry.key);
  for (const auto &key : keys)
    EXPECT_TRUE(sample.contains(key)) << "the sample lacks listed key " << key;

  {
    SCOPED_TRACE("round trip writes every key back unchanged");
    const T decoded = decodeRecord<T>(sample);
    EXPECT_EQ(encodeJson(decoded), sample);
    EXPECT_EQ(encodeJson(decodeJsonText<T>(encodeJsonText(decoded))), sample) << "through text too";
    if constexpr (std::equality_comparable<T>) {
      EXPECT_TRUE(decodeRecord<T>(encodeJson(decoded)) == decoded);
      EXPECT_TRUE(decodeRecord<T>(withKey(sample, "unlistedKeyForTest", Json::object({{"nested", true}}))) == decoded);
    }
  }
  {
    SCOPED_TRACE("unknown keys are ignored and not written");
    EXPECT_EQ(roundTrip<T>(withKey(sample, "unlistedKeyForTest", Json::object({{"nested", true}}))), sample);
  }
  for (const Json &notObject : {Json::array(), Json("text")}) {
    SCOPED_TRACE("not an object: " + notObject.dump());
    expectFailsAt<T>(notObject, "");
    EXPECT_EQ(decodeFailure<T>(notObject), "expected object at the top level");
  }

  for (const auto &key : shape.required) {
    SCOPED_TRACE("required " + key);
    EXPECT_EQ(decodeFailure<T>(withoutKey(sample, key)), "expected value at " + key);
    EXPECT_EQ(decodeFailure<T>(withKey(sample, key, nullptr)), "expected value at " + key);
    expectTypeChecked<T>(sample, key);
  }
  for (const auto &key : shape.optional) {
    SCOPED_TRACE("optional " + key);
    const Json missing = withoutKey(sample, key);
    EXPECT_EQ(roundTrip<T>(missing), missing) << "an absent optional is left out";
    EXPECT_EQ(roundTrip<T>(withKey(sample, key, nullptr)), missing) << "null reads like a missing key";
    expectTypeChecked<T>(sample, key);
  }
  for (const auto &key : shape.lenient) {
    SCOPED_TRACE("lenient " + key);
    for (const Json &variant : {withoutKey(sample, key), withKey(sample, key, nullptr), withKey(sample, key, 42)})
      EXPECT_TRUE(roundTrip<T>(variant).contains(key)) << "a lenient key is always written back";
  }
  for (const auto &entry : shape.defaulted) {
    SCOPED_TRACE(std::string("defaulted ") + entry.key);
    const Json expected = withKey(sample, entry.key, parseJson(entry.written));
    EXPECT_EQ(roundTrip<T>(withoutKey(sample, entry.key)), expected);
    EXPECT_EQ(roundTrip<T>(withKey(sample, entry.key, nullptr)), expected);
  }
  for (const auto &wrong : shape.wrongValues) {
    SCOPED_TRACE(wrong.description);
    EXPECT_EQ(decodeFailure<T>(withPointer(sample, wrong.pointer, parseJson(wrong.value))), wrong.message);
  }
}

// One row of a family's shape table: the shape and the record type it is checked against.
struct ShapeCase {
  RecordShape shape;
  void (*check)(const RecordShape &);
};

inline void checkShapes(const std::vector<ShapeCase> &cases) {
  for (const auto &c : cases)
    c.check(c.shape);
}

// For records read leniently: a value of the wrong JSON type under each defaulted key gives
// the default too, and never fails the record.
template <class T> void expectLenientDefaults(const RecordShape &shape) {
  CapturedLog quiet;
  for (const auto &entry : shape.defaulted) {
    const Json written = parseJson(entry.written);
    const Json wrongTyped = written.is_string() ? Json(5) : Json("text");
    SCOPED_TRACE(std::string("mistyped ") + entry.key + " = " + wrongTyped.dump());
    EXPECT_EQ(roundTrip<T>(withKey(shape.sample, entry.key, wrongTyped)), withKey(shape.sample, entry.key, written));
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
void expectIdentity(const Json &sample, const std::vector<std::string> &identityPointers = {},
                    const std::vector<std::string> &skipped = {}) {
  CapturedLog quiet;
  ASSERT_TRUE(sample.is_object()) << "the sample must be a JSON object: " << sample.dump();
  const T base = decodeRecord<T>(sample);
  std::vector<std::string> leaves;
  collectLeaves(sample, "", leaves);
  const auto under = [](const std::string &pointer, const std::vector<std::string> &prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string &prefix) {
      return pointer == prefix || pointer.starts_with(prefix + "/");
    });
  };
  for (const auto &pointer : leaves) {
    if (under(pointer, skipped))
      continue;
    SCOPED_TRACE("changed " + pointer);
    const T changed = decodeRecord<T>(withPointer(sample, pointer, changedLeaf(sample[Json::json_pointer(pointer)])));
    const bool identityLeaf = identityPointers.empty() || under(pointer, identityPointers);
    EXPECT_EQ(changed == base, !identityLeaf);
    if constexpr (Hashable<T>) {
      if (!identityLeaf) {
        EXPECT_EQ(std::hash<T>{}(changed), std::hash<T>{}(base));
      }
    }
  }
}

} // namespace lv::test
