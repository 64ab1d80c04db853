// Locale-aware substring search through ICU collation.
#include "core/foundation/TextSearch.hpp"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stsearch.h>
#include <unicode/tblcoll.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>

namespace lv {

bool localizedCaseInsensitiveContains(std::string_view text, std::string_view needle, std::string_view locale) {
  if (needle.empty())
    return false;
  icu::Locale where = locale.empty() ? icu::Locale::getDefault() : icu::Locale(std::string(locale).c_str());
  // The C and POSIX locales map to en_US_POSIX, whose collation orders A–Z before a–z as different
  // letters; such a process has chosen no language, so the root collation stands in.
  if (std::string_view(where.getName()) == "en_US_POSIX")
    where = icu::Locale::getRoot();
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(where, status));
  auto *collator = dynamic_cast<icu::RuleBasedCollator *>(made.get());
  if (U_FAILURE(status) || !collator)
    return text.find(needle) != std::string_view::npos;
  // Secondary strength: base letters and accents decide, case does not.
  collator->setStrength(icu::Collator::SECONDARY);
  const icu::UnicodeString pattern = icu::UnicodeString::fromUTF8(icu::StringPiece(needle.data(), static_cast<int32_t>(needle.size())));
  const icu::UnicodeString target = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  icu::StringSearch search(pattern, target, collator, nullptr, status);
  if (U_FAILURE(status))
    return text.find(needle) != std::string_view::npos;
  const int32_t found = search.first(status);
  return U_SUCCESS(status) && found != USEARCH_DONE;
}

} // namespace lv
