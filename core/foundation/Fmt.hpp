// Shared display text of numbers, US-dollar amounts, percentages and dates.
#pragma once

#include <string>
#include <string_view>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
namespace number {
class LocalizedNumberFormatter;
} // namespace number
U_NAMESPACE_END

namespace lv {

// Every operation may be called from any thread and never throws. `locale` is an ICU locale
// name such as "en_US"; empty means the process locale (ICU's default; en_US for the C and
// POSIX locales). A number that is
// not finite shows "—". `decimals` is the exact count of fraction digits; rounding is half
// to even. A value that shows as zero never carries a minus sign.
struct Fmt {
  static std::string decimal(double value, int decimals, std::string_view locale = {});
  // Only the fraction digits the value needs, at most `maxDecimals`: 12 is "12", 0.2475 "0.2475".
  static std::string decimalTrimmed(double value, int maxDecimals, std::string_view locale = {});
  // At most `digits` significant digits, no trailing zeros: 3.14159 at 4 is "3.142", 1234567 "1,235,000".
  static std::string significant(double value, int digits, std::string_view locale = {});
  // In the locale's currency pattern for USD, negative amounts included.
  static std::string currency(double value, int decimals, std::string_view locale = {});
  // currency() with "+" unless the shown amount is negative: "+$12.50", "+12,50 $".
  static std::string signedCurrency(double value, int decimals, std::string_view locale = {});
  // "+" unless the shown number is negative, then decimal().
  static std::string signedDecimal(double value, int decimals, std::string_view locale = {});
  // A fraction (0.25 is 25 percent) in the locale's percent style, as every percent below.
  static std::string percent(double fraction, int decimals, std::string_view locale = {});
  // A fraction in the locale's percent style with only the fraction digits the value needs, at
  // most `maxDecimals` (0.25 is "25%", 0.125 "12.5%"); rounding is half to even.
  static std::string percentTrimmed(double fraction, int maxDecimals, std::string_view locale = {});
  // A value already in percent: "+" unless the shown number is negative, then percentValue().
  static std::string signedPercent(double value, int decimals, std::string_view locale = {});
  // A value already in percent (12.5 is 12.5 percent), not multiplied: "12.50%", "12,50 %".
  static std::string percentValue(double value, int decimals, std::string_view locale = {});
  // "$999", "$1K", "$1.2M", "-$2.3B": whole dollars and thousands, millions and billions with
  // one decimal; an amount that would round to 1,000 of its unit takes the next unit.
  static std::string compactCurrency(double value, std::string_view locale = {});
  // The locale's short date of an internet date-time (the instant in the process time zone)
  // or of a "yyyy-MM-dd" day (that day, wherever the process is); any other text unchanged.
  static std::string shortDate(std::string_view text, std::string_view locale = {});
  // The locale's short date and time of an internet date-time in the process time zone
  // ("12/17/26, 3:02 PM", "17.12.26, 15:02"); a "yyyy-MM-dd" day as shortDate; any other text unchanged.
  static std::string shortDateTime(std::string_view text, std::string_view locale = {});
  // An instant as a GMT calendar date in the locale's own order for an ICU date skeleton:
  // "MMMd" is "Aug 11" in English and "11. Aug." in German, "yMMM" "Aug 2025" and "Aug. 2025".
  static std::string skeletonDate(double unixSeconds, std::string_view skeleton, std::string_view locale = {});

  // The shared formatters behind decimal() and currency(), built once per count and locale.
  static const icu::number::LocalizedNumberFormatter &decimalFormatter(int decimals, std::string_view locale = {});
  static const icu::number::LocalizedNumberFormatter &currencyFormatter(int decimals, std::string_view locale = {});
};

} // namespace lv
