// The watchlists screen's plain logic: ticker parsing, draft metrics, the rail's state and the templates.
#include "app/watchlists/WatchlistDrafts.hpp"

#include "core/foundation/Text.hpp"

#include <unordered_set>

namespace lv {

// Functions that work from their arguments alone and share no state. Typed text is split at
// commas, trimmed and upper-cased, and blanks and repeats are dropped while first positions are
// kept, so "aapl, msft,,AAPL" gives AAPL and MSFT. The resulting list can be counted by
// draftMetrics() or written back as comma-separated text by joinedTickers().
std::vector<std::string> parseTickers(std::string_view text) {
  std::vector<std::string> tickers;
  std::unordered_set<std::string> seen;
  for (const auto &piece : splitText(text, ',')) {
    std::string ticker = upperCased(trimmed(piece));
    if (ticker.empty() || !seen.insert(ticker).second)
      continue;
    tickers.push_back(std::move(ticker));
  }
  return tickers;
}

// The match is case-sensitive and relies on upper-cased tickers such as parseTickers() returns.
// BTC-USD, AAPL and MSFT give 3 symbols, 1 crypto and 2 equity.
WatchlistDraftMetrics draftMetrics(const std::vector<std::string> &tickers) {
  WatchlistDraftMetrics metrics;
  metrics.symbols = tickers.size();
  for (const auto &ticker : tickers)
    if (ticker.find("-USD") != std::string::npos)
      ++metrics.crypto;
  metrics.equity = metrics.symbols - metrics.crypto;
  return metrics;
}

// Existing lists win over health, so they stay on show even after an error; health decides only
// when there are none.
WatchlistRailState railState(std::size_t watchlistCount, DiagnosticSeverity health) {
  if (watchlistCount > 0)
    return WatchlistRailState::list;
  switch (health) {
  case DiagnosticSeverity::error:
    return WatchlistRailState::unavailable;
  case DiagnosticSeverity::info:
    return WatchlistRailState::loading;
  case DiagnosticSeverity::success:
  case DiagnosticSeverity::warning:
    return WatchlistRailState::empty;
  }
  return WatchlistRailState::empty;
}

// Only case and spaces change, so "Big Tech" becomes template_big_tech. Names that differ only in
// case get the same identifier.
std::string templateIdentifier(std::string_view name) {
  std::string identifier = "template_" + lowerCased(name);
  for (char &c : identifier)
    if (c == ' ')
      c = '_';
  return identifier;
}

std::string joinedTickers(const std::vector<std::string> &tickers) {
  std::string text;
  for (std::size_t i = 0; i < tickers.size(); ++i)
    text += (i == 0 ? "" : ",") + tickers[i];
  return text;
}

} // namespace lv
