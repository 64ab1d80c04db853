// Sidebar items and sections, settings sections and editor modes: exact raw texts, titles, symbols and guides.
#include "core/settings/SettingsSection.hpp"
#include "core/settings/Sidebar.hpp"
#include "core/settings/StrategyEditorMode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lv {
namespace {

TEST(Sidebar, EveryItemCarriesItsTexts) {
  struct Case {
    SidebarItem item;
    const char *raw;
    SidebarSection section;
    const char *title;
    const char *symbol;
    const char *action; // empty: no guide
  };
  const Case cases[] = {
      {SidebarItem::home, "home", SidebarSection::start, "Home", "house", ""},
      {SidebarItem::charts, "charts", SidebarSection::market, "Charts", "chart.line.uptrend.xyaxis", "Open charts"},
      {SidebarItem::watchlists, "watchlists", SidebarSection::market, "Watchlists", "list.bullet.rectangle.portrait",
       "Manage watchlists"},
      {SidebarItem::dashboard, "dashboard", SidebarSection::research, "Research Lab", "doc.text.magnifyingglass",
       "Start a brief"},
      {SidebarItem::selection, "selection", SidebarSection::research, "Selection Lab", "list.number",
       "Open Selection Lab"},
      {SidebarItem::financials, "financials", SidebarSection::research, "SEC Fundamentals", "building.columns",
       "Open fundamentals"},
      {SidebarItem::runs, "runs", SidebarSection::research, "Research Journal", "book.closed", "Open journal"},
      {SidebarItem::portfolio, "portfolio", SidebarSection::portfolio, "Paper Portfolio", "briefcase", "Open portfolio"},
      {SidebarItem::intelligence, "intelligence", SidebarSection::intelligence, "Evidence & Timelines", "globe",
       "Open intelligence"},
      {SidebarItem::macro, "macro", SidebarSection::intelligence, "Macro", "chart.line.flattrend.xyaxis", "Open macro"},
      {SidebarItem::alerts, "alerts", SidebarSection::intelligence, "Alert Center", "bell.badge", "Create an alert"},
      {SidebarItem::settings, "settings", SidebarSection::app, "Settings", "slider.horizontal.3", ""},
  };
  ASSERT_EQ(std::size(cases), sidebarNavigationOrder().size());
  for (std::size_t index = 0; index < std::size(cases); ++index) {
    const Case &c = cases[index];
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(toRaw(c.item), c.raw);
    EXPECT_EQ(fromRaw<SidebarItem>(c.raw), c.item);
    EXPECT_EQ(sidebarNavigationOrder()[index], c.item);
    EXPECT_EQ(sectionOf(c.item), c.section);
    EXPECT_EQ(title(c.item), c.title);
    EXPECT_EQ(symbol(c.item), c.symbol);
    const auto itemGuide = guide(c.item);
    EXPECT_EQ(itemGuide.has_value(), *c.action != '\0');
    if (itemGuide) {
      EXPECT_EQ(itemGuide->action, c.action);
      EXPECT_FALSE(itemGuide->purpose.empty());
      EXPECT_FALSE(itemGuide->example.empty());
    }
  }
}

TEST(Sidebar, GuidesKeepTheirTypographicCharacters) {
  struct Case {
    SidebarItem item;
    const char *purpose;
    const char *example;
  };
  const Case cases[] = {
      {SidebarItem::watchlists, "Group the instruments you follow; the active list feeds charts, research and alerts.",
       "Create \u201CAI leaders\u201D with NVDA, MSFT, AVGO."},
      {SidebarItem::selection,
       "Compare 5\u201330 US stocks with dated SEC facts, reproducible factors and editable scenario assumptions.",
       "Compare net margins, growth and balance-sheet stress, then inspect every source."},
      {SidebarItem::runs, "Every brief you ran, with its inputs, sources and review horizon.",
       "Reopen last week\u2019s brief and compare its observations with today\u2019s chart."},
      {SidebarItem::portfolio, "Build a virtual portfolio in under a minute and follow allocation, P&L and concentration.",
       "Start with $100,000, record 10 AAPL at $185, import the rest from CSV."},
      {SidebarItem::macro, "Follow rates, inflation, money supply and employment from FRED (free API key), with dates.",
       "Check the Fed funds rate trend before an earnings week."},
      {SidebarItem::alerts, "Get a desktop notification when price, RSI(14) or volume crosses your threshold.",
       "Alert me when AAPL is at or below $170."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(toRaw(c.item));
    ASSERT_TRUE(guide(c.item));
    EXPECT_EQ(guide(c.item)->purpose, c.purpose);
    EXPECT_EQ(guide(c.item)->example, c.example);
  }
}

TEST(Sidebar, SectionsListTheirItemsInNavigationOrder) {
  struct Case {
    SidebarSection section;
    const char *raw;
    const char *title;
    std::vector<SidebarItem> items;
  };
  const Case cases[] = {
      {SidebarSection::start, "start", "Start", {SidebarItem::home}},
      {SidebarSection::market, "market", "Market Workspace", {SidebarItem::charts, SidebarItem::watchlists}},
      {SidebarSection::research,
       "research",
       "Research Lab",
       {SidebarItem::dashboard, SidebarItem::selection, SidebarItem::financials, SidebarItem::runs}},
      {SidebarSection::portfolio, "portfolio", "Portfolio", {SidebarItem::portfolio}},
      {SidebarSection::intelligence,
       "intelligence",
       "Intelligence",
       {SidebarItem::intelligence, SidebarItem::macro, SidebarItem::alerts}},
      {SidebarSection::app, "app", "App", {SidebarItem::settings}},
  };
  ASSERT_EQ(allSidebarSections().size(), std::size(cases));
  std::vector<SidebarItem> walked;
  for (std::size_t index = 0; index < std::size(cases); ++index) {
    const Case &c = cases[index];
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(allSidebarSections()[index], c.section);
    EXPECT_EQ(toRaw(c.section), c.raw);
    EXPECT_EQ(fromRaw<SidebarSection>(c.raw), c.section);
    EXPECT_EQ(title(c.section), c.title);
    const auto listed = items(c.section);
    EXPECT_EQ(std::vector<SidebarItem>(listed.begin(), listed.end()), c.items);
    walked.insert(walked.end(), listed.begin(), listed.end());
  }
  const auto order = sidebarNavigationOrder();
  EXPECT_EQ(walked, std::vector<SidebarItem>(order.begin(), order.end()));
}

TEST(Sidebar, RawValuesMatchExactly) {
  struct Case {
    const char *description;
    const char *text;
    bool matches;
  };
  const Case cases[] = {
      {"exact", "charts", true},           {"capital first letter", "Charts", false},
      {"leading blank", " charts", false}, {"trailing line break", "charts\n", false},
      {"empty", "", false},                {"title instead of raw", "Alert Center", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(fromRaw<SidebarItem>(c.text).has_value(), c.matches);
  }
}

TEST(SettingsSection, RawValuesAndOrder) {
  struct Case {
    SettingsSection section;
    const char *raw;
  };
  const Case cases[] = {
      {SettingsSection::backend, "backend"}, {SettingsSection::security, "security"},
      {SettingsSection::realtime, "realtime"}, {SettingsSection::routing, "routing"},
      {SettingsSection::localModel, "localModel"}, {SettingsSection::strategy, "strategy"},
  };
  ASSERT_EQ(allSettingsSections().size(), std::size(cases));
  for (std::size_t index = 0; index < std::size(cases); ++index) {
    SCOPED_TRACE(cases[index].raw);
    EXPECT_EQ(allSettingsSections()[index], cases[index].section);
    EXPECT_EQ(toRaw(cases[index].section), cases[index].raw);
    EXPECT_EQ(fromRaw<SettingsSection>(cases[index].raw), cases[index].section);
  }
  EXPECT_EQ(fromRaw<SettingsSection>("localmodel"), std::nullopt);
  EXPECT_EQ(fromRaw<SettingsSection>("Backend"), std::nullopt);
}

TEST(StrategyEditorMode, RawValues) {
  EXPECT_EQ(toRaw(StrategyEditorMode::code), "code");
  EXPECT_EQ(toRaw(StrategyEditorMode::visual), "visual");
  EXPECT_EQ(fromRaw<StrategyEditorMode>("visual"), StrategyEditorMode::visual);
  EXPECT_EQ(fromRaw<StrategyEditorMode>("Code"), std::nullopt);
}

} // namespace
} // namespace lv
