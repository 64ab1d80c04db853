// The portfolio screen's pure rules: holding order and weights, form enabling, row texts and tints.
#pragma once

#include <QColor>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lv {

struct ExecutionOrder;
struct PortfolioHolding;
struct PortfolioSnapshot;

enum class HoldingSort { marketValue, allocation, pnl, ticker };
enum class EntryMode { record, trade, importCSV };

inline constexpr std::array<HoldingSort, 4> kHoldingSorts = {HoldingSort::marketValue, HoldingSort::allocation,
                                                             HoldingSort::pnl, HoldingSort::ticker};
inline constexpr std::array<EntryMode, 3> kEntryModes = {EntryMode::record, EntryMode::trade, EntryMode::importCSV};

std::string_view toRaw(HoldingSort sort);
std::optional<HoldingSort> holdingSortFromRaw(std::string_view raw);
// "Value", "Alloc", "P&L", "Ticker".
std::string_view segmentTitle(HoldingSort sort);
std::string_view toRaw(EntryMode mode);
std::optional<EntryMode> entryModeFromRaw(std::string_view raw);
std::string_view pickerTitle(EntryMode mode);
std::string_view panelSubtitle(EntryMode mode);

// allocationPct when present; else marketValue over equity, or over max(|equity|, 1) when equity is
// not positive, so the divisor is never zero.
double allocationWeight(const PortfolioHolding &holding, const PortfolioSnapshot &snapshot);
// The snapshot's holdings, stable-sorted: the three descending keys by strict greater-than, the
// ticker ascending by character code; no secondary key.
std::vector<PortfolioHolding> sortedHoldings(const PortfolioSnapshot &snapshot, HoldingSort sort);

// The whole text as a locale-independent double, infinity and not-a-number words included;
// white space, grouping and a decimal comma make it unreadable.
std::optional<double> readNumber(std::string_view text);

inline constexpr std::array<double, 3> kCapitalPresets = {10000, 100000, 1000000};
// Capital reads and is at least 1,000, the trimmed name is not empty and the baseline is a date.
bool canCreatePortfolio(std::string_view name, std::string_view capital, std::string_view baseline);
bool presetSelected(std::string_view capital, double preset);
// "10000", "100000", "1000000".
std::string presetText(double preset);

// The tint of an order status, compared lower-cased.
QColor orderStatusColor(std::string_view status);
// The second line of a transaction row.
std::string transactionDetail(const ExecutionOrder &order);
// "Missing" or the signed day result, and its tint.
std::string dayCellText(const PortfolioHolding &holding);
QColor dayCellTint(const PortfolioHolding &holding);
QColor pnlTint(double value);

// What the allocation and risk panel shows for one snapshot.
struct RiskPanelBar {
  std::string label;
  std::string value;
  double ratio = 0;
  QColor tint;
};
struct RiskPanelContent {
  std::vector<RiskPanelBar> bars;    // the six largest by market value, at most
  std::optional<std::string> smallerLine; // "+ N smaller positions"
  RiskPanelBar cash;
  std::string largest;
  std::string topThree;
  std::string effective;
  std::optional<std::pair<std::string, std::string>> banner; // title, message
};
inline constexpr std::size_t kRiskPanelBars = 6;
inline constexpr double kSinglePositionGuideline = 0.25;
RiskPanelContent riskPanelContent(const PortfolioSnapshot &snapshot);

} // namespace lv
