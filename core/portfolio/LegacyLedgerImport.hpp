// The first ledger built once from the older local SQLite database.
#pragma once

#include "core/portfolio/NativePortfolioState.hpp"

#include <filesystem>
#include <string>

namespace lv {

// Reads cash, holdings, connectors and orders from a private read-only copy of the database;
// the original is never opened for writing. `now` dates the simulator connector it may add.
// Throws NativePortfolioError legacyImport (a database that cannot be opened, SQLite's message for
// a statement, "Invalid legacy holding", "Invalid legacy order", "Invalid legacy portfolio values")
// or unsupportedShortPosition. Nothing is imported on failure.
NativePortfolioState importLegacyLedger(const std::filesystem::path &database, const std::string &now);

} // namespace lv
