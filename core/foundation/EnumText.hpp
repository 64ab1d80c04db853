// Raw-text tables for enumerations that are written to and read from data.
//
// An enumeration opts in by declaring, in its own namespace,
//   inline EnumCases<Side> enumCases(Side) { return kSideCases; }
// over a constexpr array of EnumCase<Side>; the JSON kit then encodes it as its
// raw text and decodes it strictly.
#pragma once

#include <cassert>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

namespace lv {

template <class E> struct EnumCase {
  E value;
  std::string_view raw;
};

template <class E> using EnumCases = std::span<const EnumCase<E>>;

template <class E>
concept CasedEnum = std::is_enum_v<E> && requires(E e) {
  { enumCases(e) } -> std::convertible_to<EnumCases<E>>;
};

// The raw text of a case. Every case must be listed in its table.
template <CasedEnum E> std::string_view toRaw(E value) {
  for (const auto &entry : enumCases(E{}))
    if (entry.value == value)
      return entry.raw;
  assert(false && "enumeration case missing from its raw-text table");
  return {};
}

// The case whose raw text is exactly `raw`, or nothing.
template <CasedEnum E> std::optional<E> fromRaw(std::string_view raw) {
  for (const auto &entry : enumCases(E{}))
    if (entry.raw == raw)
      return entry.value;
  return std::nullopt;
}

} // namespace lv
