// Fixed texts, symbols and guides of the sidebar items and sections.
#include "core/settings/Sidebar.hpp"

#include <array>
#include <cassert>
#include <cstddef>
#include <vector>

namespace lv {

namespace {

struct ItemRow {
  SidebarItem item;
  SidebarSection section;
  std::string_view title;
  std::string_view symbol;
  std::optional<SidebarGuide> guide;
};

// One row per item, in declared order.
const std::array<ItemRow, 12> &itemRows() {
  static const std::array<ItemRow, 12> rows = {{
      {SidebarItem::home, SidebarSection::start, "Home", "house", std::nullopt},
      {SidebarItem::charts, SidebarSection::market, "Charts", "chart.line.uptrend.xyaxis",
       SidebarGuide{"Analyze any ticker with candles, volume, studies, levels and a normalized comparison.",
                    "Open AAPL, add RSI, compare it to SPY in % scale.", "Open charts"}},
      {SidebarItem::watchlists, SidebarSection::market, "Watchlists", "list.bullet.rectangle.portrait",
       SidebarGuide{"Group the instruments you follow; the active list feeds charts, research and alerts.",
                    "Create \u201CAI leaders\u201D with NVDA, MSFT, AVGO.", "Manage watchlists"}},
      {SidebarItem::dashboard, SidebarSection::research, "Research Lab", "doc.text.magnifyingglass",
       SidebarGuide{"Turn a list of tickers into a sourced brief of observed prices and metrics, with its limits stated.",
                    "Run a brief on your watchlist and review each thesis and its evidence.", "Start a brief"}},
      {SidebarItem::selection, SidebarSection::research, "Selection Lab", "list.number",
       SidebarGuide{"Compare 5\u201330 US stocks with dated SEC facts, reproducible factors and editable scenario assumptions.",
                    "Compare net margins, growth and balance-sheet stress, then inspect every source.",
                    "Open Selection Lab"}},
      {SidebarItem::financials, SidebarSection::research, "SEC Fundamentals", "building.columns",
       SidebarGuide{"Read reported company fundamentals from SEC XBRL filings.",
                    "Compare NVDA revenue across its recent fiscal years.", "Open fundamentals"}},
      {SidebarItem::runs, SidebarSection::research, "Research Journal", "book.closed",
       SidebarGuide{"Every brief you ran, with its inputs, sources and review horizon.",
                    "Reopen last week\u2019s brief and compare its observations with today\u2019s chart.", "Open journal"}},
      {SidebarItem::portfolio, SidebarSection::portfolio, "Paper Portfolio", "briefcase",
       SidebarGuide{"Build a virtual portfolio in under a minute and follow allocation, P&L and concentration.",
                    "Start with $100,000, record 10 AAPL at $185, import the rest from CSV.", "Open portfolio"}},
      {SidebarItem::intelligence, SidebarSection::intelligence, "Evidence & Timelines", "globe",
       SidebarGuide{"Freeze documents, link statements to exact evidence and follow declared source timelines.",
                    "Capture a filing and annotate the counter-evidence for a research thesis.", "Open intelligence"}},
      {SidebarItem::macro, SidebarSection::intelligence, "Macro", "chart.line.flattrend.xyaxis",
       SidebarGuide{"Follow rates, inflation, money supply and employment from FRED (free API key), with dates.",
                    "Check the Fed funds rate trend before an earnings week.", "Open macro"}},
      {SidebarItem::alerts, SidebarSection::intelligence, "Alert Center", "bell.badge",
       SidebarGuide{"Get a desktop notification when price, RSI(14) or volume crosses your threshold.",
                    "Alert me when AAPL is at or below $170.", "Create an alert"}},
      {SidebarItem::settings, SidebarSection::app, "Settings", "slider.horizontal.3", std::nullopt},
  }};
  return rows;
}

const ItemRow &rowOf(SidebarItem item) {
  const ItemRow &row = itemRows()[static_cast<std::size_t>(item)];
  assert(row.item == item && "sidebar rows must follow the declared order");
  return row;
}

struct SectionRow {
  SidebarSection section;
  std::string_view title;
  std::vector<SidebarItem> items;
};

const std::array<SectionRow, 6> &sectionRows() {
  static const std::array<SectionRow, 6> rows = [] {
    std::array<SectionRow, 6> built = {{
        {SidebarSection::start, "Start", {}},
        {SidebarSection::market, "Market Workspace", {}},
        {SidebarSection::research, "Research Lab", {}},
        {SidebarSection::portfolio, "Portfolio", {}},
        {SidebarSection::intelligence, "Intelligence", {}},
        {SidebarSection::app, "App", {}},
    }};
    // Each item belongs to exactly one section; the item rows keep each section's order.
    for (const auto &row : itemRows())
      built[static_cast<std::size_t>(row.section)].items.push_back(row.item);
    return built;
  }();
  return rows;
}

} // namespace

std::string_view title(SidebarItem item) { return rowOf(item).title; }
std::string_view symbol(SidebarItem item) { return rowOf(item).symbol; }
std::optional<SidebarGuide> guide(SidebarItem item) { return rowOf(item).guide; }
SidebarSection sectionOf(SidebarItem item) { return rowOf(item).section; }

std::string_view title(SidebarSection section) { return sectionRows()[static_cast<std::size_t>(section)].title; }

std::span<const SidebarItem> items(SidebarSection section) {
  return sectionRows()[static_cast<std::size_t>(section)].items;
}

std::span<const SidebarSection> allSidebarSections() {
  static constexpr SidebarSection sections[] = {SidebarSection::start,     SidebarSection::market,
                                                SidebarSection::research,  SidebarSection::portfolio,
                                                SidebarSection::intelligence, SidebarSection::app};
  return sections;
}

std::span<const SidebarItem> sidebarNavigationOrder() {
  static const std::vector<SidebarItem> order = [] {
    std::vector<SidebarItem> walked;
    for (const auto section : allSidebarSections())
      for (const auto item : items(section))
        walked.push_back(item);
    return walked;
  }();
  return order;
}

} // namespace lv
