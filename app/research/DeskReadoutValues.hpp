// What the desk's read-outs show, as plain values of the stores: the trust chips, quick-view tiles,
// lead thesis, evidence ledger, desk snapshot and the quote rows of the status cards.
#pragma once

#include "core/research/RecommendationRecords.hpp"

#include <QColor>
#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

struct AlertItem;
struct BacktestSummary;
struct ChokepointStatus;
struct GeoRiskEntry;
struct PortfolioSnapshot;
struct PriceAlert;
struct StreamQuote;
struct Watchlist;

// sourceType lower-cased is exactly "primary" (no trimming).
bool isPrimaryEvidence(const EvidenceItem &item);

// The three desk-wide evidence figures in one walk over every recommendation's evidence.
struct DeskEvidenceCounts {
  std::size_t total = 0;
  std::size_t degraded = 0;
  std::size_t primary = 0;
  bool operator==(const DeskEvidenceCounts &) const = default;
};
DeskEvidenceCounts deskEvidenceCounts(const std::vector<Recommendation> &recommendations);

// One chip or tile: its caption, its value and its colour (and a chip's icon).
struct ReadoutTile {
  QString title;
  QString detail;
  QColor tint;
  QString icon;
  bool operator==(const ReadoutTile &) const = default;
};

// "Source Trail", "Degraded Mode" and "Replay", in that order.
std::array<ReadoutTile, 3> trustChips(const DeskEvidenceCounts &counts, const BacktestSummary &backtest);

// COVERAGE, EVIDENCE, DEGRADED, ALERTS, CASH and STREAM, in that order; CASH goes through Fmt, and
// reads "Not loaded" before the first load and "Not created" before a portfolio exists, as Home does.
std::array<ReadoutTile, 6> quickViewTiles(std::size_t recommendationCount, const DeskEvidenceCounts &counts,
                                          const std::vector<PriceAlert> &priceAlerts, const PortfolioSnapshot &portfolio);

struct LeadThesis {
  QString heading;   // "<ticker> · <ACTION>", or "WAITING FOR RUN"
  QString reasoning; // or the call to run a first cycle
  bool waiting = true;
  std::optional<QString> watchlistName; // none: no watchlist selected
  QStringList watchlistTickers;         // the first six, in stored order
  bool operator==(const LeadThesis &) const = default;
};
// A run under way (`running`) is said whatever the store still holds from the last run; with no
// recommendation, a last run that failed (`runFailure`) is said instead of inviting a first cycle.
LeadThesis leadThesis(const std::vector<Recommendation> &recommendations, const std::optional<Watchlist> &watchlist,
                      const std::optional<std::string> &runFailure = std::nullopt, bool running = false);

// The desk's status line: the store's line, and after a failed run its reason beside it
// ("Run failed: <reason>"), where the user looks when the run ends.
QString deskStatusText(const std::string &statusLine, const std::string &runPhase, bool running,
                       const std::optional<std::string> &runFailure);

// One evidence item under the ticker of the recommendation it came with; identity "<ticker>|<id>".
struct EvidenceLedgerRow {
  std::string ticker;
  EvidenceItem item;
  std::string id() const { return ticker + "|" + item.id; }
  bool operator==(const EvidenceLedgerRow &) const = default;
};

inline constexpr std::size_t kLedgerRecommendationsRead = 6;
inline constexpr std::size_t kLedgerRowsShown = 8;

// The evidence of the first six recommendations, healthy before degraded and each group by falling
// extraction confidence (stable, so ties keep recommendation then evidence order), first of each
// identity kept, at most eight.
std::vector<EvidenceLedgerRow> evidenceLedgerRows(const std::vector<Recommendation> &recommendations);

// The texts and confidence colour of one ledger line.
struct EvidenceLedgerLine {
  QString domain;
  QString source;
  QString type;
  QString subject;
  QString date;
  QString confidence;
  QColor confidenceTint;
  QString excerpt;
  bool operator==(const EvidenceLedgerLine &) const = default;
};
EvidenceLedgerLine evidenceLedgerLine(const EvidenceLedgerRow &row);

// An item's snippet as the evidence card shows it. An observed-close item stores the bar's raw stamp and
// plain figures ("2025-08-22T13:30:00Z: close 227.76; prior close 224.90."): it shows the bar's day
// and the closes as the locale writes a date and money. Any other snippet, or one that does not read
// so, is shown as stored.
std::string evidenceSnippetText(const EvidenceItem &item);

// "Bullish" when buys and covers outnumber sells and shorts, "Bearish" the other way, else "Neutral".
QString biasLabel(const std::vector<Recommendation> &recommendations);
// Entries whose riskLevel is exactly "high" or "extreme".
std::size_t elevatedGeoRiskCount(const std::vector<GeoRiskEntry> &entries);
// Chokepoints whose status is anything but exactly "open".
std::size_t disturbedChokepointCount(const std::vector<ChokepointStatus> &chokepoints);

// "Bias", "Events", "Geo Risk" and "Maritime", in that order.
std::array<ReadoutTile, 4> deskSnapshotFigures(const std::vector<Recommendation> &recommendations, std::size_t worldEvents,
                                               const std::vector<GeoRiskEntry> &geoRisk,
                                               const std::vector<ChokepointStatus> &chokepoints);

struct RecentAlertCard {
  std::string id;
  QString title;
  QString body;
  bool operator==(const RecentAlertCard &) const = default;
};
// The first three alerts in store order.
std::vector<RecentAlertCard> recentAlertCards(const std::vector<AlertItem> &alerts);

// One status card row: the ticker and, when quoted, the price and signed change with its colour.
struct QuoteRow {
  QString ticker;
  bool quoted = false;
  QString price;
  QString change;
  QColor changeTint;
  bool operator==(const QuoteRow &) const = default;
};
QuoteRow quoteRow(const std::string &ticker, const std::optional<StreamQuote> &quote);

inline constexpr std::size_t kStatusRowsShown = 6;

// The first six quotes of the tape.
std::vector<QuoteRow> marketStatusRows(const std::vector<StreamQuote> &tape);
// The first six distinct tickers of the watchlist, each with the quote `lookup` finds for its exact text.
std::vector<QuoteRow> watchlistStatusRows(const Watchlist &watchlist,
                                          const std::function<std::optional<StreamQuote>(std::string_view)> &lookup);

} // namespace lv
