// Sets the C library's numbers to one locale and ICU's default (Fmt's locale) to another for one
// test, then puts both back: a text built with printf then differs from Fmt's.
#pragma once

#include <unicode/locid.h>

#include <clocale>
#include <string>

namespace lv::test {

class ScopedNumberLocales {
public:
  ScopedNumberLocales(const char *numeric, const char *icuDefault) : previousIcu_(icu::Locale::getDefault()) {
    if (const char *current = std::setlocale(LC_NUMERIC, nullptr))
      previousNumeric_ = current;
    applied_ = std::setlocale(LC_NUMERIC, numeric) != nullptr;
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(icuDefault), status);
    applied_ = applied_ && U_SUCCESS(status);
  }
  ~ScopedNumberLocales() {
    std::setlocale(LC_NUMERIC, previousNumeric_.c_str());
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(previousIcu_, status);
  }
  ScopedNumberLocales(const ScopedNumberLocales &) = delete;
  ScopedNumberLocales &operator=(const ScopedNumberLocales &) = delete;

  // False when the C library lacks the locale (scripts/setup.sh generates de_DE.UTF-8).
  bool applied() const { return applied_; }

private:
  std::string previousNumeric_ = "C";
  icu::Locale previousIcu_;
  bool applied_ = false;
};

} // namespace lv::test
