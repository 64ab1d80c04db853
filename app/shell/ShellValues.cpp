// What the shell, the home page and the tray panel derive from the stores: labels, counts and checks.
#include "app/shell/ShellValues.hpp"

#include "core/foundation/DiagnosticStatus.hpp"
#include "core/foundation/Fmt.hpp"
#include "core/foundation/Text.hpp"
#include "core/workspace/TickerSymbol.hpp"

#include <algorithm>

namespace lv {

std::string sidebarIdentifier(SidebarItem item) {
  std::string identifier = lowerCased(title(item));
  std::replace(identifier.begin(), identifier.end(), ' ', '_');
  return "sidebar_" + identifier;
}

std::string_view sidebarTooltip(SidebarItem item) {
  if (const auto itemGuide = guide(item))
    return itemGuide->purpose;
  return title(item);
}

// The switch has no default, so a compiler can warn when a new runtime is not handled. The return
// after it covers a value outside the enum.
std::string_view runtimeLabel(LLMRuntime runtime) {
  switch (runtime) {
  case LLMRuntime::cloud:
    return "Cloud";
  case LLMRuntime::localOllama:
    return "Ollama \u2014 no longer supported";
  case LLMRuntime::localMLX:
    return "Native (MLX)";
  }
  return "Cloud";
}

std::string_view benchmarkLabel(BenchmarkMode mode) {
  switch (mode) {
  case BenchmarkMode::blended:
    return "Blended Market";
  case BenchmarkMode::sp500:
    return "S&P 500 Proxy";
  case BenchmarkMode::nasdaq100:
    return "Nasdaq 100 Proxy";
  case BenchmarkMode::cryptoBasket:
    return "Crypto Basket";
  }
  return "Blended Market";
}

std::string basketTitle(const std::optional<Watchlist> &watchlist) {
  return watchlist ? watchlist->name : std::string("Scratch Basket");
}

std::string basketSubtitle(const std::optional<Watchlist> &watchlist) {
  return std::to_string(watchlist ? watchlist->tickers.size() : 0) + " active symbols";
}

std::string portfolioEquityLabel(const PortfolioSnapshot &portfolio) {
  // The load state is tested first, because a portfolio that has not been loaded can also lack a
  // profile and holdings and would then read as "Not created".
  if (portfolio.dataStatus && (*portfolio.dataStatus == "not_loaded" || *portfolio.dataStatus == "load_error"))
    return "Not loaded";
  if (!portfolio.profile && portfolio.holdings.empty())
    return "Not created";
  return Fmt::currency(portfolio.equity, 0);
}

std::string_view portfolioJourneyAction(const PortfolioSnapshot &portfolio) {
  // Either a profile or a single holding is enough for the portfolio to count as created.
  return !portfolio.profile && portfolio.holdings.empty() ? "Create portfolio" : "Open portfolio";
}

std::size_t activeAlertCount(const std::vector<PriceAlert> &alerts) {
  // The status must match exactly, including its lower case.
  return static_cast<std::size_t>(
      std::count_if(alerts.begin(), alerts.end(), [](const PriceAlert &alert) { return alert.status == "active"; }));
}

std::string watchlistRailValue(const std::optional<Watchlist> &watchlist) {
  if (!watchlist)
    return "None";
  // A watchlist named Core with five tickers reads "Core · 5".
  return watchlist->name + " \u00B7 " + std::to_string(watchlist->tickers.size());
}

std::vector<SidebarItem> homeGuideItems() {
  std::vector<SidebarItem> shown;
  // Items keep their sidebar order, and one without a guide is left out.
  for (const SidebarItem item : sidebarNavigationOrder())
    if (item != SidebarItem::home && item != SidebarItem::settings && guide(item))
      shown.push_back(item);
  return shown;
}

int adaptiveColumnCount(int width, int minimumWidth, int spacing) {
  // Keeps the division below from meeting a zero or negative divisor when the spacing is small.
  if (minimumWidth <= 0)
    return 1;
  // n columns need n * minimumWidth + (n - 1) * spacing, which is why one spacing is added to the
  // width. For width 700, minimum 220 and spacing 12, 712 / 232 gives 3, which takes 684; a fourth
  // would need 916. Too narrow a width still gives one column.
  return std::max(1, (width + spacing) / (minimumWidth + spacing));
}

ChartTickerQuery readChartTickerQuery(std::string_view typed) {
  ChartTickerQuery query;
  query.ticker = upperCased(trimmed(typed));
  // Blank input returns with kind at its default, so an empty field is not marked invalid here.
  if (query.ticker.empty())
    return query;
  // The check sees the cleaned text, so " aapl " is tested as "AAPL".
  query.kind = isValidTickerSymbol(query.ticker) ? ChartTickerQuery::Kind::valid : ChartTickerQuery::Kind::invalid;
  return query;
}

std::string activeAlertsText(std::size_t count) {
  // Only 1 takes the singular; zero reads "0 active alerts".
  if (count == 1)
    return "1 active alert";
  return std::to_string(count) + " active alerts";
}

std::string_view marketAccessText(DiagnosticSeverity severity) {
  switch (severity) {
  case DiagnosticSeverity::info:
    return "Market access not checked";
  case DiagnosticSeverity::success:
    return "Market access ready";
  case DiagnosticSeverity::warning:
    return "Market access degraded";
  case DiagnosticSeverity::error:
    return "Market access offline";
  }
  return "Market access not checked";
}

// Covering a short position means buying, so it counts as up together with buy. Hold and none give
// false like the selling actions, so false does not by itself mean down.
bool pointsUp(RecommendationAction action) {
  switch (action) {
  case RecommendationAction::buy:
  case RecommendationAction::cover:
    return true;
  case RecommendationAction::sell:
  case RecommendationAction::short_:
  case RecommendationAction::hold:
  case RecommendationAction::none:
    return false;
  }
  return false;
}

} // namespace lv
