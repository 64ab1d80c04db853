// One table-driven check of a record's JSON form: required, optional, typed, unknown keys, round trip.
#pragma once

#include "core/foundation/JsonKit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace lv::test {

// A record's JSON form as its tests state it. `sample` is a valid object holding every key
// with a non-null value; each of its keys must be listed exactly once below.
struct RecordShape {
  std::string name;
  std::string sample;
  std::vector<std::string> required;
  std::vector<std::string> optional;
  // Integer fields: a fractional number must fail.
  std::vector<std::string> wholeNumbers = {};
  // Keys with their own decoding rule, checked by the record's own tests.
  std::vector<std::string> ownRuleKeys = {};
};

// A value of a different JSON type than `value`, which the record must refuse.
inline Json wrongTypeFor(const Json &value) {
  switch (value.type()) {
  case Json::value_t::string:
    return 42;
  case Json::value_t::number_integer:
  case Json::value_t::number_unsigned:
  case Json::value_t::number_float:
    return "7";
  case Json::value_t::boolean:
    return 1;
  case Json::value_t::array:
    return Json::object({{"x", 1}});
  case Json::value_t::object:
    return "text";
  case Json::value_t::null:
  case Json::value_t::binary:
  case Json::value_t::discarded:
    return nullptr;
  }
  return nullptr;
}

template <class T> T decodeDocument(const Json &document) { return JsonReader(document).as<T>(); }

// Decodes and returns the decode error's path, or "<decoded>" when it succeeded.
template <class T> std::string failurePath(const Json &document) {
  try {
    decodeDocument<T>(document);
  } catch (const JsonDecodeError &error) {
    return error.path;
  }
  return "<decoded>";
}

// The decode error's message for a JSON text, or "<decoded>" when it decoded.
template <class T> std::string decodeFailure(std::string_view text) {
  try {
    decodeJsonText<T>(text);
  } catch (const JsonDecodeError &error) {
    return error.what();
  }
  return "<decoded>";
}

// A table row of malformed inputs: the text, the decoder to run and the expected message.
struct MalformedCase {
  const char *description;
  std::string text;
  std::string (*decode)(std::string_view);
  const char *message;
};

inline void checkMalformed(const std::vector<MalformedCase> &cases) {
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(c.decode(c.text), c.message);
  }
}

inline bool listed(const std::vector<std::string> &keys, const std::string &key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

template <class T> void checkRecordShape(const RecordShape &shape) {
  SCOPED_TRACE(shape.name);
  const Json sample = parseJson(shape.sample);
  ASSERT_TRUE(sample.is_object());
  for (const auto &[key, value] : sample.items()) {
    SCOPED_TRACE("sample key " + key);
    const int lists = int(listed(shape.required, key)) + int(listed(shape.optional, key)) + int(listed(shape.ownRuleKeys, key));
    EXPECT_EQ(lists, 1) << "each sample key belongs to exactly one list";
    EXPECT_FALSE(value.is_null());
  }
  for (const auto &key : shape.required)
    EXPECT_TRUE(sample.contains(key)) << "sample lacks required " << key;
  for (const auto &key : shape.optional)
    EXPECT_TRUE(sample.contains(key)) << "sample lacks optional " << key;

  const T full = decodeDocument<T>(sample);
  EXPECT_EQ(encodeJson(full), sample) << "round trip writes the sample back";
  EXPECT_TRUE(decodeJsonText<T>(encodeJsonText(full)) == full);

  for (const auto &key : shape.required) {
    SCOPED_TRACE("required " + key);
    Json missing = sample;
    missing.erase(key);
    EXPECT_EQ(failurePath<T>(missing), key);
    Json nulled = sample;
    nulled[key] = nullptr;
    EXPECT_EQ(failurePath<T>(nulled), key);
  }

  for (const auto &key : shape.optional) {
    SCOPED_TRACE("optional " + key);
    Json missing = sample;
    missing.erase(key);
    Json nulled = sample;
    nulled[key] = nullptr;
    const T withoutKey = decodeDocument<T>(missing);
    EXPECT_TRUE(decodeDocument<T>(nulled) == withoutKey) << "null reads like a missing key";
    EXPECT_FALSE(withoutKey == full) << "the optional value is read";
    EXPECT_EQ(encodeJson(withoutKey), missing) << "an absent optional is left out";
  }

  for (const auto &[key, value] : sample.items()) {
    if (listed(shape.ownRuleKeys, key))
      continue;
    SCOPED_TRACE("wrong type for " + key);
    Json wrong = sample;
    wrong[key] = wrongTypeFor(value);
    EXPECT_EQ(failurePath<T>(wrong), key);
    if (value.is_number()) {
      wrong[key] = true;
      EXPECT_EQ(failurePath<T>(wrong), key) << "a Boolean is not a number";
    }
    if (value.is_boolean()) {
      wrong[key] = "true";
      EXPECT_EQ(failurePath<T>(wrong), key) << "a text is not a Boolean";
    }
    if (value.is_array() && !value.empty() && !value.front().is_object()) {
      Json element = sample;
      element[key][0] = wrongTypeFor(value.front());
      EXPECT_EQ(failurePath<T>(element), key + "[0]");
    }
  }

  for (const auto &[key, value] : sample.items()) {
    if (!value.is_number() || listed(shape.wholeNumbers, key) || listed(shape.ownRuleKeys, key))
      continue;
    SCOPED_TRACE("whole number for " + key);
    Json whole = sample;
    whole[key] = 1500;
    EXPECT_EQ(encodeJson(decodeDocument<T>(whole)), whole) << "a whole JSON number reads as a float";
  }

  for (const auto &key : shape.wholeNumbers) {
    SCOPED_TRACE("fraction for " + key);
    Json fractional = sample;
    fractional[key] = 2.5;
    EXPECT_EQ(failurePath<T>(fractional), key);
  }

  Json extra = sample;
  extra["unlistedKey"] = Json::object({{"nested", true}});
  EXPECT_TRUE(decodeDocument<T>(extra) == full) << "unknown keys are ignored";

  EXPECT_EQ(failurePath<T>(Json::array()), "") << "a non-object fails at the top";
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

} // namespace lv::test
