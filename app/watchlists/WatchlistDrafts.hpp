// The watchlists screen's plain logic: ticker parsing, draft metrics, the rail's state and the templates.
#pragma once

#include "core/foundation/DiagnosticStatus.hpp"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

// Split at commas; each piece trimmed and upper-cased; empty pieces and later repeats dropped.
// Nothing else is checked: the store refuses what is not a ticker.
std::vector<std::string> parseTickers(std::string_view text);

// Counts over parsed tickers: crypto is any ticker containing "-USD".
struct WatchlistDraftMetrics {
  std::size_t symbols = 0;
  std::size_t crypto = 0;
  std::size_t equity = 0;
  bool operator==(const WatchlistDraftMetrics &) const = default;
};
WatchlistDraftMetrics draftMetrics(const std::vector<std::string> &tickers);

enum class WatchlistRailState { unavailable, loading, empty, list };

// With lists: always the list. Without: error → unavailable, info (start-up not done) → loading,
// success or warning → empty.
WatchlistRailState railState(std::size_t watchlistCount, DiagnosticSeverity health);

enum class WatchlistTemplateTint { ember, ocean, success, mutedText };

struct WatchlistTemplate {
  const char *name;
  const char *tickers; // goes into the draft exactly as written
  WatchlistTemplateTint tint;
};

inline constexpr std::array<WatchlistTemplate, 4> kWatchlistTemplates{{
    {"AI Leaders", "NVDA,AMD,MSFT,GOOGL,META", WatchlistTemplateTint::ember},
    {"Crypto Majors", "BTC-USD,ETH-USD,SOL-USD,BNB-USD", WatchlistTemplateTint::ocean},
    {"Volatility Lab", "TSLA,COIN,PLTR,SMCI", WatchlistTemplateTint::success},
    {"Defensive Core", "BRK.B,JNJ,COST,PG", WatchlistTemplateTint::mutedText},
}};

// "template_" + the name lower-cased with spaces as "_".
std::string templateIdentifier(std::string_view name);

// The tickers joined with "," and no spaces, as the drafts and the research draft hold them.
std::string joinedTickers(const std::vector<std::string> &tickers);

} // namespace lv
