// The screen's plain logic: ticker parsing, draft metrics, the rail's state and template identifiers.
#include "app/watchlists/WatchlistDrafts.hpp"

#include <gtest/gtest.h>

namespace lv {
namespace {

// Entries are split on commas, trimmed and upper-cased before repeats are compared. " aapl, msft
// ,,AAPL " splits into four entries: the blank one goes, the last becomes AAPL and matches the
// first, so AAPL and MSFT remain in the order they were first met.
TEST(WatchlistDrafts, ParseTickers) {
  struct Case {
    const char *description;
    std::string text;
    std::vector<std::string> tickers;
  };
  const Case cases[] = {
      {"trims, upper-cases, skips empties, drops repeats", " aapl, msft ,,AAPL ", {"AAPL", "MSFT"}},
      {"line breaks without commas stay inside one entry", "aapl\nmsft", {"AAPL\nMSFT"}},
      {"only separators and blanks", " , ,\n, ", {}},
      {"empty", "", {}},
      {"anything else is kept", "brk b, ^gspc", {"BRK B", "^GSPC"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(parseTickers(c.text), c.tickers);
  }
}

// The expected numbers are symbols, crypto and equity, in that order. The text goes through
// parseTickers first, so "eth-usd" is already ETH-USD when counted. USD-USDT counts as crypto
// because "-USD" occurs inside it; plain USD has no hyphen and counts as equity.
TEST(WatchlistDrafts, MetricsCountCryptoByTheUsdSuffix) {
  struct Case {
    const char *description;
    std::string text;
    WatchlistDraftMetrics metrics;
  };
  const Case cases[] = {
      {"mixed", "BTC-USD, eth-usd, AAPL", {3, 2, 1}},
      {"empty", "", {0, 0, 0}},
      {"-USD anywhere counts", "USD-USDT, USD", {2, 1, 1}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(draftMetrics(parseTickers(c.text)), c.metrics);
  }
}

// Health matters only while there are no lists: one list is enough to show the rail even after an
// error. A warning with no lists gives the empty state, just as success does.
TEST(WatchlistDrafts, RailStateFollowsListsThenHealth) {
  struct Case {
    std::size_t lists;
    DiagnosticSeverity health;
    WatchlistRailState state;
  };
  const Case cases[] = {
      {0, DiagnosticSeverity::error, WatchlistRailState::unavailable},
      {0, DiagnosticSeverity::info, WatchlistRailState::loading},
      {0, DiagnosticSeverity::success, WatchlistRailState::empty},
      {0, DiagnosticSeverity::warning, WatchlistRailState::empty},
      {1, DiagnosticSeverity::error, WatchlistRailState::list},
      {3, DiagnosticSeverity::info, WatchlistRailState::list},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.lists) + " lists, " + std::string(toRaw(c.health)));
    EXPECT_EQ(railState(c.lists, c.health), c.state);
  }
}

TEST(WatchlistDrafts, TemplateIdentifiers) {
  std::vector<std::string> identifiers;
  for (const auto &entry : kWatchlistTemplates)
    identifiers.push_back(templateIdentifier(entry.name));
  EXPECT_EQ(identifiers, (std::vector<std::string>{"template_ai_leaders", "template_crypto_majors",
                                                   "template_volatility_lab", "template_defensive_core"}));
  // Joining neither filters nor tidies: the empty middle entry stays, so three entries always give
  // two commas.
  EXPECT_EQ(joinedTickers({"BRK.B", "", "PG"}), "BRK.B,,PG");
}

} // namespace
} // namespace lv
