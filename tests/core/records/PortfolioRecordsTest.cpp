// Paper portfolio snapshot records: JSON forms, placeholders and the P&L label.
#include "core/records/PortfolioRecords.hpp"

#include "tests/support/RecordShapeHarness.hpp"

#include <limits>

namespace lv {
namespace {

const char *kHolding = R"({"ticker":"MSFT","quantity":10.5,"averageCost":300.25,"currentPrice":410.5,
  "marketValue":4310.25,"unrealizedPnL":1157.625,"thesis":"cloud","updatedAt":"2024-05-01T14:00:00Z",
  "allocationPct":0.25,"dayPnL":-12.5,"dayPnLPct":-0.003})";
const char *kProfile = R"({"id":"8C1F5C2A-5B1D-4A61-9A0E-3D9E3F1A2B4C","benchmark":"QQQ","name":"Core",
  "baseCurrency":"USD","initialCapital":100000.5,"createdAt":"2024-01-02T00:00:00Z"})";

std::string snapshot() {
  return std::string(R"({"cash":1200.5,"equity":5510.75,"holdings":[)") + kHolding +
         R"(],"totalUnrealizedPnL":1157.625,"updatedAt":"2024-05-01T14:05:00Z",
    "exposures":[{"label":"Cash","value":1200.5,"pct":0.2}],"equityHistory":[{"date":"2024-04-30","equity":5400.5}],
    "dataStatus":"simulated","dataWarning":"virtual","profile":)" +
         kProfile + "}";
}

TEST(PortfolioRecords, JsonShapes) {
  test::checkShapes({
      {{"holding", parseJson(kHolding),
        {"ticker", "quantity", "averageCost", "currentPrice", "marketValue", "unrealizedPnL", "thesis", "updatedAt"},
        {"allocationPct", "dayPnL", "dayPnLPct"}},
       &test::checkRecordShape<PortfolioHolding>},
      {{"profile", parseJson(kProfile), {"name", "baseCurrency", "initialCapital", "createdAt"}, {"id", "benchmark"}},
       &test::checkRecordShape<PortfolioProfile>},
      {{"exposure", parseJson(R"({"label":"Invested","value":4310.25,"pct":0.78})"), {"label", "value", "pct"}, {}},
       &test::checkRecordShape<PortfolioExposure>},
      {{"equity point", parseJson(R"({"date":"2024-04-30","equity":5400.5})"), {"date", "equity"}, {}},
       &test::checkRecordShape<PortfolioEquityPoint>},
      {{"snapshot", parseJson(snapshot()), {"cash", "equity", "holdings", "totalUnrealizedPnL", "updatedAt"},
        {"exposures", "equityHistory", "dataStatus", "dataWarning", "profile"}},
       &test::checkRecordShape<PortfolioSnapshot>},
  });
}

TEST(PortfolioRecords, NestedFailuresFailTheSnapshot) {
  Json noThesis = parseJson(snapshot());
  noThesis["holdings"][0].erase("thesis");
  Json badProfile = parseJson(snapshot());
  badProfile["profile"]["initialCapital"] = "100000";
  test::checkMalformed({
      {"holding without thesis", noThesis, &test::decodeFailure<PortfolioSnapshot>,
       "expected value at holdings[0].thesis"},
      {"profile with a text capital", badProfile, &test::decodeFailure<PortfolioSnapshot>,
       "expected number at profile.initialCapital"},
  });
}

TEST(PortfolioRecords, HoldingOrderMatters) {
  const PortfolioHolding a{.ticker = "A"};
  const PortfolioHolding b{.ticker = "B"};
  const PortfolioSnapshot ab{.holdings = {a, b}};
  const PortfolioSnapshot ba{.holdings = {b, a}};
  EXPECT_FALSE(ab == ba);
}

TEST(PortfolioRecords, Placeholders) {
  struct Case {
    const char *description;
    PortfolioSnapshot snapshot;
    const char *status;
    const char *warning;
    const char *updatedAt;
  };
  const Case cases[] = {
      {"not loaded", PortfolioSnapshot::notLoaded(), "not_loaded",
       "Local paper portfolio has not loaded; no balance is available yet.", ""},
      {"load error", PortfolioSnapshot::loadError("The file is damaged."), "load_error",
       "Local paper portfolio could not be loaded; balances are hidden: The file is damaged.", ""},
      {"research run", PortfolioSnapshot::notEvaluated("2024-05-01T14:00:00Z"), "not_evaluated",
       "Portfolio was not loaded or modified by this research run. Values are not portfolio estimates.",
       "2024-05-01T14:00:00Z"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    const Json expected = {{"cash", 0.0},       {"equity", 0.0},           {"holdings", Json::array()},
                           {"totalUnrealizedPnL", 0.0}, {"updatedAt", c.updatedAt}, {"dataStatus", c.status},
                           {"dataWarning", c.warning}};
    EXPECT_EQ(encodeJson(c.snapshot), expected);
  }
}

TEST(PortfolioRecords, PnlLabel) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char *description;
    double value;
    const char *locale;
    const char *label;
  };
  const Case cases[] = {
      {"gain, grouped", 1234.5, "en_US", "+1,234.50"},
      {"zero carries a plus", 0.0, "en_US", "+0.00"},
      {"negative zero reads as zero", -0.0, "en_US", "+0.00"},
      {"loss has no plus", -12.5, "en_US", "-12.50"},
      {"large loss grouped", -1234567.891, "en_US", "-1,234,567.89"},
      {"infinite", inf, "en_US", "\u2014"},
      {"not a number", std::numeric_limits<double>::quiet_NaN(), "en_US", "\u2014"},
      {"the locale's separators", 1234.5, "de_DE", "+1.234,50"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    const PortfolioHolding holding{.ticker = "X", .unrealizedPnL = c.value};
    EXPECT_EQ(holding.pnlLabel(c.locale), c.label);
  }
}

} // namespace
} // namespace lv
