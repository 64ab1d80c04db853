// One company's snapshot: point-in-time facts, the five factors, exclusions, warnings.
#include "core/selection/SelectionEngine.hpp"

#include "SelectionSamples.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace lv {
namespace {

namespace samples = selection_samples;

// Ids are written out by hand so that a change in how the engine builds them fails here. After the
// ticker and "|" come label, period start, period end, form, accession and unit, joined by dashes.
constexpr const char *kRevenue2023 = "AAA|Revenues-2023-01-01-2023-12-31-10-K-0000000001-24-000001-USD";
constexpr const char *kRevenue2022 = "AAA|Revenues-2022-01-01-2022-12-31-10-K-0000000001-23-000001-USD";
// Shares period, form and accession with the 2023 revenue, so only the label tells the two ids
// apart.
constexpr const char *kNetIncome2023 = "AAA|NetIncomeLoss-2023-01-01-2023-12-31-10-K-0000000001-24-000001-USD";
constexpr const char *kEps2023 = "AAA|EarningsPerShareDiluted-2023-01-01-2023-12-31-10-K-0000000001-24-000001-USD/shares";
// A balance sheet fact has no period start. Its place in the id stays empty, which leaves two
// dashes together after the label.
constexpr const char *kAssets2023 = "AAA|Assets--2023-12-31-10-K-0000000001-24-000001-USD";
constexpr const char *kLiabilities2023 = "AAA|Liabilities--2023-12-31-10-K-0000000001-24-000001-USD";

// The defaults let all five factors be computed with no exclusion, so a test changes only the part
// it is about. The cutoff in the request is 2024-05-01 and `now` lies after that day.
struct Inputs {
  SelectionRequest request = samples::request();
  XBRLFinancials financials = samples::financials();
  MarketCandlesResponse market = samples::market();
  Date now = samples::later();
};

// Calls the engine directly with ready-made inputs, so no client, clock or service takes part in
// these tests.
SelectionSnapshot snapshotOf(const Inputs &in) {
  return SelectionEngine::snapshot(in.request, in.financials, in.market, in.now, samples::kLinks);
}

// Keeps the order of the snapshot's factors, so comparing the result checks their order as well as
// their presence.
std::vector<std::string> factorNames(const SelectionSnapshot &snapshot) {
  std::vector<std::string> names;
  for (const auto &value : snapshot.factors)
    names.emplace_back(value.id());
  return names;
}

// Returns null when the factor was not computed. The pointer leads into the snapshot's own list,
// so the snapshot must be a named object that outlives it.
const SelectionFactorValue *factorIn(const SelectionSnapshot &snapshot, SelectionFactor factor) {
  for (const auto &value : snapshot.factors)
    if (value.factor == factor)
      return &value;
  return nullptr;
}

// Price facts are told from filing facts by their concept name, "close"; the rest of the
// snapshot's facts come from filings.
std::size_t priceFactCount(const SelectionSnapshot &snapshot) {
  return static_cast<std::size_t>(std::count_if(snapshot.facts.begin(), snapshot.facts.end(),
                                                [](const SelectionFact &fact) { return fact.conceptName == "close"; }));
}

// Replaces the whole weight map. A factor left without weight is neither computed nor reported as
// unavailable, so a case can expect just one name or one message.
void onlyWeight(Inputs &in, const char *factor) { in.request.weights = {{factor, 1.0}}; }

// The sample closes' volatility over the last `bars` candles, written out plainly.
double expectedVolatility(const MarketCandlesResponse &market, std::size_t bars) {
  // Kept apart from the engine's code so the two can check each other. It needs at least three
  // bars: two give a single return, and the sample variance would then divide by zero.
  const auto &candles = market.candles;
  std::vector<double> returns;
  // A window of n closes gives n - 1 returns. With 70 candles and 63 bars, i starts at 8, so
  // candle 7 is the earliest close read and 62 returns follow.
  for (std::size_t i = candles.size() - bars + 1; i < candles.size(); ++i)
    returns.push_back(std::log(candles[i].close / candles[i - 1].close));
  double mean = 0;
  for (const double r : returns)
    mean += r;
  mean /= static_cast<double>(returns.size());
  double squares = 0;
  for (const double r : returns)
    squares += (r - mean) * (r - mean);
  // Divides by one less than the number of returns, as a sample deviation does, then scales a
  // daily figure to a year of 252 trading days.
  return std::sqrt(squares / static_cast<double>(returns.size() - 1)) * std::sqrt(252.0);
}

// Pins the whole answer for the unchanged samples: identity, each factor with the facts it cites,
// the fact list and the warnings. The tests after it vary one input at a time against this
// baseline.
TEST(SelectionSnapshot, ComputesEveryFactorFromPointInTimeFacts) {
  const Inputs in;
  const SelectionSnapshot snapshot = snapshotOf(in);
  EXPECT_EQ(snapshot.ticker, "AAA");
  EXPECT_EQ(snapshot.cik, "0000320193");
  EXPECT_EQ(snapshot.companyName, "AAA Corp");
  EXPECT_EQ(snapshot.exchange, "NMS");
  EXPECT_EQ(snapshot.currency, "USD");
  EXPECT_EQ(snapshot.asOf, "2024-05-01");
  EXPECT_FALSE(snapshot.providerError);
  EXPECT_TRUE(snapshot.exclusions.empty());
  // An ASSERT, because the lines below index the factors by position and would read past the end
  // of a shorter list.
  ASSERT_EQ(factorNames(snapshot), (std::vector<std::string>{"quality", "valuation", "growth", "solvency", "priceRisk"}));

  const auto &quality = snapshot.factors[0];
  EXPECT_EQ(quality.rawValue, 0.1);
  EXPECT_EQ(quality.normalizedValue, 50);
  EXPECT_EQ(quality.weight, 0.30);
  // The order of cited ids is part of the answer: here revenue, the denominator, comes before net
  // income.
  EXPECT_EQ(quality.factIDs, (std::vector<std::string>{kRevenue2023, kNetIncome2023}));
  EXPECT_EQ(quality.formula, "annual net income / annual revenue, matching duration");

  const MarketCandle &last = in.market.candles.back();
  const std::string lastPriceID = "AAA|price|" + last.date;
  EXPECT_EQ(last.date, "2024-05-01T14:30:00Z");
  const auto &valuation = snapshot.factors[1];
  // The sample's annual diluted EPS is 5. The yield uses the latest close at the cutoff, whose id
  // is cited after that of the EPS.
  EXPECT_EQ(valuation.rawValue, 5 / last.close);
  EXPECT_EQ(valuation.factIDs, (std::vector<std::string>{kEps2023, lastPriceID}));
  EXPECT_EQ(valuation.formula, "annual diluted EPS / observed close; blocked across splits");

  const auto &growth = snapshot.factors[2];
  // Written as the same division and subtraction the formula names, since exact comparison needs
  // the same rounding: in doubles 1.2 - 1 is slightly below 0.2.
  EXPECT_EQ(growth.rawValue, 1200.0 / 1000.0 - 1);
  EXPECT_EQ(growth.factIDs, (std::vector<std::string>{kRevenue2023, kRevenue2022}));
  EXPECT_EQ(growth.formula, "annual revenue / previous comparable annual revenue \u2212 1");

  const auto &solvency = snapshot.factors[3];
  EXPECT_EQ(solvency.rawValue, 0.55);
  // The exact double is pinned, not a rounded 50. Reordering the arithmetic of the normalization
  // can change the last digits and fail this line, and with it the bytes of any stored answer.
  EXPECT_EQ(solvency.normalizedValue, 49.999999999999986);
  EXPECT_EQ(solvency.factIDs, (std::vector<std::string>{kAssets2023, kLiabilities2023}));

  const auto &risk = snapshot.factors[4];
  // Allows a few units in the last place, because the helper may add its terms in another order
  // than the engine.
  EXPECT_DOUBLE_EQ(risk.rawValue, expectedVolatility(in.market, 63));
  // The raw value is taken from the answer itself, so this comparison can be exact even though the
  // one above is not.
  EXPECT_EQ(risk.normalizedValue, normalizeFactor(SelectionFactor::priceRisk, risk.rawValue));
  ASSERT_EQ(risk.factIDs.size(), 63u);
  // The samples hold 70 candles and the window takes the last 63, so it opens at index 70 - 63 =
  // 7.
  EXPECT_EQ(risk.factIDs.front(), "AAA|price|" + in.market.candles[7].date);
  EXPECT_EQ(risk.factIDs.back(), lastPriceID);
  EXPECT_EQ(risk.formula, "sample standard deviation of daily log returns \u00d7 sqrt(252); 21\u201363 bars");

  // Seven filing facts (operating cash flow included) and the 63 window closes, in id order.
  EXPECT_EQ(snapshot.facts.size(), 70u);
  EXPECT_EQ(priceFactCount(snapshot), 63u);
  EXPECT_TRUE(std::is_sorted(snapshot.facts.begin(), snapshot.facts.end(),
                             [](const SelectionFact &a, const SelectionFact &b) { return a.id < b.id; }));
  // Each id a factor cites must be found in the fact list; otherwise a reader could not trace the
  // score back to its source.
  for (const auto &value : snapshot.factors)
    for (const auto &id : value.factIDs)
      EXPECT_TRUE(std::any_of(snapshot.facts.begin(), snapshot.facts.end(),
                              [&](const SelectionFact &fact) { return fact.id == id; }))
          << id;

  const auto filing = std::find_if(snapshot.facts.begin(), snapshot.facts.end(),
                                   [](const SelectionFact &fact) { return fact.id == kRevenue2022; });
  ASSERT_NE(filing, snapshot.facts.end());
  // The link drops the leading zeros of the company number and the dashes of the accession:
  // 0000000001-23-000001 becomes 000000000123000001.
  EXPECT_EQ(*filing, (SelectionFact{kRevenue2022, "AAA", "Revenues", 1000, "USD", "2022-01-01", "2022-12-31",
                                    "2023-02-01", "2024-06-01T08:00:00Z", "SEC EDGAR",
                                    "https://www.sec.example/Archives/edgar/data/320193/000000000123000001/",
                                    "0000000001-23-000001"}));
  const auto price = std::find_if(snapshot.facts.begin(), snapshot.facts.end(),
                                  [&](const SelectionFact &fact) { return fact.id == lastPriceID; });
  ASSERT_NE(price, snapshot.facts.end());
  // A close has no period start and no accession, and the candle's time serves as both period end
  // and publication. Its retrieval time is five seconds later than the filing fact's, which shows
  // that the two sources keep their own times.
  EXPECT_EQ(*price, (SelectionFact{lastPriceID, "AAA", "close", last.close, "USD", std::nullopt, last.date, last.date,
                                   "2024-06-01T08:00:05Z", "Chart provider", "https://quotes.example/quote/AAA/history/",
                                   std::nullopt}));

  // The third warning appears only when the cutoff lies before the current day; the next test pins
  // that boundary.
  EXPECT_EQ(snapshot.warnings,
            (std::vector<std::string>{
                "Fixed economic bounds and initial weights are research assumptions, not validated predictors.",
                "Price history may reflect later corporate-action adjustments; this is not a point-in-time backtest "
                "dataset.",
                "Historical cutoff excludes future filings; current-provider prices do not establish a full "
                "point-in-time backtest."}));
}

// The cutoff day 2024-05-01 is today until midnight UTC. One second before midnight there are two
// warnings, and at midnight the historical one joins them.
TEST(SelectionSnapshot, TodaysCutoffDropsTheHistoricalWarning) {
  Inputs in;
  in.now = dateFromUnixSeconds(1714607999);   // 2024-05-01T23:59:59Z
  EXPECT_EQ(snapshotOf(in).warnings.size(), 2u);
  in.now = dateFromUnixSeconds(1714608000);   // 2024-05-02T00:00:00Z
  EXPECT_EQ(snapshotOf(in).warnings.size(), 3u);
}

// One change to the samples with its full outcome. Both lists are compared whole and in order, so
// an unexpected extra message or factor also fails the case.
struct VariantCase {
  const char *description;
  std::function<void(Inputs &)> change;
  std::vector<std::string> exclusions;
  std::vector<std::string> factors;
};

// Builds new inputs for each case, so no change carries over to the next one.
void expectVariants(const std::vector<VariantCase> &cases) {
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    Inputs in;
    c.change(in);
    const SelectionSnapshot snapshot = snapshotOf(in);
    EXPECT_EQ(snapshot.exclusions, c.exclusions);
    EXPECT_EQ(factorNames(snapshot), c.factors);
  }
}

// The order in which a snapshot lists its factors, whatever the order of the weights in the
// request.
const std::vector<std::string> kAllFactors = {"quality", "valuation", "growth", "solvency", "priceRisk"};
// The same text covers each cause that stops the factor, such as a missing fact, periods that do
// not match or a zero denominator. The cases therefore tell causes apart by changing one input
// only.
constexpr const char *kNetMarginGone = "Net margin: comparable source data unavailable.";
constexpr const char *kYieldGone = "Annual earnings yield: comparable source data unavailable.";
constexpr const char *kGrowthGone = "Annual revenue growth: comparable source data unavailable.";
constexpr const char *kSolvencyGone = "Liabilities / assets: comparable source data unavailable.";
constexpr const char *kVolatilityGone = "Annualized volatility: comparable source data unavailable.";

// One revenue and one net income over the same period of `start`..2023-12-31.
std::function<void(Inputs &)> singleYearFrom(const char *start) {
  // The returned function outlives this call and keeps only the pointer, so `start` must point to
  // text that lasts, as the string literals passed here do.
  return [start](Inputs &in) {
    onlyWeight(in, "quality");
    in.financials.revenue = {samples::annualFact("Revenues", 1000, start, "2023-12-31", "2024-02-01")};
    in.financials.netIncome = {samples::annualFact("NetIncomeLoss", 100, start, "2023-12-31", "2024-02-01")};
  };
}

// A previous year ending `previousEnd`, the only other revenue.
std::function<void(Inputs &)> previousYearEnding(const char *previousStart, const char *previousEnd) {
  // Leaves revenue[0], the year ending 2023-12-31, in place, so only the distance between the two
  // period ends decides whether growth can be computed.
  return [=](Inputs &in) {
    onlyWeight(in, "growth");
    in.financials.revenue[1] = samples::annualFact("Revenues", 1000, previousStart, previousEnd, "2023-02-01");
  };
}

TEST(SelectionSnapshot, AnnualPeriodsAndComparableYears) {
  // Length is period end minus start, without counting both ends: 2023-03-07 to 2023-12-31 is 299
  // days. Both limits, 300 and 400, are still annual. The gap between years is taken between
  // period ends: 2022-10-27 to 2023-12-31 is 430 days, the last one accepted.
  expectVariants({
      {"a 299-day period is not annual", singleYearFrom("2023-03-07"), {kNetMarginGone}, {}},
      {"a 300-day period is annual", singleYearFrom("2023-03-06"), {}, {"quality"}},
      {"a 400-day period is annual", singleYearFrom("2022-11-26"), {}, {"quality"}},
      {"a 401-day period is not annual", singleYearFrom("2022-11-25"), {kNetMarginGone}, {}},
      {"a 10-K/A counts as annual",
       [](Inputs &in) {
         // Must run first, since it replaces both lists; a form set before it would be lost.
         singleYearFrom("2023-01-01")(in);
         in.financials.revenue[0].form = "10-K/A";
         in.financials.netIncome[0].form = "10-K/A";
       },
       {}, {"quality"}},
      {"a 10-Q is never annual",
       [](Inputs &in) {
         // Only revenue becomes a quarterly form. One fact of the pair failing is enough to lose
         // the margin.
         singleYearFrom("2023-01-01")(in);
         in.financials.revenue[0].form = "10-Q";
       },
       {kNetMarginGone}, {}},
      {"net income of another duration does not match",
       [](Inputs &in) {
         singleYearFrom("2023-01-01")(in);
         // The period is now 363 days instead of 364, still annual by length, so only the mismatch
         // with revenue can drop it.
         in.financials.netIncome[0].periodStart = "2023-01-02";
       },
       {kNetMarginGone}, {}},
      {"a previous year 430 days earlier is comparable", previousYearEnding("2021-10-27", "2022-10-27"), {},
       {"growth"}},
      {"431 days earlier is not", previousYearEnding("2021-10-26", "2022-10-26"), {kGrowthGone}, {}},
      {"no previous year",
       [](Inputs &in) {
         onlyWeight(in, "growth");
         in.financials.revenue.resize(1);
       },
       {kGrowthGone}, {}},
      {"a previous year with zero revenue",
       [](Inputs &in) {
         onlyWeight(in, "growth");
         // The previous year is the divisor of growth, so a zero there has to end in an exclusion
         // and not in an infinite value.
         in.financials.revenue[1].value = 0;
       },
       {kGrowthGone}, {}},
  });
}

// Three candidates compete: 2021 with 500, the original 2022 with 1000 and its restated copy with
// 960. Only the last gives 1200 / 960 - 1 = 0.25; the others would give 1.4 and 0.2.
TEST(SelectionSnapshot, GrowthTakesThePreviousComparableYear) {
  Inputs in;
  // An older comparable year after the comparable one: the first in latest-first order wins.
  in.financials.revenue.push_back(samples::annualFact("Revenues", 500, "2021-01-01", "2021-12-31", "2022-02-01"));
  // A restated copy of 2022 filed later sorts before the original.
  in.financials.revenue.push_back(
      samples::annualFact("Revenues", 960, "2022-01-01", "2022-12-31", "2024-02-01", "USD", "10-K", "0000000001-24-000001"));
  const SelectionSnapshot snapshot = snapshotOf(in);
  const auto *growth = factorIn(snapshot, SelectionFactor::growth);
  ASSERT_NE(growth, nullptr);
  EXPECT_EQ(growth->rawValue, 1200.0 / 960.0 - 1);
  // Label, period, form and unit are those of the original 2022 fact, so the accession is what
  // proves the restated copy was cited.
  EXPECT_EQ(growth->factIDs[1], "AAA|Revenues-2022-01-01-2022-12-31-10-K-0000000001-24-000001-USD");
}

TEST(SelectionSnapshot, BalanceSheetAndSplits) {
  // Builds a change that records one split at the given time. The inner function captures the
  // number by value because it runs after this one has returned.
  const auto split = [](double unixTime) {
    return [unixTime](Inputs &in) {
      onlyWeight(in, "valuation");
      in.market.splits = std::vector<MarketSplit>{{dateFromUnixSeconds(unixTime), 4}};
    };
  };
  // A split blocks the yield when it falls after the EPS period end and no later than the cutoff
  // day, because EPS and price would then count different shares. A split at 13:00 on the cutoff
  // day still blocks; one at the next midnight does not.
  expectVariants({
      {"a newer 10-Q balance sheet is used",
       [](Inputs &in) {
         onlyWeight(in, "solvency");
         in.financials.totalAssets.push_back(samples::pointFact("Assets", 2500, "2024-03-31", "2024-04-25", "10-Q"));
         in.financials.totalLiabilities.push_back(
             samples::pointFact("Liabilities", 1000, "2024-03-31", "2024-04-25", "10-Q"));
       },
       {}, {"solvency"}},
      {"liabilities dated differently from assets",
       [](Inputs &in) {
         onlyWeight(in, "solvency");
         // One day's difference is enough: assets and liabilities must carry the same date to be
         // divided.
         in.financials.totalLiabilities[0].periodEnd = "2023-12-30";
       },
       {kSolvencyGone}, {}},
      {"zero assets", [](Inputs &in) {
         onlyWeight(in, "solvency");
         in.financials.totalAssets[0].value = 0;
       }, {kSolvencyGone}, {}},
      {"a split after the EPS period, before the cutoff", split(1709251200 /* 2024-03-01 */), {kYieldGone}, {}},
      {"a split on the cutoff day", split(1714568400 /* 2024-05-01T13:00Z */), {kYieldGone}, {}},
      {"a split the day after the cutoff", split(1714608000 /* 2024-05-02 */), {}, {"valuation"}},
      {"a split on the EPS period end", split(1703980800 /* 2023-12-31 */), {}, {"valuation"}},
      {"no EPS", [](Inputs &in) {
         onlyWeight(in, "valuation");
         in.financials.epsDiluted.clear();
       }, {kYieldGone}, {}},
  });

  // The cases above compare factor names only, so this checks which balance sheet was read: 1000 /
  // 2500 = 0.4 is the March quarter, 0.55 the year end.
  Inputs newer;
  newer.financials.totalAssets.push_back(samples::pointFact("Assets", 2500, "2024-03-31", "2024-04-25", "10-Q"));
  newer.financials.totalLiabilities.push_back(samples::pointFact("Liabilities", 1000, "2024-03-31", "2024-04-25", "10-Q"));
  const SelectionSnapshot withQuarter = snapshotOf(newer);
  ASSERT_NE(factorIn(withQuarter, SelectionFactor::solvency), nullptr);
  EXPECT_EQ(factorIn(withQuarter, SelectionFactor::solvency)->rawValue, 0.4);

  // The newer quarter has negative assets and no liabilities beside them. It must not hide the
  // usable year-end pair, which still gives 0.55.
  Inputs negative;
  negative.financials.totalAssets.push_back(samples::pointFact("Assets", -5, "2024-03-31", "2024-04-25", "10-Q"));
  const SelectionSnapshot ignored = snapshotOf(negative);
  EXPECT_EQ(factorIn(ignored, SelectionFactor::solvency)->rawValue, 0.55);

  // Facts are listed even when no factor can use them: both sides of the mismatched pair remain in
  // the snapshot.
  Inputs apart;
  apart.financials.totalLiabilities[0].periodEnd = "2023-12-30";
  const SelectionSnapshot listed = snapshotOf(apart);
  EXPECT_EQ(std::count_if(listed.facts.begin(), listed.facts.end(),
                          [](const SelectionFact &fact) { return fact.conceptName == "Liabilities" || fact.conceptName == "Assets"; }),
            2);
}

TEST(SelectionSnapshot, VolatilityWindowAndPriceFacts) {
  struct Case {
    const char *description;
    int candles;
    // Zero can stand for none because counting back from the end starts at 1, the last candle.
    int zeroCloseAt;   // index from the end, 0 for none
    bool computed;
    // When volatility cannot be computed, the window's closes are not listed and only the latest
    // one stays, hence 1; without candles there is none.
    std::size_t priceFacts;
  };
  // Twenty returns are the minimum, so 21 candles are the first to pass, and 63 is the cap. Of 100
  // candles the window holds indexes 37 to 99: a zero 30 from the end sits at 70 and spoils it,
  // while one 70 from the end sits at 30 and is never read.
  const Case cases[] = {
      {"20 candles give 19 returns", 20, 0, false, 1},
      {"21 candles give 20 returns", 21, 0, true, 21},
      {"63 candles", 63, 0, true, 63},
      {"100 candles use the last 63", 100, 0, true, 63},
      {"a zero close in the window", 100, 30, false, 1},
      {"a zero close before the window", 100, 70, true, 63},
      {"no candle", 0, 0, false, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    Inputs in;
    onlyWeight(in, "priceRisk");
    in.market = samples::market("AAA", c.candles);
    if (c.zeroCloseAt > 0)
      in.market.candles[in.market.candles.size() - static_cast<std::size_t>(c.zeroCloseAt)].close = 0;
    const SelectionSnapshot snapshot = snapshotOf(in);
    EXPECT_EQ(priceFactCount(snapshot), c.priceFacts);
    const auto *risk = factorIn(snapshot, SelectionFactor::priceRisk);
    ASSERT_EQ(risk != nullptr, c.computed);
    // With no candles the missing volatility is the only exclusion; no message about an old price
    // is added.
    EXPECT_EQ(snapshot.exclusions, c.computed ? std::vector<std::string>{} : std::vector<std::string>{kVolatilityGone});
    if (!risk)
      continue;
    // Below the cap the window is all the candles there are, so 21 candles cite 21 ids.
    const std::size_t bars = std::min<std::size_t>(static_cast<std::size_t>(c.candles), 63);
    EXPECT_DOUBLE_EQ(risk->rawValue, expectedVolatility(in.market, bars));
    ASSERT_EQ(risk->factIDs.size(), bars);
    EXPECT_EQ(risk->factIDs.front(), "AAA|price|" + in.market.candles[in.market.candles.size() - bars].date);
  }
}

TEST(SelectionSnapshot, CutoffDayAndPriceStalenessInUtc) {
  const auto lastCandleAt = [](const char *date) {
    return [date](Inputs &in) {
      onlyWeight(in, "priceRisk");
      in.market.candles.back().date = date;
    };
  };
  constexpr const char *kStalePrice = "Latest price is more than seven calendar days old at the cutoff.";
  // The limit is midnight UTC at the start of 2024-04-24, seven days before the cutoff day. A
  // candle at any time on that day passes, and 23:59:59 the evening before is stale. A stale price
  // adds an exclusion but volatility is still computed.
  expectVariants({
      {"a latest candle exactly seven days before the cutoff",
       [](Inputs &in) {
         onlyWeight(in, "priceRisk");
         in.market = samples::market("AAA", 70, "2024-04-24");
         // Moves the last candle to the earliest moment that still passes.
         in.market.candles.back().date = "2024-04-24T00:00:00Z";
       },
       {}, {"priceRisk"}},
      {"seven calendar days at 14:30", [](Inputs &in) {
         onlyWeight(in, "priceRisk");
         in.market = samples::market("AAA", 70, "2024-04-24");
       }, {}, {"priceRisk"}},
      {"eight calendar days", [](Inputs &in) {
         onlyWeight(in, "priceRisk");
         in.market = samples::market("AAA", 70, "2024-04-23");
       }, {kStalePrice}, {"priceRisk"}},
      {"one second past seven days",
       [](Inputs &in) {
         onlyWeight(in, "priceRisk");
         in.market = samples::market("AAA", 70, "2024-04-23");
         in.market.candles.back().date = "2024-04-23T23:59:59Z";
       },
       {kStalePrice}, {"priceRisk"}},
      {"an undated last candle is dropped", lastCandleAt("yesterday"), {}, {"priceRisk"}},
  });

  // The candles run to 2024-05-03, two days past the cutoff. Later ones must be dropped before the
  // latest price is chosen, so the yield cites the close of 2024-05-01.
  Inputs future;
  future.market = samples::market("AAA", 70, "2024-05-03");
  const SelectionSnapshot snapshot = snapshotOf(future);
  const auto *valuation = factorIn(snapshot, SelectionFactor::valuation);
  ASSERT_NE(valuation, nullptr);
  EXPECT_EQ(valuation->factIDs.back(), "AAA|price|2024-05-01T14:30:00Z");
  for (const auto &fact : snapshot.facts)
    EXPECT_LT(fact.publishedAt, "2024-05-02") << fact.id;

  // Candles out of date order are put in order before the window is taken, wherever the order
  // breaks: at the start, at the end, or between dates that differ only past their minute.
  Inputs inOrder;
  auto &candles = inOrder.market.candles;
  // The first 17 characters run through the minute and its colon, so the last two candles differ
  // in their seconds alone. An ordering that compared dates only to the minute would see a tie.
  candles[69].date = candles[68].date.substr(0, 17) + "05Z";
  ASSERT_LT(candles[68].date, candles[69].date);
  // The snapshot of the ordered candles is the reference; each swap below must lead to an equal
  // one, facts, factors and warnings included.
  const SelectionSnapshot expected = snapshotOf(inOrder);
  // The pairs break the order between the two candles seconds apart, at the start, just before the
  // end, and at both ends at once.
  const std::pair<std::size_t, std::size_t> swaps[] = {{68, 69}, {0, 1}, {67, 68}, {0, 69}};
  for (const auto &[a, b] : swaps) {
    SCOPED_TRACE(std::to_string(a) + " and " + std::to_string(b));
    Inputs shuffled = inOrder;
    std::swap(shuffled.market.candles[a], shuffled.market.candles[b]);
    EXPECT_EQ(snapshotOf(shuffled), expected);
  }
}

TEST(SelectionSnapshot, FilingStalenessAndWeights) {
  constexpr const char *kStaleEps = "Annual EPS is older than 550 days at the cutoff.";
  constexpr const char *kStaleBalance = "Balance sheet is older than 550 days at the cutoff.";
  constexpr const char *kStaleRevenue = "Annual fundamentals are older than 550 days at the cutoff.";
  // Replaces the EPS list with one annual fact filed well before the cutoff, so its age is the
  // only thing in question.
  const auto epsEnding = [](const char *start, const char *end) {
    return [=](Inputs &in) {
      in.financials.epsDiluted = {samples::annualFact("EarningsPerShareDiluted", 5, start, end, "2023-01-15", "USD/shares")};
    };
  };
  const auto oldBalance = [](Inputs &in) {
    in.financials.totalAssets = {samples::pointFact("Assets", 2000, "2022-10-28", "2023-01-15")};
    in.financials.totalLiabilities = {samples::pointFact("Liabilities", 900, "2022-10-28", "2023-01-15")};
  };
  // Age runs from the period end to the cutoff: 2022-10-29 to 2024-05-01 is exactly 550 days and
  // passes, one day more does not. A stale fact adds an exclusion while its factor is still
  // computed. EPS and balance sheet are checked only if their factor has weight.
  expectVariants({
      {"EPS exactly 550 days old", epsEnding("2021-10-30", "2022-10-29"), {}, kAllFactors},
      {"EPS 551 days old", epsEnding("2021-10-29", "2022-10-28"), {kStaleEps}, kAllFactors},
      {"stale EPS without a valuation weight",
       [=](Inputs &in) {
         epsEnding("2021-10-29", "2022-10-28")(in);
         in.request.weights = {{"quality", 0.5}, {"growth", 0.5}};
       },
       {}, {"quality", "growth"}},
      {"a stale balance sheet", oldBalance, {kStaleBalance}, kAllFactors},
      {"a stale balance sheet without a solvency weight",
       [=](Inputs &in) {
         oldBalance(in);
         in.request.weights = {{"quality", 1.0}};
       },
       {}, {"quality"}},
      {"stale revenue excludes whatever the weights",
       [](Inputs &in) {
         // Revenue age is checked even though only valuation has weight here, unlike the age of
         // EPS and balance sheet.
         in.request.weights = {{"valuation", 1.0}};
         in.financials.revenue = {samples::annualFact("Revenues", 1000, "2021-10-29", "2022-10-28", "2023-01-15")};
       },
       {kStaleRevenue}, {"valuation"}},
      {"all weight on quality and no net income",
       [=](Inputs &in) {
         onlyWeight(in, "quality");
         in.financials.netIncome.clear();
         // EPS and balance sheet are both stale here, yet without weight on their factors neither
         // adds a message.
         epsEnding("2021-10-29", "2022-10-28")(in);
         oldBalance(in);
       },
       {kNetMarginGone}, {}},
      {"a zero weight records nothing",
       [](Inputs &in) {
         // A weight of zero acts like a missing one: the cleared EPS list is not reported.
         in.request.weights = {{"quality", 1.0}, {"valuation", 0.0}};
         in.financials.epsDiluted.clear();
       },
       {}, {"quality"}},
      {"facts filed after the cutoff are unknown",
       [](Inputs &in) {
         // Entry 0 is the 2023 fact in both lists. The 2022 revenue remains, with no net income to
         // match and no earlier year to compare. It ended 487 days before the cutoff, so no
         // staleness message appears.
         for (auto *list : {&in.financials.revenue, &in.financials.netIncome})
           (*list)[0].publishedAt = "2024-05-02";
       },
       {kNetMarginGone, kGrowthGone}, {"valuation", "solvency", "priceRisk"}},
      {"a fact without a filing date is never used",
       [](Inputs &in) { in.financials.netIncome[0].publishedAt.reset(); },
       {kNetMarginGone}, {"valuation", "growth", "solvency", "priceRisk"}},
  });

  Inputs late;
  late.financials.revenue[0].publishedAt = "2024-05-02";
  late.financials.operatingCashFlow[0].periodEnd = "2024-05-02";
  // Dated and filed in time, so the value set on the next line is the only reason for this fact to
  // be left out.
  late.financials.totalAssets.push_back(samples::pointFact("Assets", 1, "2024-03-31", "2024-04-30"));
  late.financials.totalAssets.back().value = std::nan("");
  // One filed late, one ended late, one not finite: five of the eight filing facts remain listed.
  const SelectionSnapshot lateSnapshot = snapshotOf(late);
  // Price facts are subtracted because the snapshot keeps both kinds in one list.
  EXPECT_EQ(lateSnapshot.facts.size() - priceFactCount(lateSnapshot), 5u);
}

TEST(SelectionSnapshot, ListingChecksExcludeButFactorsAreStillComputed) {
  // These checks judge the listing, not the numbers, so an exclusion here leaves the factors in
  // place. The provider's own warning is passed on word for word as an exclusion, after the
  // listing checks and before those of the factors.
  expectVariants({
      {"another ticker at the price provider", [](Inputs &in) { in.market.ticker = "AAB"; },
       {"Provider identity does not match AAA."}, kAllFactors},
      {"a euro listing", [](Inputs &in) { in.market.currency = "EUR"; },
       {"A declared USD quote currency is required."}, kAllFactors},
      {"no declared currency", [](Inputs &in) { in.market.currency.reset(); },
       {"A declared USD quote currency is required."}, kAllFactors},
      {"a fund", [](Inputs &in) { in.market.instrumentType = "ETF"; },
       {"A declared equity listing is required; funds and other instruments use different profiles."}, kAllFactors},
      {"no exchange", [](Inputs &in) { in.market.exchange.reset(); }, {"Listing exchange is missing."}, kAllFactors},
      {"an empty exchange counts as present", [](Inputs &in) { in.market.exchange = ""; }, {}, kAllFactors},
      {"a degraded answer", [](Inputs &in) { in.market.degraded = true; },
       {"Market provider returned degraded chart data."}, kAllFactors},
      {"checks in order, factor exclusions last",
       [](Inputs &in) {
         in.market.ticker = "ZZZ";
         in.market.instrumentType.reset();
         in.market.provenance->warning = "Quote delayed.";
         in.financials.netIncome.clear();
       },
       {"Provider identity does not match AAA.",
        "A declared equity listing is required; funds and other instruments use different profiles.",
        "Quote delayed.", kNetMarginGone},
       {"valuation", "growth", "solvency", "priceRisk"}},
  });

  // Without a currency the price fact's unit is "unknown" while the snapshot's currency stays
  // empty. Without provenance the retrieval time ends in 08:00:00, not in the 08:00:05 that the
  // samples' provenance gives.
  Inputs unpriced;
  unpriced.market.currency.reset();
  unpriced.market.provenance.reset();
  const SelectionSnapshot snapshot = snapshotOf(unpriced);
  const auto price = std::find_if(snapshot.facts.begin(), snapshot.facts.end(),
                                  [](const SelectionFact &fact) { return fact.conceptName == "close"; });
  ASSERT_NE(price, snapshot.facts.end());
  EXPECT_EQ(price->unit, "unknown");
  EXPECT_EQ(price->retrievedAt, "2024-06-01T08:00:00Z");
  EXPECT_FALSE(snapshot.currency);
}

TEST(SelectionSnapshot, FactsEndInIdOrderWhereIdsShareLongRuns) {
  // Ids that agree well past their period dates (same period, form and most of the accession),
  // labels holding "-" or "|", and a unit that alone tells two ids apart.
  Inputs in;
  // Value, dates and form stay fixed, so the ids differ only in label, accession and unit.
  const auto cash = [](const std::string &label, const std::string &accession, const std::string &unit) {
    return samples::annualFact(label, 1, "2023-01-01", "2023-12-31", "2024-02-01", unit, "10-K", accession);
  };
  in.financials.operatingCashFlow = {
      cash("Cash", "0000000001-24-000009", "USD"),         cash("Cash", "0000000001-24-000002", "USD"),
      cash("Cash", "0000000001-24-000002", "USD/shares"), cash("Cash", "0000000001-24-0000021", "USD"),
      cash("Cash", "0000000001-24-00000", "USD"),          cash("Cash-Paid", "0000000001-24-000002", "USD"),
      cash("Cash|Paid", "0000000001-24-000002", "USD"),    cash("Cash", "-0000000001--24-000003-", "USD"),
      cash("Ca", "0000000001-24-000002", "USD"),
  };
  const SelectionSnapshot snapshot = snapshotOf(in);
  std::vector<std::string> ids;
  for (const auto &fact : snapshot.facts)
    ids.push_back(fact.id);
  // Plain string order over the complete ids is the rule. Ordering by separate fields could differ
  // where one label or accession is the beginning of another, as with "Ca" and "Cash".
  std::vector<std::string> sorted = ids;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(ids, sorted);
  // The nine facts take the place of the sample's single cash flow fact, leaving six other filing
  // facts beside the 63 closes. None of the nine may be merged with another, however alike their
  // ids.
  EXPECT_EQ(ids.size(), 6u + 9u + 63u);
  const auto dashed = std::find_if(snapshot.facts.begin(), snapshot.facts.end(), [](const SelectionFact &fact) {
    return fact.accession == "-0000000001--24-000003-";
  });
  ASSERT_NE(dashed, snapshot.facts.end());
  // Every dash is removed for the link, including those at either end and the doubled one, while
  // the fact's accession keeps them.
  EXPECT_EQ(dashed->sourceURL, "https://www.sec.example/Archives/edgar/data/320193/000000000124000003/");
}

TEST(SelectionSnapshot, FilingLinksNameTheCompanyNumber) {
  struct Case {
    const char *cik;
    const char *folder;
  };
  // The folder is the company number as a plain integer: padding and a plus sign disappear, and
  // text that is empty or holds letters gives 0 instead of an error.
  const Case cases[] = {
      {"0000320193", "320193"}, {"12", "12"}, {"", "0"}, {"00000abc12", "0"}, {"0000000000", "0"}, {"+42", "42"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.cik);
    Inputs in;
    in.financials.cik = c.cik;
    const SelectionSnapshot snapshot = snapshotOf(in);
    // The first fact is a filing, since ids are in byte order and the capital letter of "Assets"
    // sorts before the small one of "price".
    EXPECT_EQ(snapshot.facts.front().sourceURL,
              std::string("https://www.sec.example/Archives/edgar/data/") + c.folder + "/000000000124000001/");
  }
}

} // namespace
} // namespace lv
