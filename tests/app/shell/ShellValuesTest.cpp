// What the shell derives from the stores: identifiers, footer labels, home figures, ticker checks, panel lines.
#include "app/shell/ShellValues.hpp"

#include "app/research/DeskValues.hpp"
#include "core/foundation/DiagnosticStatus.hpp"
#include "core/foundation/Fmt.hpp"
#include "tests/app/shell/ShellTestRig.hpp"

#include <gtest/gtest.h>

namespace lv {
namespace {

using namespace lv::testing;

// Checks the functions that turn store values into the shell's texts, counts and column numbers,
// mostly with tables of inputs and expected results. No window or coordinator is built: records
// are made in place and passed straight to the function under test. The rows concentrate on
// boundaries and on which rule wins when several apply. SCOPED_TRACE names the row in most loops,
// so a failure can be told from its neighbours.
TEST(ShellValues, SidebarIdentifiersAndTooltips) {
  struct Case {
    SidebarItem item;
    const char *identifier;
    const char *tooltip; // nullptr: the guide's purpose
  };
  // Identifiers do not follow the enumerators: dashboard is expected as "sidebar_research_lab",
  // and the ampersand in intelligence's identifier stays. Other tests and lookups by object name
  // depend on the exact spelling.
  const Case cases[] = {
      {SidebarItem::home, "sidebar_home", "Home"},
      {SidebarItem::charts, "sidebar_charts", nullptr},
      {SidebarItem::watchlists, "sidebar_watchlists", nullptr},
      {SidebarItem::dashboard, "sidebar_research_lab", nullptr},
      {SidebarItem::selection, "sidebar_selection_lab", nullptr},
      {SidebarItem::financials, "sidebar_sec_fundamentals", nullptr},
      {SidebarItem::runs, "sidebar_research_journal", nullptr},
      {SidebarItem::portfolio, "sidebar_paper_portfolio", nullptr},
      {SidebarItem::intelligence, "sidebar_evidence_&_timelines", nullptr},
      {SidebarItem::macro, "sidebar_macro", nullptr},
      {SidebarItem::alerts, "sidebar_alert_center", nullptr},
      {SidebarItem::settings, "sidebar_settings", "Settings"},
  };
  // Ties the table to the navigation order, so an added sidebar item fails here until it has a
  // row.
  ASSERT_EQ(std::size(cases), sidebarNavigationOrder().size());
  for (const auto &c : cases) {
    SCOPED_TRACE(c.identifier);
    EXPECT_EQ(sidebarIdentifier(c.item), c.identifier);
    // A row without its own tooltip reads the item's guide, which must therefore exist; home and
    // settings carry fixed texts instead.
    const std::string_view expected = c.tooltip ? std::string_view(c.tooltip) : guide(c.item)->purpose;
    EXPECT_EQ(sidebarTooltip(c.item), expected);
  }
  // The loop compares tooltip and guide with each other, so a wrong purpose text would pass there;
  // this literal pins one of them.
  EXPECT_EQ(sidebarTooltip(SidebarItem::charts),
            "Analyze any ticker with candles, volume, studies, levels and a normalized comparison.");
}

TEST(ShellValues, FooterLabels) {
  EXPECT_EQ(runtimeLabel(LLMRuntime::cloud), "Cloud");
  EXPECT_EQ(runtimeLabel(LLMRuntime::localOllama), "Ollama \u2014 no longer supported");
  EXPECT_EQ(runtimeLabel(LLMRuntime::localMLX), "Native (MLX)");
  EXPECT_EQ(benchmarkLabel(BenchmarkMode::blended), "Blended Market");
  EXPECT_EQ(benchmarkLabel(BenchmarkMode::sp500), "S&P 500 Proxy");
  EXPECT_EQ(benchmarkLabel(BenchmarkMode::nasdaq100), "Nasdaq 100 Proxy");
  EXPECT_EQ(benchmarkLabel(BenchmarkMode::cryptoBasket), "Crypto Basket");

  struct Case {
    const char *description;
    std::optional<Watchlist> watchlist;
    const char *title;
    const char *subtitle;
  };
  const Watchlist one{"a", "Solo", {"AAPL"}, "", ""};
  const Watchlist twelve{"b", "Core", {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L"}, "", ""};
  // The subtitle counts the tickers and never switches to a singular, so Solo with one ticker
  // still reads "1 active symbols".
  const Case cases[] = {
      {"no watchlist", std::nullopt, "Scratch Basket", "0 active symbols"},
      {"one ticker keeps the plural", one, "Solo", "1 active symbols"},
      {"twelve tickers", twelve, "Core", "12 active symbols"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(basketTitle(c.watchlist), c.title);
    EXPECT_EQ(basketSubtitle(c.watchlist), c.subtitle);
  }
}

TEST(ShellValues, HomeFigures) {
  PortfolioHolding holding;
  holding.ticker = "AAPL";
  const PortfolioProfile profile{std::nullopt, std::nullopt, "Paper", "USD", 100000, "2024-01-01"};
  // Varies just the four inputs that the label depends on here, so each row shows which of them
  // decides.
  const auto snapshot = [&](std::optional<std::string> status, bool withHolding, bool withProfile, double equity) {
    PortfolioSnapshot made;
    made.dataStatus = std::move(status);
    if (withHolding)
      made.holdings = {holding};
    if (withProfile)
      made.profile = profile;
    made.equity = equity;
    return made;
  };
  struct Case {
    const char *description;
    PortfolioSnapshot portfolio;
    std::string label;
  };
  // Expected text comes from the same formatter as the label, and the two checks after it pin the
  // rounding: 12345.67 becomes 12346. Searching for "346" avoids depending on the thousands
  // separator.
  const std::string wholeDollars = Fmt::currency(12345.67, 0);
  EXPECT_EQ(wholeDollars.find('.'), std::string::npos) << wholeDollars;
  EXPECT_NE(wholeDollars.find("346"), std::string::npos) << "rounded to whole dollars: " << wholeDollars;
  // The rows fix an order of precedence. A load error gives "Not loaded" even with holdings, a
  // profile and an equity of 5; next, having neither holdings nor profile gives "Not created";
  // either one alone is enough to show the equity.
  const Case cases[] = {
      {"load error wins over holdings and profile", snapshot("load_error", true, true, 5), "Not loaded"},
      {"not loaded yet", PortfolioSnapshot::notLoaded(), "Not loaded"},
      {"no profile, no holdings", snapshot(std::nullopt, false, false, 0), "Not created"},
      {"another status is not a load failure", snapshot("ok", false, false, 0), "Not created"},
      {"holdings without a profile", snapshot(std::nullopt, true, false, 12345.67), wholeDollars},
      {"a profile without holdings", snapshot(std::nullopt, false, true, 12345.67), wholeDollars},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(portfolioEquityLabel(c.portfolio), c.label);
  }

  const std::vector<PriceAlert> alerts = {alertWithStatus("a", "active"), alertWithStatus("b", "triggered"),
                                          alertWithStatus("c", "Active"), alertWithStatus("d", "active ")};
  EXPECT_EQ(activeAlertCount(alerts), 1u) << "exact, case-sensitive match only";
  EXPECT_EQ(activeAlertCount({}), 0u);

  EXPECT_EQ(watchlistRailValue(std::nullopt), "None");
  // The figure after the dot is the number of tickers, 3 here.
  EXPECT_EQ(watchlistRailValue(Watchlist{"w", "Core Watchlist", {"MSFT", "AAPL", "NVDA"}, "", ""}),
            "Core Watchlist \u00B7 3");

  // Vector equality checks the order too. Home and settings are absent from the guide items.
  const std::vector<SidebarItem> guideItems = {SidebarItem::charts,    SidebarItem::watchlists,  SidebarItem::dashboard,
                                               SidebarItem::selection, SidebarItem::financials,  SidebarItem::runs,
                                               SidebarItem::portfolio, SidebarItem::intelligence, SidebarItem::macro,
                                               SidebarItem::alerts};
  EXPECT_EQ(homeGuideItems(), guideItems);
}

TEST(ShellValues, AdaptiveColumnsFitAtTwoHundredFifty) {
  struct Case {
    int width;
    int columns;
  };
  // Columns of 250 with gaps of 16 need n * 250 + (n - 1) * 16 pixels: four need 1000 + 48 = 1048,
  // so 1047 drops to three. The same edge lies at 782 for three and 516 for two. Widths too small
  // for one column, even 0, still give 1, which keeps the grid from having no columns.
  const Case cases[] = {{1048, 4}, {1047, 3}, {2000, 7}, {782, 3}, {781, 2}, {516, 2}, {515, 1}, {250, 1}, {100, 1}, {0, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(adaptiveColumnCount(c.width, 250, 16), c.columns);
  }
}

TEST(ShellValues, ChartTickerQueriesAreTrimmedUpperCasedAndChecked) {
  using Kind = ChartTickerQuery::Kind;
  struct Case {
    const char *typed;
    Kind kind;
    const char *ticker;
  };
  // Trimming comes before the checks, so blanks alone count as empty rather than invalid. Sixteen
  // characters pass and seventeen fail. A leading caret is accepted, but a leading dot or hyphen
  // is not, though both are fine further in. The last row shows that upper-casing reaches beyond
  // ASCII while such letters are still refused.
  const Case cases[] = {
      {"  aapl  ", Kind::valid, "AAPL"},
      {"aapl\n", Kind::valid, "AAPL"},
      {"brk.b", Kind::valid, "BRK.B"},
      {"^gspc", Kind::valid, "^GSPC"},
      {"btc-usd", Kind::valid, "BTC-USD"},
      {"eurusd=x", Kind::valid, "EURUSD=X"},
      {"ABCDEFGHIJKLMNOP", Kind::valid, "ABCDEFGHIJKLMNOP"},
      {"", Kind::empty, ""},
      {" \t ", Kind::empty, ""},
      {"ABCDEFGHIJKLMNOPQ", Kind::invalid, "ABCDEFGHIJKLMNOPQ"},
      {"AAPL$", Kind::invalid, "AAPL$"},
      {".aapl", Kind::invalid, ".AAPL"},
      {"-x", Kind::invalid, "-X"},
      {"aapl msft", Kind::invalid, "AAPL MSFT"},
      {"a/b", Kind::invalid, "A/B"},
      {"\xC3\xA4pple", Kind::invalid, "\xC3\x84PPLE"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.typed);
    const ChartTickerQuery query = readChartTickerQuery(c.typed);
    EXPECT_EQ(query.kind, c.kind);
    // Compared for invalid queries too: they keep the trimmed, upper-cased text instead of being
    // cleared.
    EXPECT_EQ(query.ticker, c.ticker);
  }
}

TEST(ShellValues, PanelLines) {
  // An empty list has no lead, reported as a null pointer that callers must check.
  EXPECT_EQ(leadRecommendation({}), nullptr);
  // AAPL and NVDA tie at 72, so a later entry may replace the lead only when its confidence is
  // strictly higher.
  const std::vector<Recommendation> tied = {recommendation("MSFT", RecommendationAction::buy, 60),
                                            recommendation("AAPL", RecommendationAction::hold, 72),
                                            recommendation("NVDA", RecommendationAction::sell, 72)};
  ASSERT_NE(leadRecommendation(tied), nullptr);
  EXPECT_EQ(leadRecommendation(tied)->ticker, "AAPL") << "the earlier of two equal confidences";
  // Both actions are none, yet 11 beats 10, and the winner stands second, so the result is not
  // simply the first entry.
  const std::vector<Recommendation> later = {recommendation("MSFT", RecommendationAction::none, 10),
                                             recommendation("AAPL", RecommendationAction::none, 11)};
  EXPECT_EQ(leadRecommendation(later)->ticker, "AAPL") << "not filtered by action";

  struct Direction {
    RecommendationAction action;
    bool up;
  };
  // Cover counts as up like buy, and short as down like sell. Hold and none share the false
  // result, so false does not by itself mean a falling direction.
  const Direction directions[] = {{RecommendationAction::buy, true},    {RecommendationAction::cover, true},
                                  {RecommendationAction::sell, false},  {RecommendationAction::short_, false},
                                  {RecommendationAction::hold, false},  {RecommendationAction::none, false}};
  for (const auto &d : directions) {
    SCOPED_TRACE(std::string(toRaw(d.action)));
    EXPECT_EQ(pointsUp(d.action), d.up);
  }

  // Zero takes the plural; only 1 is singular, unlike the basket subtitle.
  EXPECT_EQ(activeAlertsText(0), "0 active alerts");
  EXPECT_EQ(activeAlertsText(1), "1 active alert");
  EXPECT_EQ(activeAlertsText(2), "2 active alerts");

  // Info is worded as not checked yet, so it must not read as a good result.
  EXPECT_EQ(marketAccessText(DiagnosticSeverity::info), "Market access not checked");
  EXPECT_EQ(marketAccessText(DiagnosticSeverity::success), "Market access ready");
  EXPECT_EQ(marketAccessText(DiagnosticSeverity::warning), "Market access degraded");
  EXPECT_EQ(marketAccessText(DiagnosticSeverity::error), "Market access offline");
}

} // namespace
} // namespace lv
