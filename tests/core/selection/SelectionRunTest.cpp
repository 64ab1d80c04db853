// The selection run: status, ranks, scenario impacts, hashes, and verification by recomputation.
#include "core/selection/SelectionEngine.hpp"

#include "SelectionSamples.hpp"

#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionDates.hpp"
#include "core/foundation/SelectionError.hpp"
#include "core/foundation/SelectionHash.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace lv {
namespace {

namespace samples = selection_samples;

// Drives SelectionEngine::run with hand-built or engine-built snapshots and checks everything it
// returns. The request is validated first, then the snapshots are matched against it, and only
// then do status, ranks, impacts and hashes follow. The id and the creation time are fixed, so a
// result depends only on the inputs a test changes. The last two tests encode a run, decode it and
// compute it again, which must give back equal values and identical bytes, the property the run
// store's verification rests on.
constexpr const char *kRunID = "7F0C1D2E-0000-4000-8000-000000000001";

// Raises the quality input by 0.02 per position. For AAA to EEE that is 0 to 0.08, which the
// expected points further down build on.
std::vector<SelectionSnapshot> handSnapshots(const std::vector<std::string> &tickers) {
  std::vector<SelectionSnapshot> made;
  for (std::size_t i = 0; i < tickers.size(); ++i)
    made.push_back(samples::handSnapshot(tickers[i], 0.02 * static_cast<double>(i)));
  return made;
}

// Keeps the id and the time constant, so two calls with equal arguments are comparable down to
// their hashes.
SelectionRun runOf(const std::vector<SelectionSnapshot> &snapshots, bool cancelled = false,
                   const SelectionRequest &request = samples::request()) {
  return SelectionEngine::run(request, snapshots, kRunID, samples::later(), cancelled);
}

std::vector<std::string> rankedTickers(const SelectionRun &run) {
  std::vector<std::string> tickers;
  for (const auto &rank : run.ranks)
    tickers.push_back(rank.ticker);
  return tickers;
}

// Recomputes a stored run from its own request, snapshots, id and time, as the run store does.
SelectionRun recomputed(const SelectionRun &stored) {
  // The cancelled flag is not stored as such and is read back from the status. The dereference
  // requires a createdAt that parses.
  return SelectionEngine::run(stored.request, stored.snapshots, stored.id, *SelectionDates::parse(stored.createdAt),
                              stored.status == "cancelled");
}

TEST(SelectionRun, StatusFollowsCoverageComparabilityAndCancellation) {
  const std::vector<std::string> five = {"AAA", "BBB", "CCC", "DDD", "EEE"};
  struct Case {
    const char *description;
    std::function<void(std::vector<SelectionSnapshot> &)> change;
    bool cancelled;
    const char *status;
    std::size_t ranks;
    std::size_t impacts;   // 3 intensities x 4 scenarios per comparable company
  };
  // Returns a change for the table below. The inner lambda copies the ticker list because the
  // outer call has returned long before the change is applied.
  const auto exclude = [](std::vector<std::string> tickers) {
    return [tickers](std::vector<SelectionSnapshot> &s) {
      for (auto &snapshot : s)
        if (std::find(tickers.begin(), tickers.end(), snapshot.ticker) != tickers.end())
          snapshot.exclusions = {"Listing exchange is missing."};
    };
  };
  // Impacts are counted per comparable company, 12 each, whatever the status: four companies give
  // 48 even in a partial run. Ranks appear only in a complete run. A missing snapshot or a
  // provider error makes the run partial, while exclusions do not, as long as two comparable
  // companies remain; with one left it has failed. Cancellation outranks the other outcomes, so it
  // also wins over an empty snapshot list.
  const Case cases[] = {
      {"five comparable companies", [](auto &) {}, false, "complete", 5, 60},
      {"four snapshots of five tickers", [](auto &s) { s.pop_back(); }, false, "partial", 0, 48},
      {"no snapshot at all", [](auto &s) { s.clear(); }, false, "partial", 0, 0},
      {"no snapshot, cancelled", [](auto &s) { s.clear(); }, true, "cancelled", 0, 0},
      {"a provider error", [](auto &s) { s[2] = SelectionSnapshot{.ticker = "CCC", .companyName = "CCC",
                                                                    .asOf = "2024-05-01", .providerError = ""}; },
       false, "partial", 0, 48},
      {"only one comparable company", exclude({"AAA", "BBB", "CCC", "DDD"}), false, "failed", 0, 12},
      {"two comparable companies", exclude({"AAA", "BBB", "CCC"}), false, "complete", 2, 24},
      {"a snapshot without factor values is not comparable",
       [](auto &s) {
         // Starts at 1 so that AAA stays comparable, which leaves one company and 12 impacts.
         for (std::size_t i = 1; i < s.size(); ++i)
           s[i].factors.clear();
       },
       false, "failed", 0, 12},
      {"cancelled although every company is comparable", [](auto &) {}, true, "cancelled", 0, 60},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    // Built anew for each case, because the change edits the snapshots in place.
    auto snapshots = handSnapshots(five);
    c.change(snapshots);
    const SelectionRun run = runOf(snapshots, c.cancelled);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.ranks.size(), c.ranks);
    EXPECT_EQ(run.impacts.size(), c.impacts);
    for (std::size_t i = 0; i < run.ranks.size(); ++i)
      EXPECT_EQ(run.ranks[i].rank, static_cast<std::int64_t>(i + 1));
  }
}

TEST(SelectionRun, RanksByScoreThenTicker) {
  // Handed over in reverse ticker order, so neither the ranks nor the stored snapshots can come
  // out right merely by keeping the input order.
  auto snapshots = handSnapshots({"EEE", "DDD", "CCC", "BBB", "AAA"});
  // EEE best (0.08), then AAA and BBB tied, then CCC, DDD.
  snapshots[0] = samples::handSnapshot("EEE", 0.08);
  snapshots[4] = samples::handSnapshot("AAA", 0.05);
  snapshots[3] = samples::handSnapshot("BBB", 0.05);
  snapshots[2] = samples::handSnapshot("CCC", 0.04);
  snapshots[1] = samples::handSnapshot("DDD", 0.02);
  const SelectionRun run = runOf(snapshots);
  EXPECT_EQ(rankedTickers(run), (std::vector<std::string>{"EEE", "AAA", "BBB", "CCC", "DDD"}));
  // Exact equality is intended: both companies have the same inputs, so only the ticker puts AAA
  // ahead of BBB.
  EXPECT_EQ(run.ranks[1].score, run.ranks[2].score);
  // quality 0.08 -> 45 points x 0.6; solvency 0.4 -> 66.67 points x 0.4.
  EXPECT_NEAR(run.ranks[0].score, 27 + 80.0 / 3, 1e-12);
  // Snapshots are stored in ticker order.
  EXPECT_EQ(run.snapshots.front().ticker, "AAA");
  EXPECT_EQ(run.snapshots.back().ticker, "EEE");
}

TEST(SelectionRun, ImpactsShockRawValuesInTickerScenarioIntensityOrder) {
  // Also the source of the expected "before" values, so later edits to these snapshots must happen
  // before the run.
  auto snapshots = handSnapshots({"AAA", "BBB", "CCC", "DDD", "EEE"});
  snapshots[3].factors[0].rawValue = 0.29;   // DDD: upside saturates the net margin
  // The raw and the normalised value are stored separately and have to be changed together. A raw
  // 0.29 gives 97.5 points, just under the limit of 100.
  snapshots[3].factors[0].normalizedValue = normalizeFactor(SelectionFactor::quality, 0.29);
  // Without EEE the run covers four of five tickers. Impacts are computed all the same: 4
  // companies x 4 scenarios x 3 intensities = 48.
  snapshots.pop_back();
  const SelectionRun run = runOf(snapshots);
  ASSERT_EQ(run.impacts.size(), 48u);
  const char *scenarios[] = {"central", "demand", "balance", "upside"};
  const double intensities[] = {0.5, 1.0, 1.5};
  // Walks the flat list in nesting order. An entry sits at ticker x 12 + scenario x 3 + intensity,
  // each counted from 0, and the fixed indexes below use the same formula.
  std::size_t at = 0;
  for (const char *ticker : {"AAA", "BBB", "CCC", "DDD"})
    for (const char *scenario : scenarios)
      for (const double intensity : intensities) {
        const SelectionImpact &impact = run.impacts[at++];
        SCOPED_TRACE(impact.id());
        EXPECT_EQ(impact.ticker, ticker);
        EXPECT_EQ(impact.scenarioID, scenario);
        EXPECT_EQ(impact.intensity, intensity);
        EXPECT_EQ(impact.ruleVersion, "1.0.0-fixed-bounds");
      }

  // AAA: quality 0 (25 points), solvency 0.4 (66.67 points); weights 0.6 and 0.4.
  const SelectionImpact &central = run.impacts[1];
  EXPECT_EQ(central.id(), "AAA|central|1.0");
  EXPECT_EQ(central.after[0].rawValue, central.before[0].rawValue);
  EXPECT_EQ(central.after[0].formula, "annual net income / annual revenue, matching duration; assumed additive shock \u00d7 1.0");
  // The central scenario shocks neither factor, so the change is exactly zero, yet the formula
  // text still records the shock step.
  EXPECT_EQ(central.delta, 0);
  EXPECT_EQ(central.before, snapshots[0].factors);

  const SelectionImpact &balance = run.impacts[8];   // AAA, balance, 1.5
  EXPECT_EQ(balance.id(), "AAA|balance|1.5");
  // The shock is scaled by the intensity and added to the raw value: 0 - 0.02 x 1.5 = -0.03 for
  // quality and 0.4 + 0.10 x 1.5 = 0.55 for solvency.
  EXPECT_NEAR(balance.after[0].rawValue, -0.03, 1e-15);
  EXPECT_NEAR(balance.after[1].rawValue, 0.55, 1e-15);
  EXPECT_EQ(balance.after[1].factIDs, balance.before[1].factIDs);
  EXPECT_EQ(balance.after[1].weight, 0.4);
  // The shocked raw values are normalised again before weighting. Quality falls from 25 to 17.5
  // points and solvency from 66.67 to 50, so the score is 10.5 + 20 = 30.5 and the change is -4.5
  // - 6.67 = -11.17.
  EXPECT_NEAR(balance.score, 17.5 * 0.6 + 50 * 0.4, 1e-9);
  EXPECT_NEAR(balance.delta, (17.5 - 25) * 0.6 + (50 - 200.0 / 3) * 0.4, 1e-9);
  EXPECT_EQ(balance.after[1].formula, "liabilities / assets, matching balance-sheet date; assumed additive shock \u00d7 1.5");

  const SelectionImpact &upside = run.impacts[3 * 12 + 11];   // DDD, upside, 1.5
  EXPECT_EQ(upside.id(), "DDD|upside|1.5");
  // Points stop at 100, so DDD gains only 2.5 of them, which is 1.5 at weight 0.6. Solvency adds
  // nothing to the change in this scenario.
  EXPECT_EQ(upside.after[0].normalizedValue, 100);
  EXPECT_NEAR(upside.delta, (100 - 97.5) * 0.6, 1e-9);
}

TEST(SelectionRun, SnapshotsOutsideTheRequestFailTheRun) {
  struct Case {
    const char *description;
    std::function<void(std::vector<SelectionSnapshot> &)> change;
  };
  // The second case shows that snapshot tickers are compared as they stand, unlike request
  // tickers, which are normalised first.
  const Case cases[] = {
      {"a ticker outside the request", [](auto &s) { s[0].ticker = "ZZZ"; }},
      {"a ticker in another case", [](auto &s) { s[0].ticker = "aaa"; }},
      {"a duplicated ticker", [](auto &s) { s[1].ticker = "AAA"; }},
      {"another cutoff", [](auto &s) { s[2].asOf = "2024-04-30"; }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    auto snapshots = handSnapshots({"AAA", "BBB", "CCC", "DDD", "EEE"});
    c.change(snapshots);
    try {
      (void)runOf(snapshots);
      // Reached only when the run wrongly succeeds. Without it, a missing exception would pass
      // unnoticed.
      ADD_FAILURE() << "ran";
    } catch (const SelectionError &error) {
      EXPECT_EQ(error.kind, SelectionError::Kind::invalid);
      EXPECT_STREQ(error.what(), "Snapshot universe/cutoff mismatch.");
    }
  }
  // The request is validated before the snapshots are looked at.
  SelectionRequest invalid = samples::request();
  invalid.horizonMonths = 18;
  // ZZZ would fail the universe check too, so the horizon message proves that the request is
  // checked first.
  auto mismatched = handSnapshots({"ZZZ"});
  try {
    (void)runOf(mismatched, false, invalid);
    ADD_FAILURE() << "ran";
  } catch (const SelectionError &error) {
    EXPECT_STREQ(error.what(), "Horizon must be 6, 12 or 24 months.");
  }
  // A snapshot with a not-a-number score cannot be hashed, so no run comes back.
  auto unhashable = handSnapshots({"AAA", "BBB"});
  // The error type differs from the mismatch cases: this one comes from the JSON encoding that
  // hashing needs, not from validation.
  unhashable[1].factors[0].rawValue = std::nan("");
  EXPECT_THROW((void)runOf(unhashable), JsonEncodeError);
}

TEST(SelectionRun, CarriesItsFixedFieldsAndHashesOfTheNormalisedRequest) {
  SelectionRequest typed = samples::request();
  // Six entries with stray spaces, a line break, lower case, mixed order and a duplicate must
  // reduce to the five sorted tickers of the sample request.
  typed.tickers = {" eee", "ddd", "CCC\n", "bbb", "AAA", "aaa"};
  const SelectionRun run = runOf(handSnapshots({"AAA", "BBB", "CCC", "DDD", "EEE"}), false, typed);
  EXPECT_EQ(run.schemaVersion, 1);
  EXPECT_EQ(run.id, kRunID);
  EXPECT_EQ(run.createdAt, "2024-06-01T00:00:00Z");
  EXPECT_EQ(run.engineVersion, "1.0.0-fixed-bounds");
  EXPECT_EQ(run.request, samples::request());
  EXPECT_EQ(run.warnings, (std::vector<std::string>(kSelectionRunWarnings.begin(), kSelectionRunWarnings.end())));
  // The hash covers the normalised request, so the untidy spelling and the clean one give the same
  // value, as the comparison further down confirms.
  EXPECT_EQ(run.requestHash, SelectionHash::digest(toJson(samples::request())));
  EXPECT_EQ(run.snapshotHash, SelectionHash::digest(encodeJson(run.snapshots)));
  EXPECT_EQ(run.resultHash, SelectionHash::digest(encodeJson(run.impacts)));
  EXPECT_EQ(runOf(handSnapshots({"AAA", "BBB", "CCC", "DDD", "EEE"})).requestHash, run.requestHash);
  // The run's own time is today for validation: a cutoff after it fails.
  SelectionRequest tomorrow = samples::request();
  // One day after the fixed run time. An empty snapshot list alone would only make the run
  // partial, so the throw comes from the cutoff.
  tomorrow.asOf = "2024-06-02";
  EXPECT_THROW((void)runOf({}, false, tomorrow), SelectionError);
}

TEST(SelectionRun, EngineSnapshotsRecomputeToTheSameRun) {
  std::vector<SelectionSnapshot> snapshots;
  const std::vector<std::string> tickers = {"AAA", "BBB", "CCC", "DDD", "EEE"};
  for (std::size_t i = 0; i < tickers.size(); ++i) {
    XBRLFinancials financials = samples::financials(tickers[i]);
    // Net income of 40, 80, 120, 160 and 200 on revenue of 1200 gives margins from about 3.3% to
    // 16.7%, so the companies differ.
    financials.netIncome[0].value = 40.0 * static_cast<double>(i + 1);
    snapshots.push_back(SelectionEngine::snapshot(samples::request(), financials,
                                                  samples::market(tickers[i], 80 + static_cast<int>(i)),
                                                  samples::later(), samples::kLinks));
  }
  snapshots[4].exclusions.clear();
  // Both flags are needed because a cancelled run is recomputed through its status text, and its
  // ranks must stay empty the second time.
  for (const bool cancelled : {false, true}) {
    SCOPED_TRACE(cancelled ? "cancelled" : "complete");
    const SelectionRun run = runOf(snapshots, cancelled);
    EXPECT_EQ(run.status, cancelled ? "cancelled" : "complete");
    const std::string bytes = SelectionHash::data(toJson(run));
    // Decodes from the encoded bytes rather than copying the object, so a number or field lost in
    // the text would surface here.
    const SelectionRun stored = decodeJsonText<SelectionRun>(bytes);
    EXPECT_EQ(stored, run);
    const SelectionRun again = recomputed(stored);
    EXPECT_EQ(again.ranks, stored.ranks);
    EXPECT_EQ(again.impacts, stored.impacts);
    EXPECT_EQ(again.status, stored.status);
    EXPECT_EQ(again.requestHash, stored.requestHash);
    EXPECT_EQ(again.snapshotHash, stored.snapshotHash);
    EXPECT_EQ(again.resultHash, stored.resultHash);
    // Stricter than comparing fields: the bytes also pin number formatting and key order.
    EXPECT_EQ(SelectionHash::data(toJson(again)), bytes);
  }
}

TEST(SelectionRun, ThirtyHandBuiltCompaniesEncodeDecodeHashAndVerify) {
  SelectionRequest request = samples::request();
  request.tickers.clear();
  std::vector<SelectionSnapshot> snapshots;
  for (int i = 0; i < 30; ++i) {
    // Numbers 10 to 39 all have two digits, so the text order of the tickers matches their numeric
    // order.
    const std::string ticker = "T" + std::to_string(10 + i);
    request.tickers.push_back(ticker);
    // The uneven steps give fractions with long decimal expansions, a harder round trip than the
    // rounded values used elsewhere.
    SelectionSnapshot snapshot = samples::handSnapshot(ticker, -0.1 + 0.0137 * i);
    snapshot.factors[1].rawValue = 0.1 + 0.031 * i;
    snapshot.factors[1].normalizedValue = normalizeFactor(SelectionFactor::solvency, snapshot.factors[1].rawValue);
    // Hits i = 3, 10, 17 and 24. Those four are excluded and 26 of 30 remain, which still makes a
    // complete run with 26 x 12 = 312 impacts.
    if (i % 7 == 3)
      snapshot.exclusions = {"Latest price is more than seven calendar days old at the cutoff."};
    snapshots.push_back(snapshot);
  }
  // Negative zeros typed into the lab: a weight and a shock.
  request.weights = {{"quality", 0.6}, {"solvency", 0.4}, {"growth", -0.0}};
  // Placed inside a scenario, so the sign has to survive in nested data as well as in the weights.
  request.scenarios[0].shocks["solvency"] = -0.0;
  request.parentRunID = "0A1B2C3D-0000-4000-8000-00000000000F";

  const SelectionRun run = SelectionEngine::run(request, snapshots, kRunID, samples::later(), false);
  EXPECT_EQ(run.status, "complete");
  EXPECT_EQ(run.ranks.size(), 26u);
  EXPECT_EQ(run.impacts.size(), 26u * 4 * 3);

  // Encodes the same object twice: the text must not vary from call to call, or no stored hash
  // could be confirmed.
  const std::string first = SelectionHash::data(toJson(run));
  const std::string second = SelectionHash::data(toJson(run));
  EXPECT_EQ(first, second);
  const SelectionRun decoded = decodeJsonText<SelectionRun>(first);
  EXPECT_EQ(decoded, run);
  // Needed besides the equality check above, which treats -0.0 and 0.0 as the same number.
  EXPECT_TRUE(std::signbit(decoded.request.weights.at("growth")));
  EXPECT_EQ(SelectionHash::data(toJson(decoded)), first);
  EXPECT_EQ(SelectionHash::digest(toJson(decoded)), SelectionHash::digest(toJson(run)));
  // Hashing the decoded request must reproduce the hash taken before encoding, as verification
  // after a load depends on it.
  EXPECT_EQ(SelectionHash::digest(toJson(decoded.request)), run.requestHash);

  const SelectionRun again = recomputed(decoded);
  EXPECT_EQ(again, decoded);
  EXPECT_EQ(SelectionHash::data(toJson(again)), first);
}

} // namespace
} // namespace lv
