// Shared display text of numbers, US-dollar amounts, percentages and dates.
#include "core/foundation/Fmt.hpp"

#include "core/foundation/Dates.hpp"
#include "core/foundation/NumberText.hpp"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/timezone.h>

#include <charconv>
#include <cmath>
#include <ctime>
#include <map>
#include <utility>
#include <memory>
#include <mutex>
#include <optional>

namespace lv {
namespace {

using icu::number::LocalizedNumberFormatter;

constexpr const char *kUnrepresentable = "\xE2\x80\x94"; // "—"

enum class NumberKind { decimal, currency, wholePercent, trimmedPercent, percentValue, significant, trimmedDecimal };

struct FormatterKey {
  NumberKind kind = NumberKind::decimal;
  std::string locale;
  int decimals = 0;
  auto operator<=>(const FormatterKey &) const = default;
};

// A process in the C or POSIX locale has chosen no language, and ICU reads it as en_US_POSIX,
// whose money reads "$ 100000" beside the "$100,000" of every other English text: show en_US.
std::string localeName(std::string_view locale) {
  if (!locale.empty())
    return std::string(locale);
  const std::string_view name = icu::Locale::getDefault().getName();
  return std::string(name == "en_US_POSIX" ? "en_US" : name);
}

std::string fmtUtf8(const icu::UnicodeString &text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

LocalizedNumberFormatter buildFormatter(const FormatterKey &key) {
  using namespace icu::number;
  const icu::Locale locale(key.locale.c_str());
  // The minus sign is left off zero, so -0 and a negative that rounds away show as "0.00".
  const UnlocalizedNumberFormatter base = NumberFormatter::with().sign(UNUM_SIGN_NEGATIVE);
  switch (key.kind) {
  case NumberKind::decimal:
    return base.precision(Precision::fixedFraction(key.decimals)).locale(locale);
  case NumberKind::currency: {
    UErrorCode status = U_ZERO_ERROR;
    return base.unit(icu::CurrencyUnit(u"USD", status)).precision(Precision::fixedFraction(key.decimals)).locale(locale);
  }
  case NumberKind::wholePercent:
    return base.unit(icu::NoUnit::percent()).scale(Scale::powerOfTen(2)).precision(Precision::integer()).locale(locale);
  case NumberKind::percentValue:
    // The unit alone does not multiply: the value is already in percent.
    return base.unit(icu::NoUnit::percent()).precision(Precision::fixedFraction(key.decimals)).locale(locale);
  case NumberKind::trimmedDecimal:
    return base.precision(Precision::minMaxFraction(0, key.decimals)).locale(locale);
  case NumberKind::significant:
    return base.precision(Precision::maxSignificantDigits(key.decimals)).locale(locale);
  case NumberKind::trimmedPercent:
    return base.unit(icu::NoUnit::percent())
        .scale(Scale::powerOfTen(2))
        .precision(Precision::minMaxFraction(0, key.decimals))
        .locale(locale);
  }
  return base.locale(locale);
}

// Built on first request under the lock, so each configuration is built once; a
// LocalizedNumberFormatter is immutable, so callers use it without the lock.
const LocalizedNumberFormatter &cachedFormatter(NumberKind kind, int decimals, std::string_view locale) {
  static std::mutex cacheLock;
  static std::map<FormatterKey, LocalizedNumberFormatter> cache;
  FormatterKey key{kind, localeName(locale), decimals};
  const std::lock_guard lock(cacheLock);
  if (const auto found = cache.find(key); found != cache.end())
    return found->second;
  LocalizedNumberFormatter formatter = buildFormatter(key);
  return cache.emplace(std::move(key), std::move(formatter)).first->second;
}

struct Shown {
  std::string text;
  bool negative = false; // the text carries a minus sign
};

// Nothing when the formatter fails (for example a fraction-digit count ICU refuses).
std::optional<Shown> render(const LocalizedNumberFormatter &formatter, double value) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::number::FormattedNumber formatted = formatter.formatDouble(value, status);
  if (U_FAILURE(status))
    return std::nullopt;
  Shown shown{fmtUtf8(formatted.toString(status))};
  icu::ConstrainedFieldPosition position;
  position.constrainField(UFIELD_CATEGORY_NUMBER, UNUM_SIGN_FIELD);
  shown.negative = formatted.nextPosition(position, status);
  if (U_FAILURE(status) || shown.text.empty())
    return std::nullopt;
  return shown;
}

double withoutNegativeZero(double value) { return value == 0 ? 0.0 : value; }

// "+" unless the number as shown is negative, so -0.001 at two decimals reads "+0.00".
std::string signedText(double value, int decimals, std::string_view locale) {
  value = withoutNegativeZero(value);
  if (const auto shown = render(Fmt::decimalFormatter(decimals, locale), value))
    return std::string(shown->negative ? "" : "+").append(shown->text);
  return std::string(value < 0 ? "" : "+").append(shortestDoubleText(value));
}

// A finite value already in percent in the locale's percent style ("12.50%", "12,50 %").
Shown percentValueText(double value, int decimals, std::string_view locale) {
  value = withoutNegativeZero(value);
  if (auto shown = render(cachedFormatter(NumberKind::percentValue, decimals, locale), value))
    return std::move(*shown);
  return {shortestDoubleText(value) + "%", value < 0};
}

// One short-date (or short date-and-time) formatter per locale, set to GMT: callers pass an
// instant already moved by the offset of the zone whose calendar day is wanted. DateFormat is not
// documented as safe to share between threads, so formatting holds the lock.
std::optional<std::string> shortDateAtGMT(double unixSeconds, std::string_view locale, bool withTime = false) {
  static std::mutex lock;
  static std::map<std::pair<std::string, bool>, std::unique_ptr<icu::DateFormat>> formatters;
  const std::string name = localeName(locale);
  const std::lock_guard guard(lock);
  auto found = formatters.find({name, withTime});
  if (found == formatters.end()) {
    const icu::Locale place(name.c_str());
    std::unique_ptr<icu::DateFormat> made(
        withTime ? icu::DateFormat::createDateTimeInstance(icu::DateFormat::kShort, icu::DateFormat::kShort, place)
                 : icu::DateFormat::createDateInstance(icu::DateFormat::kShort, place));
    if (!made)
      return std::nullopt;
    made->setTimeZone(*icu::TimeZone::getGMT());
    found = formatters.emplace(std::pair{name, withTime}, std::move(made)).first;
  }
  icu::UnicodeString text;
  found->second->format(unixSeconds * 1000.0, text);
  if (text.isEmpty())
    return std::nullopt;
  return fmtUtf8(text);
}

// One formatter per locale and skeleton, set to GMT, shared under the lock as above.
std::optional<std::string> skeletonDateAtGMT(double unixSeconds, std::string_view skeleton, std::string_view locale) {
  static std::mutex lock;
  static std::map<std::pair<std::string, std::string>, std::unique_ptr<icu::DateFormat>> formatters;
  std::pair<std::string, std::string> key{localeName(locale), std::string(skeleton)};
  const std::lock_guard guard(lock);
  auto found = formatters.find(key);
  if (found == formatters.end()) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateFormat> made(icu::DateFormat::createInstanceForSkeleton(
        icu::UnicodeString::fromUTF8(key.second), icu::Locale(key.first.c_str()), status));
    if (U_FAILURE(status) || !made)
      return std::nullopt;
    made->setTimeZone(*icu::TimeZone::getGMT());
    found = formatters.emplace(std::move(key), std::move(made)).first;
  }
  icu::UnicodeString text;
  found->second->format(unixSeconds * 1000.0, text);
  if (text.isEmpty())
    return std::nullopt;
  return fmtUtf8(text);
}

// The process time zone's offset from GMT at an instant, as the C library sees it.
double localOffsetSeconds(double unixSeconds) {
  const auto whole = static_cast<std::time_t>(std::floor(unixSeconds));
  std::tm local{};
  if (!localtime_r(&whole, &local))
    return 0;
  return static_cast<double>(local.tm_gmtoff);
}

struct CompactUnit {
  double size = 1;
  int decimals = 0;
  const char *suffix = "";
  double carry = 0; // a figure from here up rounds (half to even) to 1,000 of this unit
};

constexpr CompactUnit kCompactUnits[] = {
    {1, 0, "", 999.5},
    {1e3, 0, "K", 999.5},
    {1e6, 1, "M", 999.95},
    {1e9, 1, "B", 999.95},
};

} // namespace

const LocalizedNumberFormatter &Fmt::decimalFormatter(int decimals, std::string_view locale) {
  return cachedFormatter(NumberKind::decimal, decimals, locale);
}

const LocalizedNumberFormatter &Fmt::currencyFormatter(int decimals, std::string_view locale) {
  return cachedFormatter(NumberKind::currency, decimals, locale);
}

std::string Fmt::decimal(double value, int decimals, std::string_view locale) {
  if (!std::isfinite(value))
    return kUnrepresentable;
  value = withoutNegativeZero(value);
  if (const auto shown = render(decimalFormatter(decimals, locale), value))
    return shown->text;
  return shortestDoubleText(value);
}

std::string Fmt::decimalTrimmed(double value, int maxDecimals, std::string_view locale) {
  if (!std::isfinite(value))
    return kUnrepresentable;
  value = withoutNegativeZero(value);
  if (const auto shown = render(cachedFormatter(NumberKind::trimmedDecimal, maxDecimals, locale), value))
    return shown->text;
  return shortestDoubleText(value);
}

std::string Fmt::significant(double value, int digits, std::string_view locale) {
  if (!std::isfinite(value))
    return kUnrepresentable;
  value = withoutNegativeZero(value);
  if (const auto shown = render(cachedFormatter(NumberKind::significant, digits, locale), value))
    return shown->text;
  return shortestDoubleText(value);
}

std::string Fmt::currency(double value, int decimals, std::string_view locale) {
  if (!std::isfinite(value))
    return kUnrepresentable;
  value = withoutNegativeZero(value);
  if (const auto shown = render(currencyFormatter(decimals, locale), value))
    return shown->text;
  return std::string("$").append(shortestDoubleText(value));
}

std::string Fmt::signedCurrency(double value, int decimals, std::string_view locale) {
  if (!std::isfinite(value))
    return kUnrepresentable;
  value = withoutNegativeZero(value);
  if (const auto shown = render(currencyFormatter(decimals, locale), value))
    return std::string(shown->negative ? "" : "+").append(shown->text);
  return std::string(value < 0 ? "-$" : "+$").append(shortestDoubleText(std::fabs(value)));
}

std::string Fmt::signedDecimal(double value, int decimals, std::string_view locale) {
  if (!std::isfinite(value))
    return kUnrepresentable;
  return signedText(value, decimals, locale);
}

std::string Fmt::percent(double fraction, int decimals, std::string_view locale) {
  if (!std::isfinite(fraction))
    return kUnrepresentable;
  const double scaled = fraction * 100;
  if (!std::isfinite(scaled))
    return kUnrepresentable;
  if (decimals != 0)
    return percentValueText(scaled, decimals, locale).text;
  if (const auto shown = render(cachedFormatter(NumberKind::wholePercent, 0, locale), withoutNegativeZero(fraction)))
    return shown->text;
  char buffer[400];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, withoutNegativeZero(std::trunc(scaled)),
                                     std::chars_format::fixed, 0);
  return std::string(buffer, written.ptr) + "%";
}

std::string Fmt::percentTrimmed(double fraction, int maxDecimals, std::string_view locale) {
  if (!std::isfinite(fraction) || !std::isfinite(fraction * 100))
    return kUnrepresentable;
  if (const auto shown = render(cachedFormatter(NumberKind::trimmedPercent, maxDecimals, locale),
                                withoutNegativeZero(fraction)))
    return shown->text;
  return shortestDoubleText(withoutNegativeZero(fraction * 100)) + "%";
}

std::string Fmt::signedPercent(double value, int decimals, std::string_view locale) {
  if (!std::isfinite(value))
    return kUnrepresentable;
  Shown shown = percentValueText(value, decimals, locale);
  return shown.negative ? std::move(shown.text) : "+" + shown.text;
}

std::string Fmt::percentValue(double value, int decimals, std::string_view locale) {
  if (!std::isfinite(value))
    return kUnrepresentable;
  return percentValueText(value, decimals, locale).text;
}

std::string Fmt::compactCurrency(double value, std::string_view locale) {
  if (!std::isfinite(value))
    return kUnrepresentable;
  const double magnitude = std::fabs(value);
  std::size_t unit = 0;
  while (unit + 1 < std::size(kCompactUnits) && magnitude >= kCompactUnits[unit + 1].size)
    ++unit;
  // Chosen before rounding, 999,999 would read "$1,000K"; move it up to "$1.0M".
  while (unit + 1 < std::size(kCompactUnits) && magnitude / kCompactUnits[unit].size >= kCompactUnits[unit].carry)
    ++unit;
  const CompactUnit &chosen = kCompactUnits[unit];
  // Half to even takes 0.5 and less to "$0", which carries no sign.
  const bool showsZero = unit == 0 && magnitude <= 0.5;
  const char *sign = value < 0 && !showsZero ? "-" : "";
  return std::string(sign).append(currency(magnitude / chosen.size, chosen.decimals, locale)).append(chosen.suffix);
}

std::string Fmt::shortDate(std::string_view text, std::string_view locale) {
  double gmtSeconds = 0;
  if (const auto instant = parseIso8601(text)) {
    const double seconds = unixSeconds(*instant);
    gmtSeconds = seconds + localOffsetSeconds(seconds);
  } else if (const auto day = parseDayGMT(text)) {
    // A calendar day, not an instant: shown as that day in every time zone.
    gmtSeconds = unixSeconds(*day);
  } else {
    return std::string(text);
  }
  if (auto shown = shortDateAtGMT(gmtSeconds, locale))
    return std::move(*shown);
  return std::string(text);
}

std::string Fmt::skeletonDate(double unixSeconds, std::string_view skeleton, std::string_view locale) {
  if (!std::isfinite(unixSeconds))
    return kUnrepresentable;
  return skeletonDateAtGMT(unixSeconds, skeleton, locale).value_or(kUnrepresentable);
}

std::string Fmt::shortDateTime(std::string_view text, std::string_view locale) {
  const auto instant = parseIso8601(text);
  if (!instant)
    return shortDate(text, locale);
  const double seconds = unixSeconds(*instant);
  if (auto shown = shortDateAtGMT(seconds + localOffsetSeconds(seconds), locale, true))
    return std::move(*shown);
  return std::string(text);
}

} // namespace lv
