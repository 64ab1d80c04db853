// Sums and products of sizes, counts and lengths that come from outside (a listing, a header, a file),
// which may be chosen to wrap around to a small number.
#pragma once

#include <concepts>
#include <optional>

namespace lv {

// a + b, or nothing when it does not fit in T.
template <std::integral T> std::optional<T> checkedAdd(T a, T b) {
  T sum{};
  if (__builtin_add_overflow(a, b, &sum))
    return std::nullopt;
  return sum;
}

// a − b, or nothing when it does not fit in T.
template <std::integral T> std::optional<T> checkedSubtract(T a, T b) {
  T difference{};
  if (__builtin_sub_overflow(a, b, &difference))
    return std::nullopt;
  return difference;
}

// a × b, or nothing when it does not fit in T.
template <std::integral T> std::optional<T> checkedMultiply(T a, T b) {
  T product{};
  if (__builtin_mul_overflow(a, b, &product))
    return std::nullopt;
  return product;
}

// Adds `amount` to `total`; false, with `total` unchanged, when the sum does not fit.
template <std::integral T> [[nodiscard]] bool addTo(T &total, T amount) {
  const std::optional<T> sum = checkedAdd(total, amount);
  if (!sum)
    return false;
  total = *sum;
  return true;
}

} // namespace lv
