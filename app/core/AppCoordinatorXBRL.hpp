// The coordinator's SEC refresh: one company's filing figures published into the research store.
#pragma once

#include "app/core/Async.hpp"

#include <cstdint>
#include <string>

namespace lv {

class AppCoordinator;

// Loads `ticker`'s figures of `forms` (comma-separated), `limit` periods each, with no cutoff. Both
// are handed to the SEC client unchanged, as is the ticker; the store key is the ticker upper-cased.
// Success replaces the figures and sets a success status; a failure keeps the last figures, sets an
// error status naming the ticker as passed in and shows a warning toast. `isLoadingXBRL` is set for
// the whole call. Never throws.
Async<void> refreshXBRLFinancials(AppCoordinator &coordinator, std::string ticker, std::string forms, std::int64_t limit);

} // namespace lv
