// The read-outs' rules over the store records.
#include "app/research/DeskReadoutValues.hpp"

#include "app/kit/AppTokens.hpp"
#include "app/research/DeskValues.hpp"
#include "core/backtest/BacktestSummary.hpp"
#include "core/foundation/Fmt.hpp"
#include "core/foundation/NumberText.hpp"
#include "core/foundation/Text.hpp"
#include "core/marketdata/MarketRecords.hpp"
#include "core/records/PortfolioRecords.hpp"
#include "core/records/PriceAlert.hpp"
#include "core/records/WorldIntelRecords.hpp"
#include "core/research/ResearchRequestRecords.hpp"
#include "core/settings/Watchlist.hpp"

#include <algorithm>
#include <unordered_set>

namespace lv {

namespace {

// Turns store records into plain display values (texts, colours and rows) without touching a
// widget or keeping state between calls. Evidence is counted once by deskEvidenceCounts and the
// result is handed to both trustChips and quickViewTiles, so chips and tiles agree. The ledger
// works in two steps: evidenceLedgerRows picks and orders the items, then evidenceLedgerLine
// formats one row. Market and watchlist rows both go through quoteRow, which also handles a ticker
// without a quote. Results can be compared with ==, which lets a panel skip a redraw when nothing
// differs.
constexpr std::size_t kLeadWatchlistTokens = 6;
constexpr std::size_t kRecentAlertsShown = 3;

QString readoutText(const std::string &text) { return QString::fromStdString(text); }
QString readoutCount(std::size_t count) { return QString::number(count); }

// A collected ledger row before it is kept: pointers into the store's list, the degraded test taken once.
struct LedgerCandidate {
  // Both pointers are good only while the recommendations given to evidenceLedgerRows stay alive
  // and unchanged. Candidates never leave that function, and the rows it keeps are copies.
  const std::string *ticker;
  const EvidenceItem *item;
  bool degraded;
};

// Equal flags and equal confidences give false both ways, which the stable sort treats as a tie
// and leaves in collected order. Healthy 0.4, degraded 0.9 and healthy 0.7 come out as 0.7, 0.4,
// 0.9.
bool ledgerCandidateBefore(const LedgerCandidate &a, const LedgerCandidate &b) {
  if (a.degraded != b.degraded)
    return !a.degraded;
  return a.item->extractionConfidence > b.item->extractionConfidence;
}

} // namespace

bool isPrimaryEvidence(const EvidenceItem &item) { return lowerCased(item.sourceType) == "primary"; }

// The degraded and primary tests are independent: one item can add to both or to neither, so the
// two figures need not sum to the total.
DeskEvidenceCounts deskEvidenceCounts(const std::vector<Recommendation> &recommendations) {
  DeskEvidenceCounts counts;
  for (const Recommendation &recommendation : recommendations) {
    counts.total += recommendation.evidence.size();
    for (const EvidenceItem &item : recommendation.evidence) {
      counts.degraded += item.isDegraded() ? 1 : 0;
      counts.primary += isPrimaryEvidence(item) ? 1 : 0;
    }
  }
  return counts;
}

// Text, tint and icon of a chip change together on one test. With total 12, primary 3 and degraded
// 0 the first two read "12 source rows, 3 primary" and "No degraded evidence in view". With no
// evidence at all, degraded is 0 too, so the second chip takes that same form beside the first
// one's warning.
std::array<ReadoutTile, 3> trustChips(const DeskEvidenceCounts &counts, const BacktestSummary &backtest) {
  std::array<ReadoutTile, 3> chips;
  chips[0] = counts.total > 0
                 ? ReadoutTile{QStringLiteral("Source Trail"),
                               readoutCount(counts.total) + QStringLiteral(" source rows, ") + readoutCount(counts.primary) +
                                   QStringLiteral(" primary"),
                               AppPalette::ocean, QStringLiteral("doc.text.magnifyingglass")}
                 : ReadoutTile{QStringLiteral("Source Trail"), QStringLiteral("No captured evidence yet"), AppPalette::ember,
                               QStringLiteral("exclamationmark.triangle.fill")};
  chips[1] = counts.degraded > 0
                 ? ReadoutTile{QStringLiteral("Degraded Mode"), readoutCount(counts.degraded) + QStringLiteral(" rows require review"),
                               AppPalette::ember, QStringLiteral("exclamationmark.triangle.fill")}
                 : ReadoutTile{QStringLiteral("Degraded Mode"), QStringLiteral("No degraded evidence in view"),
                               AppPalette::success, QStringLiteral("checkmark.seal.fill")};
  chips[2] = !backtest.points.empty()
                 ? ReadoutTile{QStringLiteral("Replay"),
                               readoutCount(backtest.points.size()) + QStringLiteral(" dated points vs ") +
                                   readoutText(backtest.benchmarkName),
                               AppPalette::success, QStringLiteral("chart.line.uptrend.xyaxis")}
                 : ReadoutTile{QStringLiteral("Replay"), QStringLiteral("No backtest attached"), AppPalette::mutedText,
                               QStringLiteral("chart.line.flattrend.xyaxis")};
  return chips;
}

std::array<ReadoutTile, 6> quickViewTiles(std::size_t recommendationCount, const DeskEvidenceCounts &counts,
                                          const std::vector<PriceAlert> &priceAlerts, const PortfolioSnapshot &portfolio) {
  // Only the exact lower-case "active" counts. The cast turns count_if's signed result, which is
  // never negative, into the type readoutCount takes.
  const auto active = static_cast<std::size_t>(
      std::count_if(priceAlerts.begin(), priceAlerts.end(), [](const PriceAlert &alert) { return alert.status == "active"; }));
  // The optional is tested before it is read; a snapshot without a status falls through to the
  // portfolio checks below.
  const bool cashUnavailable = portfolio.dataStatus && *portfolio.dataStatus == "load_error";
  // Before the first load, or before a portfolio exists, the snapshot's balance is a placeholder: say
  // what Home says instead of showing it as cash.
  const bool cashNotLoaded = portfolio.dataStatus && *portfolio.dataStatus == "not_loaded";
  // Both halves must hold: a snapshot with holdings but no profile still shows its cash.
  const bool portfolioAbsent = !portfolio.profile && portfolio.holdings.empty();
  // The cash cases are tried in order, so a "load_error" status reads "Unavailable" even when
  // there is also no profile and no holding. STREAM is a fixed text that depends on no argument.
  // The empty braces leave a tile's icon blank.
  return {{
      {QStringLiteral("COVERAGE"), readoutCount(recommendationCount), AppPalette::ocean, {}},
      {QStringLiteral("EVIDENCE"), counts.total != 0 ? readoutCount(counts.total) + QStringLiteral(" rows") : QStringLiteral("none"),
       counts.total != 0 ? AppPalette::success : AppPalette::ember, {}},
      {QStringLiteral("DEGRADED"), readoutCount(counts.degraded), counts.degraded != 0 ? AppPalette::ember : AppPalette::success, {}},
      {QStringLiteral("ALERTS"), readoutCount(active) + QStringLiteral(" active"), AppPalette::ocean, {}},
      {QStringLiteral("CASH"),
       cashUnavailable   ? QStringLiteral("Unavailable")
       : cashNotLoaded   ? QStringLiteral("Not loaded")
       : portfolioAbsent ? QStringLiteral("Not created")
                         : readoutText(Fmt::currency(portfolio.cash, 0)),
       AppPalette::ice, {}},
      {QStringLiteral("STREAM"), QStringLiteral("Delayed"), AppPalette::mutedText, {}},
  }};
}

// The heading is chosen in a fixed order: a run under way, then a lead, then a failure, then the
// invitation to start. A failed run therefore still shows a lead when the store has one. `waiting`
// starts true and is cleared in the lead case alone.
LeadThesis leadThesis(const std::vector<Recommendation> &recommendations, const std::optional<Watchlist> &watchlist,
                      const std::optional<std::string> &runFailure, bool running) {
  LeadThesis thesis;
  // While a run goes the store still holds the last run's recommendations: they are not this run's lead.
  const Recommendation *lead = running ? nullptr : leadRecommendation(recommendations);
  if (running) {
    thesis.heading = QStringLiteral("WAITING FOR RUN");
    thesis.reasoning = QStringLiteral("A research cycle is running; its lead thesis shows here when it finishes.");
  } else if (lead) {
    thesis.waiting = false;
    thesis.heading = readoutText(lead->ticker) + QStringLiteral(" \u00b7 ") + cardActionName(lead->action);
    thesis.reasoning = readoutText(lead->reasoning);
  } else if (runFailure) {
    // The failure's own text is not repeated here; deskStatusText puts it on the status line,
    // which this wording points to.
    thesis.heading = QStringLiteral("RUN FAILED");
    thesis.reasoning = QStringLiteral("No thesis yet: the last research run stopped before it produced one. Run it "
                                      "again once the reason beside the status is fixed.");
  } else {
    thesis.heading = QStringLiteral("WAITING FOR RUN");
    thesis.reasoning = QStringLiteral("Create a watchlist and run your first research cycle to populate the desk.");
  }
  // The watchlist is filled in whichever heading was chosen, also during a run. Nine tickers give
  // the name and the first six; an empty watchlist gives the name and no tickers.
  if (watchlist) {
    thesis.watchlistName = readoutText(watchlist->name);
    const std::size_t shown = std::min(watchlist->tickers.size(), kLeadWatchlistTokens);
    for (std::size_t index = 0; index < shown; ++index)
      thesis.watchlistTickers.push_back(readoutText(watchlist->tickers[index]));
  }
  return thesis;
}

QString deskStatusText(const std::string &statusLine, const std::string &runPhase, bool running,
                       const std::optional<std::string> &runFailure) {
  // The reason is added only when all four conditions allow it, and `runFailure` is tested before
  // it is dereferenced. A line "Run failed" with the reason "timeout" becomes "Run failed:
  // timeout"; in other cases the store's line passes unchanged.
  if (running || runPhase != "Failed" || !runFailure || runFailure->empty())
    return readoutText(statusLine);
  return readoutText(statusLine + ": " + *runFailure);
}

std::vector<EvidenceLedgerRow> evidenceLedgerRows(const std::vector<Recommendation> &recommendations) {
  std::vector<LedgerCandidate> collected;
  // The cap is on recommendations, not items: evidence of the seventh is not read even when the
  // first six carry none.
  const std::size_t read = std::min(recommendations.size(), kLedgerRecommendationsRead);
  for (std::size_t index = 0; index < read; ++index)
    for (const EvidenceItem &item : recommendations[index].evidence)
      collected.push_back({&recommendations[index].ticker, &item, item.isDegraded()});
  // Sorting has to come before duplicates are dropped, so that the best-ranked copy survives. If
  // "XYZ|e1" was collected healthy at 0.5 and again at 0.8, the 0.8 copy is kept.
  std::stable_sort(collected.begin(), collected.end(), ledgerCandidateBefore);

  std::vector<EvidenceLedgerRow> kept;
  std::unordered_set<std::string> seen;
  for (const LedgerCandidate &candidate : collected) {
    // The limit is on rows kept, not candidates read, so a duplicate does not use up one of the
    // eight places.
    if (kept.size() == kLedgerRowsShown)
      break;
    // insert reports true only for a key not met before. The key is built like
    // EvidenceLedgerRow::id(), so the two must change together or rows with equal ids could
    // appear.
    if (seen.insert(*candidate.ticker + "|" + candidate.item->id).second)
      kept.push_back({*candidate.ticker, *candidate.item});
  }
  return kept;
}

EvidenceLedgerLine evidenceLedgerLine(const EvidenceLedgerRow &row) {
  const EvidenceItem &item = row.item;
  EvidenceLedgerLine line;
  line.domain = readoutText(evidenceDomain(item));
  line.source = readoutText(item.source);
  line.type = readoutText(item.sourceType).toUpper();
  line.subject = readoutText(row.ticker);
  // An item without a publication stamp is dated by when it was captured.
  line.date = readoutText(Fmt::shortDate(item.publishedAt.empty() ? item.capturedAt : item.publishedAt));
  // Zero or less counts as no score and is worded so, instead of being shown as 0%.
  line.confidence =
      item.extractionConfidence > 0 ? readoutText(Fmt::percent(item.extractionConfidence, 0)) : QStringLiteral("Unscored");
  // The tint asks isDegraded() and does not look at the confidence text set above.
  line.confidenceTint = item.isDegraded() ? AppPalette::ember : AppPalette::success;
  // The one-line cell keeps the stored text: the Date column beside it shows the day, and a shorter
  // rewrite would still be cut in a column this narrow.
  line.excerpt = readoutText(item.snippet.empty() ? item.title : item.snippet);
  return line;
}

// Rewrites the snippet only when its whole shape matches; each failed check returns the stored
// text untouched.
std::string evidenceSnippetText(const EvidenceItem &item) {
  constexpr std::string_view kPrior = "; prior close ";
  // A view into the item's own snippet: trimming it below moves its ends and leaves the stored
  // text alone.
  std::string_view rest = item.snippet;
  // Built from the item's own stamp, so a snippet that quotes a different stamp does not match.
  const std::string head = item.publishedAt + ": close ";
  // These checks make the trimming below valid. The head ends in a space, so text that starts with
  // it and ends in a full stop has at least that stop left after the head is removed. The length
  // test ensures the ten characters of the day exist.
  if (item.claimType != "observed_price" || item.publishedAt.size() < 10 || !rest.starts_with(head) ||
      !rest.ends_with('.'))
    return item.snippet;
  rest.remove_prefix(head.size());
  rest.remove_suffix(1);
  // For "2025-08-22T13:30:00Z: close 227.76; prior close 224.90." the view is now "227.76; prior
  // close 224.90". The separator is found at 6, which leaves "227.76" before it and "224.90" after
  // it.
  const std::size_t prior = rest.find(kPrior);
  if (prior == std::string_view::npos)
    return item.snippet;
  const std::optional<double> latestClose = parseDecimal(rest.substr(0, prior));
  const std::optional<double> priorClose = parseDecimal(rest.substr(prior + kPrior.size()));
  // Both closes must parse; one good figure is not enough for a rewrite.
  if (!latestClose || !priorClose)
    return item.snippet;
  // A daily bar is stamped at its session's open: its day is the stamp's own.
  return Fmt::shortDate(item.publishedAt.substr(0, 10)) + ": close " + Fmt::currency(*latestClose, 2) +
         std::string(kPrior) + Fmt::currency(*priorClose, 2) + ".";
}

// A plain head count in which confidence and holds carry no weight: three buys, one cover, two
// sells and five holds make 4 against 2, so "Bullish".
QString biasLabel(const std::vector<Recommendation> &recommendations) {
  std::size_t bullish = 0;
  std::size_t bearish = 0;
  for (const Recommendation &recommendation : recommendations) {
    switch (recommendation.action) {
    // Covering a short means buying the shares back, so it counts on the bullish side.
    case RecommendationAction::buy:
    case RecommendationAction::cover:
      ++bullish;
      break;
    case RecommendationAction::sell:
    case RecommendationAction::short_:
      ++bearish;
      break;
    case RecommendationAction::hold:
    case RecommendationAction::none:
      break;
    }
  }
  if (bullish > bearish)
    return QStringLiteral("Bullish");
  if (bearish > bullish)
    return QStringLiteral("Bearish");
  // Reached on a tie, including 0 to 0 for an empty list or one of holds only.
  return QStringLiteral("Neutral");
}

std::size_t elevatedGeoRiskCount(const std::vector<GeoRiskEntry> &entries) {
  return static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), [](const GeoRiskEntry &entry) {
    return entry.riskLevel == "high" || entry.riskLevel == "extreme";
  }));
}

std::size_t disturbedChokepointCount(const std::vector<ChokepointStatus> &chokepoints) {
  // The test is for "not open", so an empty or unfamiliar status counts as disturbed.
  return static_cast<std::size_t>(std::count_if(chokepoints.begin(), chokepoints.end(),
                                                [](const ChokepointStatus &chokepoint) { return chokepoint.status != "open"; }));
}

std::array<ReadoutTile, 4> deskSnapshotFigures(const std::vector<Recommendation> &recommendations, std::size_t worldEvents,
                                               const std::vector<GeoRiskEntry> &geoRisk,
                                               const std::vector<ChokepointStatus> &chokepoints) {
  const QString bias = biasLabel(recommendations);
  // The tint is matched on the label's text: a label reworded in biasLabel must be reworded here
  // too, or it falls to the muted colour.
  const QColor biasTint = bias == QStringLiteral("Bullish")   ? AppPalette::success
                          : bias == QStringLiteral("Bearish") ? AppPalette::danger
                                                              : AppPalette::mutedText;
  return {{
      {QStringLiteral("Bias"), bias, biasTint, {}},
      {QStringLiteral("Events"), readoutCount(worldEvents), AppPalette::ocean, {}},
      {QStringLiteral("Geo Risk"), readoutCount(elevatedGeoRiskCount(geoRisk)), AppPalette::ember, {}},
      {QStringLiteral("Maritime"), readoutCount(disturbedChokepointCount(chokepoints)), AppPalette::danger, {}},
  }};
}

std::vector<RecentAlertCard> recentAlertCards(const std::vector<AlertItem> &alerts) {
  std::vector<RecentAlertCard> cards;
  const std::size_t shown = std::min(alerts.size(), kRecentAlertsShown);
  for (std::size_t index = 0; index < shown; ++index)
    cards.push_back({alerts[index].id, readoutText(alerts[index].title), readoutText(alerts[index].body)});
  return cards;
}

QuoteRow quoteRow(const std::string &ticker, const std::optional<StreamQuote> &quote) {
  QuoteRow row;
  row.ticker = readoutText(ticker);
  // Without a quote the price, change and tint keep their defaults, and `quoted` stays false to
  // tell the card so.
  if (!quote)
    return row;
  row.quoted = true;
  row.price = readoutText(Fmt::currency(quote->price, 2));
  row.change = readoutText(Fmt::signedPercent(quote->change24h, 2));
  // A change of exactly zero takes the success colour.
  row.changeTint = quote->change24h >= 0 ? AppPalette::success : AppPalette::danger;
  return row;
}

std::vector<QuoteRow> marketStatusRows(const std::vector<StreamQuote> &tape) {
  std::vector<QuoteRow> rows;
  const std::size_t shown = std::min(tape.size(), kStatusRowsShown);
  // Each row comes from a quote already on the tape, so all are quoted; repeated tickers are not
  // merged here.
  for (std::size_t index = 0; index < shown; ++index)
    rows.push_back(quoteRow(tape[index].ticker, tape[index]));
  return rows;
}

std::vector<QuoteRow> watchlistStatusRows(const Watchlist &watchlist,
                                          const std::function<std::optional<StreamQuote>(std::string_view)> &lookup) {
  std::vector<QuoteRow> rows;
  // Duplicates go before the cap is applied, so A, A, B gives two rows. A ticker for which
  // `lookup` finds nothing still takes a row, unquoted.
  for (const std::string &ticker : uniquedPreservingOrder(watchlist.tickers)) {
    if (rows.size() == kStatusRowsShown)
      break;
    rows.push_back(quoteRow(ticker, lookup(ticker)));
  }
  return rows;
}

} // namespace lv
