// Locale-independent number text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lv {

// The shortest decimal text that reads back as the same double, in the style that keeps
// ".0" on integral values (12.0, 0.1, 1e-05, 1e+16, -0.0, nan, inf): the exponent form below
// 1e-4 and above 2^53 in magnitude; every NaN is "nan".
std::string shortestDoubleText(double value);
// printf's "%.<decimals>f" with a full stop and no grouping, whatever the process locale: the
// form of identifiers, stored texts and messages ("nan", "inf" and "-inf" when not finite).
std::string fixedPointText(double value, int decimals);
// Strict "." decimal parsing (optional "+" or "-", digits with an optional fraction, ".5" and
// "5." included, optional exponent); never depends on the process locale. An underflow gives
// a signed zero; nothing on overflow, white space, hexadecimal, "inf"/"nan" or empty text.
std::optional<double> parseDecimal(std::string_view text);
// parseDecimal, but also the standard conversion's words for the non-finite values (an optional
// sign, then "inf", "infinity" or "nan" in any case), and an overflow gives a signed infinity.
std::optional<double> parseDecimalOrNonFinite(std::string_view text);

} // namespace lv
