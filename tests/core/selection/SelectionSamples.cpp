// Small hand-built inputs shared by the selection tests.
#include "SelectionSamples.hpp"

#include "core/foundation/Dates.hpp"

namespace lv::selection_samples {

// Builds the fixed inputs behind the selection tests: a request, SEC figures, daily candles and a
// finished snapshot. The figures and candles feed the engine's own snapshot step, while the
// hand-made snapshot skips that step and goes straight into a run. All of them are set around the
// cutoff 2024-05-01, with the SEC figures published before it, so they fit together without
// adjustment. Many expected numbers in the tests derive from the values here, so changing one
// shifts scores and impacts elsewhere.
SelectionRequest request() {
  SelectionRequest made;
  made.tickers = {"AAA", "BBB", "CCC", "DDD", "EEE"};
  made.question = "Which companies hold up?";
  made.asOf = "2024-05-01";
  made.horizonMonths = 12;
  made.risk = "balanced";
  made.benchmark = "SPY";
  return made;
}

// A constant instead of the real clock, so creation times and the checks against today repeat on
// every run.
Date later() { return dateFromUnixSeconds(1717200000); }

// Describes a figure covering a period. The record is filled by position and takes the end date
// before the start date, the reverse of the parameters here; swapped dates would not be noticed by
// the compiler.
XBRLFact annualFact(const std::string &label, double value, const std::string &start, const std::string &end,
                    const std::string &published, const std::string &unit, const std::string &form,
                    const std::string &accession) {
  return XBRLFact{label, value, unit, end, start, form, accession, published};
}

// Describes a balance on a single day, so there is no start date.
XBRLFact pointFact(const std::string &label, double value, const std::string &end, const std::string &published,
                   const std::string &form, const std::string &accession) {
  return XBRLFact{label, value, "USD", end, std::nullopt, form, accession, published};
}

// The figures give round ratios: margin 120 / 1200 = 0.10, revenue growth 1200 / 1000 - 1 = 0.20,
// liabilities to assets 1100 / 2000 = 0.55. The newest year comes first, and tests that replace
// netIncome[0] rely on that position.
XBRLFinancials financials(const std::string &ticker) {
  XBRLFinancials made;
  made.ticker = ticker;
  made.cik = "0000320193";
  made.entityName = ticker + " Corp";
  made.revenue = {annualFact("Revenues", 1200, "2023-01-01", "2023-12-31", "2024-02-01"),
                  annualFact("Revenues", 1000, "2022-01-01", "2022-12-31", "2023-02-01", "USD", "10-K",
                             "0000000001-23-000001")};
  made.netIncome = {annualFact("NetIncomeLoss", 120, "2023-01-01", "2023-12-31", "2024-02-01")};
  made.totalAssets = {pointFact("Assets", 2000, "2023-12-31", "2024-02-01")};
  made.totalLiabilities = {pointFact("Liabilities", 1100, "2023-12-31", "2024-02-01")};
  made.operatingCashFlow = {
      annualFact("NetCashProvidedByUsedInOperatingActivities", 150, "2023-01-01", "2023-12-31", "2024-02-01")};
  made.epsDiluted = {
      annualFact("EarningsPerShareDiluted", 5, "2023-01-01", "2023-12-31", "2024-02-01", "USD/shares")};
  made.fetchedAt = "2024-06-01T08:00:00Z";
  return made;
}

MarketCandlesResponse market(const std::string &ticker, int count, const std::string &lastDay) {
  MarketCandlesResponse made;
  made.ticker = ticker;
  made.interval = "1d";
  made.source = "Chart provider";
  made.currency = "USD";
  made.exchange = "NMS";
  made.instrumentType = "EQUITY";
  made.provenance = MarketDataProvenance{"chart", "live", "2024-06-01T08:00:05Z", "2024-06-01T08:00:00Z", ""};
  // The dereference requires lastDay to be a valid date.
  const double lastMidnight = unixSeconds(*parseDayGMT(lastDay));
  // The mix of rises and falls keeps daily returns from being constant. One pass of five
  // multiplies the close by about 1.011.
  const double pattern[] = {1.01, 0.995, 1.004, 0.99, 1.012};
  double close = 100;
  for (int i = 0; i < count; ++i) {
    // Counts back from the last day in whole calendar days, weekends included; 52200 seconds is
    // 14:30. With 70 candles the first falls 69 days earlier, on 2024-02-22.
    const double seconds = lastMidnight - (count - 1 - i) * 86400.0 + 52200;
    MarketCandle candle;
    candle.date = formatIso8601(dateFromUnixSeconds(seconds));
    candle.open = candle.high = candle.low = candle.close = close;
    candle.volume = 1000;
    made.candles.push_back(candle);
    // Applied after the candle is stored, so the first close is exactly 100.
    close *= pattern[i % 5];
  }
  return made;
}

SelectionSnapshot handSnapshot(const std::string &ticker, double qualityRaw, const std::string &asOf) {
  SelectionSnapshot made;
  made.ticker = ticker;
  made.cik = "0000000001";
  made.companyName = ticker + " Corp";
  made.exchange = "NMS";
  made.currency = "USD";
  made.asOf = asOf;
  made.facts = {SelectionFact{ticker + "|price|2024-05-01", ticker, "close", 10, "USD", std::nullopt, "2024-05-01",
                              "2024-05-01", "2024-05-01T20:00:00Z", "Chart provider",
                              "https://quotes.example/quote/" + ticker + "/history/", std::nullopt}};
  made.factors = {
      SelectionFactorValue{SelectionFactor::quality, qualityRaw, normalizeFactor(SelectionFactor::quality, qualityRaw),
                           0.6, {ticker + "|rev", ticker + "|ni"}, "annual net income / annual revenue, matching duration"},
      SelectionFactorValue{SelectionFactor::solvency, 0.4, normalizeFactor(SelectionFactor::solvency, 0.4), 0.4,
                           {ticker + "|a", ticker + "|l"}, "liabilities / assets, matching balance-sheet date"},
  };
  made.warnings = {"Fixed economic bounds and initial weights are research assumptions, not validated predictors."};
  return made;
}

} // namespace lv::selection_samples
