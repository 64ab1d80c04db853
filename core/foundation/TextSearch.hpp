// Locale-aware substring search through ICU collation.
#pragma once

#include <string_view>

namespace lv {

// True when `text` contains `needle` under the locale's collation with case ignored (accents still
// count): "Rolling beta vs Benchmark" contains "BENCH". False for an empty needle. Empty locale: the
// process locale. Falls back to a byte search when ICU cannot open the collator.
bool localizedCaseInsensitiveContains(std::string_view text, std::string_view needle, std::string_view locale = {});

} // namespace lv
