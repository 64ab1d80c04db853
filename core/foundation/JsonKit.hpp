// The JSON kit: strict typed decoding and finite-only encoding for records.
// Include from .cpp files only; headers use JsonFwd.hpp.
#pragma once

#include "core/foundation/EnumText.hpp"
#include "core/foundation/JsonReader.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <concepts>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace lv {

// ---- decoding ------------------------------------------------------------

void fromJson(const JsonReader &reader, std::string &out);
void fromJson(const JsonReader &reader, double &out);
void fromJson(const JsonReader &reader, float &out);
void fromJson(const JsonReader &reader, bool &out);
void fromJson(const JsonReader &reader, Json &out);

template <class I>
  requires(std::integral<I> && !std::same_as<I, bool>)
void fromJson(const JsonReader &reader, I &out) {
  if constexpr (std::is_signed_v<I>) {
    const std::int64_t value = reader.integer();
    if (value < static_cast<std::int64_t>(std::numeric_limits<I>::min()) ||
        value > static_cast<std::int64_t>(std::numeric_limits<I>::max()))
      reader.fail("integer in range");
    out = static_cast<I>(value);
  } else {
    const std::uint64_t value = reader.unsignedInteger();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<I>::max()))
      reader.fail("integer in range");
    out = static_cast<I>(value);
  }
}

template <CasedEnum E> void fromJson(const JsonReader &reader, E &out) {
  const std::string raw = reader.string();
  const auto value = fromRaw<E>(raw);
  if (!value)
    reader.fail("one of the known values, not \"" + raw + "\"");
  out = *value;
}

template <class T> void fromJson(const JsonReader &reader, std::optional<T> &out);
template <class T> void fromJson(const JsonReader &reader, std::vector<T> &out);
template <class T> void fromJson(const JsonReader &reader, std::map<std::string, T> &out);

template <class T> void fromJson(const JsonReader &reader, std::optional<T> &out) {
  if (reader.isNull()) {
    out.reset();
    return;
  }
  T value{};
  fromJson(reader, value);
  out = std::move(value);
}

template <class T> void fromJson(const JsonReader &reader, std::vector<T> &out) {
  std::vector<T> values;
  const auto items = reader.elements();
  values.reserve(items.size());
  for (const auto &item : items) {
    T value{};
    fromJson(item, value);
    values.push_back(std::move(value));
  }
  out = std::move(values);
}

template <class T> void fromJson(const JsonReader &reader, std::map<std::string, T> &out) {
  std::map<std::string, T> values;
  for (const auto &[key, item] : reader.members()) {
    T value{};
    fromJson(item, value);
    values.emplace(key, std::move(value));
  }
  out = std::move(values);
}

template <class T> T JsonReader::as() const {
  T value{};
  fromJson(*this, value);
  return value;
}

template <class T> T JsonReader::required(std::string_view key) const {
  return member(key).as<T>();
}

template <class T> std::optional<T> JsonReader::optional(std::string_view key) const {
  const auto child = optionalMember(key);
  if (!child)
    return std::nullopt;
  return child->as<T>();
}

template <class T> std::optional<T> JsonReader::lenient(std::string_view key) const {
  if (!isObject())
    return std::nullopt;
  try {
    return optional<T>(key);
  } catch (const JsonDecodeError &) {
    return std::nullopt;
  }
}

// parseJson, handing every value to nlohmann's parse callback as it is read: `keep` returns false
// to leave a value out of the document (so a large list can be decoded element by element and each
// element released at once). Throws what parseJson throws, and what `keep` throws; `keep` may have
// seen part of the values by then.
Json parseJsonFiltered(std::string_view text, const Json::parser_callback_t &keep);

// Decodes a whole document of type T from text.
template <class T> T decodeJsonText(std::string_view text) {
  const Json document = parseJson(text);
  return JsonReader(document).as<T>();
}

// ---- encoding ------------------------------------------------------------

template <class T> Json encodeJson(const T &value);

// A finite double as JSON; NaN and infinity throw JsonEncodeError.
Json finiteNumber(double value);

template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};
template <class T> struct IsVector : std::false_type {};
template <class T> struct IsVector<std::vector<T>> : std::true_type {};
template <class T> struct IsStringMap : std::false_type {};
template <class T> struct IsStringMap<std::map<std::string, T>> : std::true_type {};

template <class T> Json encodeJson(const T &value) {
  if constexpr (std::is_same_v<T, Json>) {
    return value;
  } else if constexpr (std::is_same_v<T, bool>) {
    return Json(value);
  } else if constexpr (std::is_integral_v<T>) {
    if constexpr (std::is_signed_v<T>)
      return Json(static_cast<std::int64_t>(value));
    else
      return Json(static_cast<std::uint64_t>(value));
  } else if constexpr (std::is_floating_point_v<T>) {
    return finiteNumber(static_cast<double>(value));
  } else if constexpr (std::is_convertible_v<const T &, std::string_view>) {
    return Json(std::string(std::string_view(value)));
  } else if constexpr (CasedEnum<T>) {
    return Json(std::string(toRaw(value)));
  } else if constexpr (IsOptional<T>::value) {
    return value ? encodeJson(*value) : Json(nullptr);
  } else if constexpr (IsVector<T>::value) {
    Json array = Json::array();
    for (const auto &item : value)
      array.push_back(encodeJson(item));
    return array;
  } else if constexpr (IsStringMap<T>::value) {
    Json object = Json::object();
    for (const auto &[key, item] : value)
      object[key] = encodeJson(item);
    return object;
  } else {
    return toJson(value);
  }
}

// Builds a JSON object member by member. Absent optionals are left out.
class JsonObjectWriter {
public:
  JsonObjectWriter() : object_(Json::object()) {}

  template <class T> JsonObjectWriter &field(std::string_view key, const T &value) {
    if constexpr (IsOptional<T>::value) {
      if (value)
        object_[std::string(key)] = encodeJson(*value);
    } else {
      object_[std::string(key)] = encodeJson(value);
    }
    return *this;
  }

  Json done() { return std::move(object_); }

private:
  Json object_;
};

// Encodes a record and writes it compact / pretty; fails whole on a non-finite number.
template <class T> std::string encodeJsonText(const T &value) { return writeJsonCompact(encodeJson(value)); }
template <class T> std::string encodeJsonPrettyText(const T &value) { return writeJsonPretty(encodeJson(value)); }

} // namespace lv
