// Locale-independent number text.
#include "core/foundation/NumberText.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <cmath>
#include <system_error>

namespace lv {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t skipDigits(std::string_view text, std::size_t i) {
  while (i < text.size() && isDigit(text[i]))
    ++i;
  return i;
}

// Power of ten of the first non-zero digit of a well-formed, unsigned decimal text; it tells
// an overflow (far above zero) from an underflow (far below) when the value is out of range.
long leadingPowerOfTen(std::string_view text) {
  const std::size_t e = text.find_first_of("eE");
  const std::string_view mantissa = text.substr(0, e);
  const std::size_t point = mantissa.find('.');
  const auto integerDigits = static_cast<long>(point == std::string_view::npos ? mantissa.size() : point);
  long power = 0;
  if (const std::size_t first = mantissa.find_first_of("123456789"); first != std::string_view::npos) {
    const auto index = static_cast<long>(first);
    power = index < integerDigits ? integerDigits - 1 - index : integerDigits - index;
  }
  if (e == std::string_view::npos)
    return power;
  std::size_t i = e + 1;
  const bool negative = text[i] == '-';
  if (text[i] == '-' || text[i] == '+')
    ++i;
  long exponent = 0;
  for (; i < text.size(); ++i)
    exponent = std::min(exponent * 10 + (text[i] - '0'), 1'000'000L);
  return power + (negative ? -exponent : exponent);
}

} // namespace

std::string fixedPointText(double value, int decimals) {
  if (std::isnan(value))
    return "nan";
  if (std::isinf(value))
    return value < 0 ? "-inf" : "inf";
  // 1e308 at fifty decimals still fits.
  char buffer[400];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, std::clamp(decimals, 0, 50));
  return std::string(buffer, written.ptr);
}

std::string shortestDoubleText(double value) {
  if (std::isnan(value))
    return "nan";
  if (std::isinf(value))
    return value < 0 ? "-inf" : "inf";
  if (value == 0)
    return std::signbit(value) ? "-0.0" : "0.0";

  // Shortest round-trip digits as d[.ddd]e±XX, then laid out like Swift's description.
  char buffer[32];
  const double magnitude = std::fabs(value);
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
  const std::string_view scientific(buffer, static_cast<std::size_t>(written.ptr - buffer));
  const std::size_t e = scientific.find('e');
  std::string digits(1, scientific[0]);
  if (e > 1)
    digits.append(scientific.substr(2, e - 2));
  int exponent = 0;
  const std::size_t exponentStart = scientific[e + 1] == '+' ? e + 2 : e + 1;
  std::from_chars(scientific.data() + exponentStart, scientific.data() + scientific.size(), exponent);

  std::string out = value < 0 ? "-" : "";
  // Digits before the decimal point; Swift switches to the exponent form below 1e-4 and
  // above 2^53, the largest range in which doubles hold every integer.
  const int integerDigits = exponent + 1;
  if (integerDigits < -3 || magnitude > 0x1p53)
    return out.append(scientific);
  const auto count = static_cast<int>(digits.size());
  if (integerDigits <= 0)
    return out.append("0.").append(static_cast<std::size_t>(-integerDigits), '0').append(digits);
  if (integerDigits < count)
    return out.append(digits, 0, static_cast<std::size_t>(integerDigits))
        .append(".")
        .append(digits, static_cast<std::size_t>(integerDigits));
  return out.append(digits).append(static_cast<std::size_t>(integerDigits - count), '0').append(".0");
}

namespace {

// The whole text as a "." decimal; an overflow gives nothing or a signed infinity.
std::optional<double> decimalText(std::string_view text, bool overflowToInfinity) {
  // sign? (digits ("." digits?)? | "." digits) ([eE] sign? digits)?, the whole text.
  std::size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '+' || text[0] == '-'))
    ++i;
  const std::size_t numberStart = i;
  const std::size_t integerEnd = skipDigits(text, i);
  std::size_t mantissaDigits = integerEnd - i;
  i = integerEnd;
  if (i < text.size() && text[i] == '.') {
    const std::size_t fractionEnd = skipDigits(text, i + 1);
    mantissaDigits += fractionEnd - (i + 1);
    i = fractionEnd;
  }
  if (mantissaDigits == 0)
    return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
      ++i;
    const std::size_t exponentEnd = skipDigits(text, i);
    if (exponentEnd == i)
      return std::nullopt;
    i = exponentEnd;
  }
  if (i != text.size())
    return std::nullopt;

  const std::string_view number = text.substr(numberStart);
  double magnitude = 0;
  const auto parsed = std::from_chars(number.data(), number.data() + number.size(), magnitude);
  if (parsed.ec == std::errc::result_out_of_range) {
    // Too small rounds to zero, as Swift does; too large has no finite value.
    if (leadingPowerOfTen(number) > 0) {
      if (!overflowToInfinity)
        return std::nullopt;
      return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    magnitude = 0;
  } else if (parsed.ec != std::errc() || parsed.ptr != number.data() + number.size()) {
    return std::nullopt;
  }
  return negative ? -magnitude : magnitude;
}

bool equalsIgnoringAsciiCase(std::string_view text, std::string_view lowerWord) {
  if (text.size() != lowerWord.size())
    return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != lowerWord[i])
      return false;
  }
  return true;
}

} // namespace

std::optional<double> parseDecimal(std::string_view text) { return decimalText(text, false); }

std::optional<double> parseDecimalOrNonFinite(std::string_view text) {
  if (const std::optional<double> number = decimalText(text, true))
    return number;
  const bool negative = !text.empty() && text[0] == '-';
  std::string_view word = text;
  if (!word.empty() && (word[0] == '+' || word[0] == '-'))
    word.remove_prefix(1);
  if (equalsIgnoringAsciiCase(word, "inf") || equalsIgnoringAsciiCase(word, "infinity"))
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (equalsIgnoringAsciiCase(word, "nan"))
    return std::numeric_limits<double>::quiet_NaN();
  return std::nullopt;
}

} // namespace lv
