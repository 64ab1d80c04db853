// One table-driven check of a record's JSON shape: every required, optional and lenient key is
// removed, nulled and given the wrong type, unknown keys are added, and the sample round-trips.
#pragma once

#include "core/foundation/JsonKit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace lv::test {

// `sample` is a valid object holding every key, with integer fields written as whole numbers and
// number fields with a fraction, so a fractional value can tell the two apart. Lenient keys decode
// whatever they hold and are always written back.
struct RecordShape {
  const char *name;
  Json sample;
  std::vector<std::string> required;
  std::vector<std::string> optional;
  std::vector<std::string> lenient = {};
};

// Values of a JSON type the sample's value does not have; a fraction for a whole number.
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

template <class T> T decodeRecord(const Json &json) { return JsonReader(json).as<T>(); }

template <class T> void expectFailsAt(const Json &json, const std::string &key) {
  try {
    decodeRecord<T>(json);
    ADD_FAILURE() << "decoded although \"" << key << "\" is bad: " << json.dump();
  } catch (const JsonDecodeError &error) {
    EXPECT_EQ(error.path, key) << error.what();
  }
}

template <class T> void checkRecordShape(const RecordShape &shape) {
  SCOPED_TRACE(shape.name);
  ASSERT_TRUE(shape.sample.is_object());

  std::set<std::string> listed(shape.required.begin(), shape.required.end());
  listed.insert(shape.optional.begin(), shape.optional.end());
  listed.insert(shape.lenient.begin(), shape.lenient.end());
  std::set<std::string> present;
  for (const auto &[key, value] : shape.sample.items())
    present.insert(key);
  ASSERT_EQ(present, listed) << "the sample and the key lists disagree";

  const T decoded = decodeRecord<T>(shape.sample);
  const Json encoded = encodeJson(decoded);
  EXPECT_EQ(encoded, shape.sample) << "round trip changed the JSON";
  EXPECT_EQ(decodeRecord<T>(encoded), decoded);
  EXPECT_EQ(decodeRecord<T>(parseJson(encodeJsonText(decoded))), decoded);

  Json withUnknown = shape.sample;
  withUnknown["unexpectedKey"] = Json::object({{"nested", 1}});
  EXPECT_EQ(decodeRecord<T>(withUnknown), decoded);
  EXPECT_FALSE(encodeJson(decodeRecord<T>(withUnknown)).contains("unexpectedKey"));

  expectFailsAt<T>(Json::array(), "");
  expectFailsAt<T>(Json("text"), "");

  for (const auto &key : shape.required) {
    SCOPED_TRACE("required " + key);
    Json missing = shape.sample;
    missing.erase(key);
    expectFailsAt<T>(missing, key);
    Json nulled = shape.sample;
    nulled[key] = nullptr;
    expectFailsAt<T>(nulled, key);
    for (const auto &wrong : wrongTypedValues(shape.sample[key])) {
      Json bad = shape.sample;
      bad[key] = wrong;
      expectFailsAt<T>(bad, key);
    }
    if (shape.sample[key].is_number_float()) {
      Json whole = shape.sample;
      whole[key] = 7;
      EXPECT_NO_THROW(decodeRecord<T>(whole)) << "a whole number must read as a number";
    }
  }

  for (const auto &key : shape.optional) {
    SCOPED_TRACE("optional " + key);
    Json missing = shape.sample;
    missing.erase(key);
    const T withoutKey = decodeRecord<T>(missing);
    EXPECT_NE(withoutKey, decoded) << "an absent value must differ from the sample's value";
    EXPECT_EQ(encodeJson(withoutKey), missing) << "an absent optional must be left out";
    Json nulled = shape.sample;
    nulled[key] = nullptr;
    EXPECT_EQ(decodeRecord<T>(nulled), withoutKey) << "null must read as absent";
    for (const auto &wrong : wrongTypedValues(shape.sample[key])) {
      Json bad = shape.sample;
      bad[key] = wrong;
      expectFailsAt<T>(bad, key);
    }
  }

  for (const auto &key : shape.lenient) {
    SCOPED_TRACE("lenient " + key);
    Json missing = shape.sample;
    missing.erase(key);
    Json nulled = shape.sample;
    nulled[key] = nullptr;
    Json wrong = shape.sample;
    wrong[key] = 42;
    for (const Json &variant : {missing, nulled, wrong}) {
      const Json again = encodeJson(decodeRecord<T>(variant));
      EXPECT_TRUE(again.contains(key)) << "a lenient key is always written back";
    }
  }
}

} // namespace lv::test
