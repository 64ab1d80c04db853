// What the shell, the home page and the tray panel derive from the stores: labels, counts and checks.
#pragma once

#include "core/records/PortfolioRecords.hpp"
#include "core/records/PriceAlert.hpp"
#include "core/records/SharedEnums.hpp"
#include "core/research/RecommendationRecords.hpp"
#include "core/settings/Sidebar.hpp"
#include "core/settings/Watchlist.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

enum class DiagnosticSeverity;

// "sidebar_" followed by the title lower-cased with every space turned into "_"; nothing else of
// the title changes ("sidebar_evidence_&_timelines").
std::string sidebarIdentifier(SidebarItem item);
// The guide's purpose, or the title for an item without a guide.
std::string_view sidebarTooltip(SidebarItem item);

std::string_view runtimeLabel(LLMRuntime runtime);
std::string_view benchmarkLabel(BenchmarkMode mode);
// The footer's basket row: the watchlist's name, or "Scratch Basket"; "<n> active symbols" (0 without one).
std::string basketTitle(const std::optional<Watchlist> &watchlist);
std::string basketSubtitle(const std::optional<Watchlist> &watchlist);

// "Not loaded" for a snapshot marked not_loaded or load_error; "Not created" without profile and
// holdings; otherwise the equity as whole US dollars.
std::string portfolioEquityLabel(const PortfolioSnapshot &portfolio);
// The portfolio journey's button: "Create portfolio" while there is no profile and no holding,
// "Open portfolio" once there is one.
std::string_view portfolioJourneyAction(const PortfolioSnapshot &portfolio);
// Rules whose status is exactly "active" (case-sensitive).
std::size_t activeAlertCount(const std::vector<PriceAlert> &alerts);
// "<name> · <ticker count>", or "None" without a current watchlist.
std::string watchlistRailValue(const std::optional<Watchlist> &watchlist);
// The sidebar order without home and settings, keeping only items that have a guide.
std::vector<SidebarItem> homeGuideItems();

// How many columns of at least `minimumWidth` with `spacing` between them fit into `width`; at least one.
int adaptiveColumnCount(int width, int minimumWidth, int spacing);

// A typed chart ticker: trimmed and upper-cased, then checked against the ticker shape.
struct ChartTickerQuery {
  enum class Kind { empty, invalid, valid };
  Kind kind = Kind::empty;
  std::string ticker; // the trimmed, upper-cased text
  bool operator==(const ChartTickerQuery &) const = default;
};
ChartTickerQuery readChartTickerQuery(std::string_view typed);
// Shown beside the ticker field when the typed text is not a ticker.
inline constexpr std::string_view kInvalidTickerMessage =
    "Not a ticker symbol: use 1 to 16 letters, digits or . ^ = - (for example AAPL, BRK.B, ^GSPC, BTC-USD).";

// "1 active alert", otherwise "<n> active alerts".
std::string activeAlertsText(std::size_t count);
// The tray panel's health line, chosen by severity alone.
std::string_view marketAccessText(DiagnosticSeverity severity);
// Buy and cover point up; every other action points down.
bool pointsUp(RecommendationAction action);

} // namespace lv
