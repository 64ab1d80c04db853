// The portfolio screen's pure rules.
#include "app/portfolio/PortfolioScreenValues.hpp"

#include "app/kit/AppTokens.hpp"
#include "core/foundation/Fmt.hpp"
#include "core/foundation/NumberText.hpp"
#include "core/foundation/SelectionDates.hpp"
#include "core/foundation/Text.hpp"
#include "core/portfolio/PortfolioRiskSummary.hpp"
#include "core/records/OrderRecords.hpp"
#include "core/records/PortfolioRecords.hpp"

#include <algorithm>
#include <cmath>

namespace lv {

// Turns portfolio records and raw form text into the order, enabled state, strings and colours
// that a screen draws, working from arguments and constants alone and changing no stored state.
// Both enums travel as text through toRaw, and the reverse lookups compare against toRaw instead
// of keeping a second table. allocationWeight feeds both the allocation sort and the risk bars,
// while readNumber feeds both capital checks. riskPanelContent joins those weights with the
// figures of PortfolioRiskSummary, so one panel shows results of two calculations.
std::string_view toRaw(HoldingSort sort) {
  switch (sort) {
  case HoldingSort::marketValue:
    return "marketValue";
  case HoldingSort::allocation:
    return "allocation";
  case HoldingSort::pnl:
    return "pnl";
  case HoldingSort::ticker:
    return "ticker";
  }
  return {};
}

// The match is exact and case-sensitive: "pnl" is found, "PnL" gives nullopt. A new enumerator
// must also join kHoldingSorts, or its text will not be read back.
std::optional<HoldingSort> holdingSortFromRaw(std::string_view raw) {
  for (const HoldingSort sort : kHoldingSorts)
    if (toRaw(sort) == raw)
      return sort;
  return std::nullopt;
}

// Display text only: holdingSortFromRaw does not accept these titles, so "Alloc" must not be
// stored in place of "allocation".
std::string_view segmentTitle(HoldingSort sort) {
  switch (sort) {
  case HoldingSort::marketValue:
    return "Value";
  case HoldingSort::allocation:
    return "Alloc";
  case HoldingSort::pnl:
    return "P&L";
  case HoldingSort::ticker:
    return "Ticker";
  }
  return {};
}

std::string_view toRaw(EntryMode mode) {
  switch (mode) {
  case EntryMode::record:
    return "record";
  case EntryMode::trade:
    return "trade";
  case EntryMode::importCSV:
    return "importCSV";
  }
  return {};
}

// Scans kEntryModes, so a mode left out of that array has a raw text that cannot be read back.
// Unknown text gives nullopt and leaves the fallback to the caller.
std::optional<EntryMode> entryModeFromRaw(std::string_view raw) {
  for (const EntryMode mode : kEntryModes)
    if (toRaw(mode) == raw)
      return mode;
  return std::nullopt;
}

std::string_view pickerTitle(EntryMode mode) {
  switch (mode) {
  case EntryMode::record:
    return "Record holding";
  case EntryMode::trade:
    return "Trade at market";
  case EntryMode::importCSV:
    return "Import CSV";
  }
  return {};
}

std::string_view panelSubtitle(EntryMode mode) {
  switch (mode) {
  case EntryMode::record:
    return "A position you own, at your price";
  case EntryMode::trade:
    return "Paper fill at the observed price";
  case EntryMode::importCSV:
    return "Many lots at once";
  }
  return {};
}

double allocationWeight(const PortfolioHolding &holding, const PortfolioSnapshot &snapshot) {
  // Presence decides, not size, so a stored 0 is used as it is. Callers treat it like the quotient
  // below, which means it has to be a fraction such as 0.25, not 25.
  if (holding.allocationPct)
    return *holding.allocationPct;
  const double equity = snapshot.equity;
  // For a marketValue of 500, equity 2000 gives 0.25, equity -2000 also gives 0.25 and equity 0
  // gives 500 / 1 = 500. The weight is therefore not limited to 1.
  const double divisor = equity > 0 ? equity : std::max(std::fabs(equity), 1.0);
  return holding.marketValue / divisor;
}

std::vector<PortfolioHolding> sortedHoldings(const PortfolioSnapshot &snapshot, HoldingSort sort) {
  // Sorting works on a copy because the snapshot is const and its order is what breaks ties.
  std::vector<PortfolioHolding> holdings = snapshot.holdings;
  switch (sort) {
  case HoldingSort::marketValue:
    std::ranges::stable_sort(holdings, [](const auto &a, const auto &b) { return a.marketValue > b.marketValue; });
    break;
  case HoldingSort::allocation: {
    // Weights once per holding, not once per comparison.
    std::vector<std::pair<double, std::size_t>> keys;
    keys.reserve(holdings.size());
    for (std::size_t i = 0; i < holdings.size(); ++i)
      keys.emplace_back(allocationWeight(holdings[i], snapshot), i);
    // Only the weight is compared. Comparing whole pairs in descending order would put the higher
    // index first among equal weights and so reverse their snapshot order.
    std::ranges::stable_sort(keys, [](const auto &a, const auto &b) { return a.first > b.first; });
    std::vector<PortfolioHolding> ordered;
    ordered.reserve(holdings.size());
    // Each index occurs once in keys, so each holding is moved out once. The weights were computed
    // before this, as a moved-from holding could no longer supply them.
    for (const auto &key : keys)
      ordered.push_back(std::move(holdings[key.second]));
    return ordered;
  }
  case HoldingSort::pnl:
    // The sign counts: results of 50, -20 and 0 come out as 50, 0, -20, with the largest loss
    // last.
    std::ranges::stable_sort(holdings, [](const auto &a, const auto &b) { return a.unrealizedPnL > b.unrealizedPnL; });
    break;
  case HoldingSort::ticker:
    std::ranges::stable_sort(holdings, [](const auto &a, const auto &b) { return a.ticker < b.ticker; });
    break;
  }
  return holdings;
}

// A value that reads may still be infinite or not a number, so callers compare it before relying
// on it.
std::optional<double> readNumber(std::string_view text) { return parseDecimalOrNonFinite(text); }

bool canCreatePortfolio(std::string_view name, std::string_view capital, std::string_view baseline) {
  // The bound is inclusive: "1000" passes and "999.99" does not.
  const std::optional<double> amount = readNumber(capital);
  // NaN compares false, so it fails here too.
  if (!amount || !(*amount >= 1000))
    return false;
  // A name of spaces and tabs alone counts as empty. Trimming serves this test only; the caller's
  // text stays as typed.
  if (trimmedSpacesAndTabs(name).empty())
    return false;
  return SelectionDates::parse(baseline).has_value();
}

// Compares numbers, not text, so "10000.0" selects the 10000 preset too. Exact equality works
// because the presets are whole numbers that a double holds exactly.
bool presetSelected(std::string_view capital, double preset) {
  const std::optional<double> amount = readNumber(capital);
  return amount && *amount == preset;
}

// The cast drops the decimals that std::to_string would print for a double, "10000.000000" instead
// of "10000".
std::string presetText(double preset) { return std::to_string(static_cast<long long>(preset)); }

QColor orderStatusColor(std::string_view status) {
  // Lower-casing lets "Filled" and "FILLED" share a colour. A status that matches no group, an
  // empty one included, falls through to the muted tint.
  const std::string lower = lowerCased(status);
  if (lower == "filled" || lower == "recorded")
    return AppPalette::success;
  if (lower == "adjusted")
    return AppPalette::ocean;
  if (lower == "pending" || lower == "new")
    return AppPalette::ember;
  if (lower == "failed" || lower == "cancelled")
    return AppPalette::danger;
  return AppPalette::mutedText;
}

std::string transactionDetail(const ExecutionOrder &order) {
  const std::string quantity = Fmt::decimal(order.quantity, 2);
  // This case comes first because its text leaves out the price that head would add.
  if (order.orderType == "corporate-action")
    return quantity + " shares adjusted \xC2\xB7 " + order.source;
  const std::string head = quantity + " @ " + Fmt::currency(order.price, 2);
  // The order type is tested before the source, so a recorded order whose source starts with
  // "research-run:" still reads as a recorded holding.
  if (order.orderType == "recorded")
    return head + " \xC2\xB7 recorded holding";
  if (order.source.starts_with("research-run:"))
    return head + " \xC2\xB7 from research";
  return head + " \xC2\xB7 paper trade at observed price";
}

std::string dayCellText(const PortfolioHolding &holding) {
  // A day result of zero is present and is formatted as a number; "Missing" stands for an absent
  // value only.
  return holding.dayPnL ? Fmt::signedDecimal(*holding.dayPnL, 2) : std::string("Missing");
}

QColor dayCellTint(const PortfolioHolding &holding) {
  if (!holding.dayPnL)
    return AppPalette::ember;
  return pnlTint(*holding.dayPnL);
}

// Zero takes the success tint, as the test is greater than or equal.
QColor pnlTint(double value) { return value >= 0 ? AppPalette::success : AppPalette::danger; }

RiskPanelContent riskPanelContent(const PortfolioSnapshot &snapshot) {
  const PortfolioRiskSummary summary = PortfolioRiskSummary::make(snapshot);
  // The pointers borrow from snapshot.holdings, which spares copying whole holdings just to rank
  // them. They stay valid because the snapshot outlives this call and is not changed.
  std::vector<const PortfolioHolding *> byValue;
  byValue.reserve(snapshot.holdings.size());
  for (const PortfolioHolding &holding : snapshot.holdings)
    byValue.push_back(&holding);
  std::ranges::stable_sort(byValue, [](const auto *a, const auto *b) { return a->marketValue > b->marketValue; });
  // Never more than the number of holdings, so the subtraction for the smaller positions cannot
  // wrap below zero.
  const std::size_t shown = std::min(kRiskPanelBars, byValue.size());

  RiskPanelContent content;
  for (std::size_t i = 0; i < shown; ++i) {
    const PortfolioHolding &holding = *byValue[i];
    // The bars use the book's weight, which prefers allocationPct; the summary never does.
    const double weight = allocationWeight(holding, snapshot);
    // The comparison is strict: a weight of exactly 0.25 keeps the ember tint, and 0.26 turns to
    // danger.
    content.bars.push_back({holding.ticker, Fmt::currency(holding.marketValue, 0) + " \xC2\xB7 " + Fmt::percent(weight, 0),
                            weight, weight > kSinglePositionGuideline ? AppPalette::danger : AppPalette::ember});
  }
  // Seven holdings give "+ 1 smaller position" and eight give "+ 2 smaller positions". With six or
  // fewer the line stays unset.
  if (const std::size_t smaller = byValue.size() - shown; smaller > 0)
    content.smallerLine = "+ " + std::to_string(smaller) + (smaller == 1 ? " smaller position" : " smaller positions");
  content.cash = {"Cash", Fmt::currency(snapshot.cash, 0) + " \xC2\xB7 " + Fmt::percent(summary.cashWeight, 0),
                  summary.cashWeight, AppPalette::ocean};
  content.largest = summary.largestTicker ? *summary.largestTicker + " " + Fmt::percent(summary.largestWeight, 0)
                                          : std::string("None");
  content.topThree = Fmt::percent(summary.topThreeWeight, 0);
  content.effective = summary.effectivePositions ? Fmt::decimal(*summary.effectivePositions, 1) : std::string("None");
  // Uses the summary's weight, not the bar's. A holding with allocationPct 0.30 but a summary
  // weight of 0.20 gets a danger bar and no banner.
  if (summary.largestTicker && summary.largestWeight > kSinglePositionGuideline)
    content.banner.emplace("Concentrated in " + *summary.largestTicker,
                           *summary.largestTicker + " is " + Fmt::percent(summary.largestWeight, 0) +
                               " of equity, above the " + Fmt::percent(kSinglePositionGuideline, 0) +
                               " single-position guideline.");
  return content;
}

} // namespace lv
