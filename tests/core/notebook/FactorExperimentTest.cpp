// Factor experiments: rank statistics, protocol registration, trial budget and test lock, data checks.
#include "core/notebook/FactorStatistics.hpp"
#include "core/notebook/FactorTrialScoring.hpp"
#include "core/notebook/ResearchNotebookStore.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/Ids.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionError.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "core/foundation/Text.hpp"
#include "tests/core/notebook/NotebookSamples.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace lv {
namespace {

namespace fs = std::filesystem;
namespace samples = notebook_samples;

// Checks factor experiments from the arithmetic up to the stored record. Rank statistics and the
// single-row check are called directly, while registration and evaluation go through a notebook
// store that writes to a scratch file. A protocol has to be registered before rows can be
// evaluated against it, and an evaluation either stores a trial, failed ones included, or is
// refused with a message. Tests compare the file's bytes before and after a refusal to show that
// nothing was written. The constants hold exact texts that the trials must carry.
constexpr const char *kPassDetailTrain =
    "Mean cross-sectional rank IC on train; data declarations supplied by the dataset owner, not independently "
    "verified. This trial alone does not promote a model.";
constexpr const char *kCrossSection = "Each date requires at least five distinct assets and nonconstant ranks.";
constexpr const char *kRowCheck = "Future factor, invalid date, non-finite value or split-boundary leakage.";

// Members are initialised in the order they are declared: the file path reads the folder, and the
// store takes the file and the clock. Moving the store up would hand it members that are not yet
// constructed.
struct Lab {
  samples::ScratchFolder folder;
  fs::path file = folder.path / "research-notebook.json";
  ManualClock clock;
  ResearchNotebookStore store{file, clock};
};

// One date's rows for the tickers AAA to EEE, in that order.
std::vector<FactorEvaluationRow> dateRows(const std::string &asOf, std::vector<double> factors,
                                          std::vector<double> returns, const std::string &realizedAt = "") {
  // There are five names, so a caller may pass at most five factors, with at least as many
  // returns. The date serves as both the as-of and the availability date, and the realised date
  // defaults to the end of the same year: 2020-06-30 becomes 2020-12-31, the last day the train
  // split accepts.
  static const char *tickers[] = {"AAA", "BBB", "CCC", "DDD", "EEE"};
  std::vector<FactorEvaluationRow> rows;
  for (std::size_t i = 0; i < factors.size(); ++i)
    rows.push_back({tickers[i], asOf, asOf, realizedAt.empty() ? asOf.substr(0, 4) + "-12-31" : realizedAt,
                    factors[i], returns[i]});
  return rows;
}

// The factor ranks are 0, 1, 2, 3, 4 and the return ranks 0, 2, 1, 4, 3. The squared differences
// add up to 4, so the correlation is 1 - 6 * 4 / (5 * 24) = 0.8.
std::vector<FactorEvaluationRow> passingRows() { return dateRows("2020-06-30", {1, 2, 3, 4, 5}, {0.1, 0.3, 0.2, 0.5, 0.4}); }

// An empty result means the operation went through. Exceptions that are not a SelectionError pass
// on to the test, so they cannot be mistaken for a refusal.
std::string refusalOf(const std::function<void()> &operation) {
  try {
    operation();
  } catch (const SelectionError &error) {
    return error.what();
  }
  return "";
}

TEST(FactorStatistics, RanksAndRankCorrelation) {
  struct RankCase {
    std::vector<double> values;
    std::vector<double> ranks;
  };
  // Ranks start at 0 and tied values share the mean of their positions: the two 20s hold positions
  // 1 and 2 and both get 1.5. Negative and positive zero compare equal, so they tie as well.
  const std::vector<RankCase> rankCases = {
      {{10, 20, 20, 30}, {0, 1.5, 1.5, 3}},
      {{3, 1, 2}, {2, 0, 1}},
      {{7, 7, 7}, {1, 1, 1}},
      {{-0.0, 0.0, -1}, {1.5, 1.5, 0}},
      {{}, {}},
  };
  for (const RankCase &c : rankCases)
    EXPECT_EQ(FactorStatistics::ranks(c.values), c.ranks);

  const double inf = std::numeric_limits<double>::infinity();
  struct CorrelationCase {
    const char *description;
    std::vector<double> x;
    std::vector<double> y;
    std::optional<double> expected;
  };
  // In the first case the y ranks are 0, 1, 2.5, 4, 2.5. The products of the deviations add up to
  // 8 and the squares to 10 and 9.5, so the result is 8 / sqrt(95), about 0.82078. A constant side
  // has no spread to divide by, and that case yields no value rather than 0.
  const std::vector<CorrelationCase> cases = {
      {"ties in y", {1, 2, 3, 4, 5}, {5, 6, 7, 8, 7}, 0.8207826816681233},
      {"the example of the pass", {1, 2, 3, 4, 5}, {0.1, 0.3, 0.2, 0.5, 0.4}, 0.8},
      {"reversed", {1, 2, 3, 4, 5}, {0.05, 0.04, 0.03, 0.02, 0.01}, -1},
      {"constant y", {1, 2, 3, 4, 5}, {2, 2, 2, 2, 2}, std::nullopt},
      {"constant x", {4, 4, 4}, {1, 2, 3}, std::nullopt},
      {"one value", {1}, {1}, std::nullopt},
      {"no values", {}, {}, std::nullopt},
      {"different lengths", {1, 2, 3}, {1, 2}, std::nullopt},
      {"infinite x", {1, inf, 3}, {1, 2, 3}, std::nullopt},
      {"NaN y", {1, 2, 3}, {1, std::nan(""), 3}, std::nullopt},
  };
  for (const CorrelationCase &c : cases) {
    SCOPED_TRACE(c.description);
    const auto got = FactorStatistics::rankCorrelation(c.x, c.y);
    // Fatal, so that a missing result is never compared with an expected number.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *c.expected);
    }
  }
  // EXPECT_DOUBLE_EQ above allows a few units in the last place; this comparison demands the exact
  // double, so even a reordering of the arithmetic that changes the rounding shows up.
  EXPECT_EQ(*FactorStatistics::rankCorrelation(std::vector<double>{1, 2, 3, 4, 5}, std::vector<double>{5, 6, 7, 8, 7}),
            0.8207826816681233);
}

// A refused protocol must not reach the file, and an accepted one must come back unchanged as the
// last entry. Limits are inclusive at both ends: 1 to 100 trials and a minimum rank IC from -1 to
// 1. The three end dates must be real dates in strictly rising order, and text fields are tested
// for being empty, not for being blank.
TEST(FactorExperiments, RegistrationChecksTheFrozenProtocolFirst) {
  Lab lab;
  FactorResearchProtocol open = samples::protocol("OPEN");
  // Missing evidence does not stop registration; it matters later, when a trial is given its
  // status.
  open.dataRightsEvidence.clear();
  open.pointInTimeEvidence.clear();
  lab.store.registerProtocol(open);
  const std::string before = samples::fileBytes(lab.file);

  using Change = std::function<void(FactorResearchProtocol &)>;
  struct Case {
    const char *description;
    Change change;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"validation end before train end", [](auto &p) { std::swap(p.trainEnd, p.validationEnd); }, false},
      {"test end equal to validation end", [](auto &p) { p.testEnd = p.validationEnd; }, false},
      {"test end on the thirtieth of February", [](auto &p) { p.testEnd = "2025-02-30"; }, false},
      {"train end that is no date", [](auto &p) { p.trainEnd = "2020-12-3x"; }, false},
      {"date-time ends", [](auto &p) { p.testEnd = "2025-12-31T00:00:00Z"; }, true},
      {"maxTrials 0", [](auto &p) { p.maxTrials = 0; }, false},
      {"maxTrials 101", [](auto &p) { p.maxTrials = 101; }, false},
      {"maxTrials 1", [](auto &p) { p.maxTrials = 1; }, true},
      {"maxTrials 100", [](auto &p) { p.maxTrials = 100; }, true},
      {"minimumRankIC 1.5", [](auto &p) { p.minimumRankIC = 1.5; }, false},
      {"minimumRankIC NaN", [](auto &p) { p.minimumRankIC = std::nan(""); }, false},
      {"minimumRankIC -infinity", [](auto &p) { p.minimumRankIC = -std::numeric_limits<double>::infinity(); }, false},
      {"minimumRankIC -1", [](auto &p) { p.minimumRankIC = -1; }, true},
      {"minimumRankIC 1", [](auto &p) { p.minimumRankIC = 1; }, true},
      {"empty universe", [](auto &p) { p.universe.clear(); }, false},
      {"empty hypothesis", [](auto &p) { p.hypothesis.clear(); }, false},
      {"a space is a hypothesis", [](auto &p) { p.hypothesis = " "; }, true},
      {"empty data source", [](auto &p) { p.dataSource.clear(); }, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    // A fresh id for each case keeps a refusal from being caused by an id that is already
    // registered.
    FactorResearchProtocol protocol = samples::protocol(uuidUpper());
    c.change(protocol);
    const std::string failure = refusalOf([&] { lab.store.registerProtocol(protocol); });
    if (c.accepted) {
      EXPECT_EQ(failure, "");
      EXPECT_EQ(lab.store.load().protocols.back(), protocol);
      continue;
    }
    EXPECT_EQ(failure, "Invalid frozen experiment protocol.");
    // Protocols are appended, so the last entry would be the refused one had it been stored.
    EXPECT_NE(lab.store.load().protocols.back().id, protocol.id);
  }
  EXPECT_EQ(lab.store.load().protocols.front(), open);

  const std::string afterAccepted = samples::fileBytes(lab.file);
  EXPECT_NE(afterAccepted, before);
  // The protocol is valid and identical to the stored one, so the id alone causes this refusal.
  // Registering again is an error, not a silent repeat.
  EXPECT_EQ(refusalOf([&] { lab.store.registerProtocol(open); }), "Run OPEN is immutable. Create a new run.");
  EXPECT_EQ(samples::fileBytes(lab.file), afterAccepted);
}

TEST(FactorExperiments, TrialsAreScoredAndStoredWithTheirOutcome) {
  Lab lab;
  FactorResearchProtocol withEvidence = samples::protocol("P");
  // Every stored trial uses up budget, whatever its status, and this protocol takes nine from the
  // table and three more after it.
  withEvidence.maxTrials = 100;
  FactorResearchProtocol withoutRights = samples::protocol("NORIGHTS");
  withoutRights.dataRightsEvidence.clear();
  FactorResearchProtocol withoutCoverage = samples::protocol("NOPIT");
  withoutCoverage.pointInTimeEvidence.clear();
  for (const auto &p : {withEvidence, withoutRights, withoutCoverage})
    lab.store.registerProtocol(p);
  const std::string blocked =
      "Computed rank IC; rights and point-in-time coverage evidence are mandatory before validation.";

  // The factors fall while the returns rise, so this date scores -1. With 0.8 for the other date
  // the mean is -0.1, which shows that dates are ranked separately and then averaged.
  std::vector<FactorEvaluationRow> twoDates = dateRows("2020-03-31", {5, 4, 3, 2, 1}, {1, 2, 3, 4, 5});
  for (const auto &row : passingRows())
    twoDates.push_back(row);
  // One date is complete and the other has four rows. The whole trial fails without a rank IC; the
  // short date is not skipped in favour of the good one.
  std::vector<FactorEvaluationRow> fiveAndFour = passingRows();
  for (const auto &row : dateRows("2020-03-31", {1, 2, 3, 4}, {1, 2, 3, 4}))
    fiveAndFour.push_back(row);
  std::vector<FactorEvaluationRow> duplicated = passingRows();
  duplicated.push_back(duplicated[2]);
  duplicated.back().availableAt = "bad date";   // duplicates are found before any row check
  std::vector<FactorEvaluationRow> leaking = passingRows();
  // The bad row fails the trial and is not just dropped: dropping it would leave four rows and
  // give the cross-section message instead. The same holds for the outsider row below.
  leaking[4].realizedAt = "2021-01-04";
  std::vector<FactorEvaluationRow> outsider = passingRows();
  outsider[3].ticker = "ZZZ";

  struct Case {
    const char *description;
    std::string protocolID;
    std::vector<FactorEvaluationRow> rows;
    std::string status;
    std::optional<double> rankIC;
    std::string detail;
  };
  // The pass text also belongs to trials that fail on their score, since it describes how the
  // number was computed. A blocked trial keeps its rank IC of 0.8 too; only the status and the
  // detail say that evidence is missing. Trials that fail a data check carry no rank IC.
  const std::vector<Case> cases = {
      {"rank IC 0.8 passes", "P", passingRows(), "PASS", 0.8, kPassDetailTrain},
      {"rank IC -1 fails", "P", dateRows("2020-06-30", {1, 2, 3, 4, 5}, {0.05, 0.04, 0.03, 0.02, 0.01}), "FAIL", -1,
       kPassDetailTrain},
      {"rights evidence missing", "NORIGHTS", passingRows(), "BLOCKED", 0.8, blocked},
      {"coverage evidence missing", "NOPIT", passingRows(), "BLOCKED", 0.8, blocked},
      {"mean over two dates", "P", twoDates, "FAIL", (-1 + 0.8) / 2, kPassDetailTrain},
      {"no rows", "P", {}, "FAIL", std::nullopt, kCrossSection},
      {"a date of four rows", "P", fiveAndFour, "FAIL", std::nullopt, kCrossSection},
      {"a constant date", "P", dateRows("2020-06-30", {1, 1, 1, 1, 1}, {1, 2, 3, 4, 5}), "FAIL", std::nullopt,
       kCrossSection},
      {"duplicate ticker and date", "P", duplicated, "FAIL", std::nullopt, "Duplicate ticker/date rows."},
      {"a row leaks past the train end", "P", leaking, "FAIL", std::nullopt, kRowCheck},
      {"a ticker outside the universe", "P", outsider, "FAIL", std::nullopt, kRowCheck},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    const FactorResearchTrial trial = lab.store.evaluate(c.protocolID, c.rows, "train");
    EXPECT_EQ(trial.status, c.status);
    ASSERT_EQ(trial.rankIC.has_value(), c.rankIC.has_value());
    if (c.rankIC) {
      EXPECT_NEAR(*trial.rankIC, *c.rankIC, 1e-15);
    }
    EXPECT_EQ(trial.detail, c.detail);
    EXPECT_EQ(trial.rowCount, static_cast<std::int64_t>(c.rows.size()));
    EXPECT_EQ(trial.protocolID, c.protocolID);
    EXPECT_EQ(trial.split, "train");
    EXPECT_EQ(trial.createdAt, formatIso8601(lab.clock.now()));
    EXPECT_TRUE(isUuidText(trial.id));
    // Ids are stored in upper case, which the UUID check alone need not reveal.
    EXPECT_EQ(trial.id, upperCased(trial.id));
    // Rebuilds the digest from the rows in the order given. It must match for failed trials as
    // well, and with no rows it is the digest of an empty array.
    Json rows = Json::array();
    for (const auto &row : c.rows)
      rows.push_back(toJson(row));
    EXPECT_EQ(trial.dataHash, SelectionHash::digest(rows));
    EXPECT_EQ(lab.store.load().trials.back(), trial);
  }

  // Equal rows give equal hashes but separate trials, so repeating an evaluation is recorded
  // again. Only hashes and ids are compared here, not the outcome for this split.
  const FactorResearchTrial first = lab.store.evaluate("P", passingRows(), "validation");
  const FactorResearchTrial second = lab.store.evaluate("P", passingRows(), "validation");
  EXPECT_EQ(first.dataHash, second.dataHash);
  EXPECT_NE(first.id, second.id);
  std::vector<FactorEvaluationRow> reordered = passingRows();
  std::swap(reordered[0], reordered[1]);
  EXPECT_NE(lab.store.evaluate("P", reordered, "validation").dataHash, first.dataHash) << "the hash keeps file order";
}

// The cases fix the order of the checks: the budget comes before the split name, and the split
// name before the test lock. That decides which message is shown when several reasons apply.
TEST(FactorExperiments, BudgetAndTestLockRefuseFurtherTrials) {
  Lab lab;
  FactorResearchProtocol two = samples::protocol("TWO");
  two.maxTrials = 2;
  lab.store.registerProtocol(two);
  lab.store.registerProtocol(samples::protocol("LOCK"));
  lab.store.registerProtocol(samples::protocol("OTHER"));

  const std::string budget = "Frozen trial budget reached; register a new protocol explicitly.";
  const std::string locked = "The held-out test was opened. Further tuning requires a new protocol and held-out dates.";
  // This trial has no rows and fails, yet it takes one of the two places; the next one takes the
  // last.
  lab.store.evaluate("TWO", {}, "train");
  lab.store.evaluate("TWO", passingRows(), "train");
  // One snapshot serves the whole table, because none of its cases may write.
  const std::string before = samples::fileBytes(lab.file);
  struct Case {
    const char *description;
    std::string protocolID;
    std::string split;
    std::string message;
  };
  std::vector<Case> cases = {
      {"budget used up, failed trials included", "TWO", "train", budget},
      {"budget is checked before the split name", "TWO", "Train", budget},
      {"unregistered protocol", "NONE", "train", "Register a protocol before evaluation."},
      {"split name in another letter case", "LOCK", "Train", "Unknown chronological split."},
      {"split name with a space", "LOCK", "test ", "Unknown chronological split."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(refusalOf([&] { lab.store.evaluate(c.protocolID, passingRows(), c.split); }), c.message);
    EXPECT_EQ(samples::fileBytes(lab.file), before);
  }

  // Even a failed test trial without rows opens the held-out split. From then on all three splits
  // are closed for this protocol, the test split included.
  const FactorResearchTrial test = lab.store.evaluate("LOCK", {}, "test");
  EXPECT_EQ(test.status, "FAIL");
  const std::string afterTest = samples::fileBytes(lab.file);
  for (const char *split : {"train", "validation", "test"}) {
    SCOPED_TRACE(split);
    EXPECT_EQ(refusalOf([&] { lab.store.evaluate("LOCK", passingRows(), split); }), locked);
  }
  // An unknown split name is still reported as such after the lock, so the name is checked first.
  EXPECT_EQ(refusalOf([&] { lab.store.evaluate("LOCK", passingRows(), "Test"); }), "Unknown chronological split.");
  EXPECT_EQ(samples::fileBytes(lab.file), afterTest);
  EXPECT_EQ(lab.store.evaluate("OTHER", passingRows(), "train").status, "PASS") << "other protocols stay open";
}

// Other bad rows are stored as a failed trial, but a NaN has no JSON form. The call throws an
// encoding error instead, leaving the file as it was and no trial behind.
TEST(FactorExperiments, RowsWithANumberTheFileCannotHoldStoreNothing) {
  Lab lab;
  lab.store.registerProtocol(samples::protocol("P"));
  const std::string before = samples::fileBytes(lab.file);
  std::vector<FactorEvaluationRow> rows = passingRows();
  rows[1].forwardReturn = std::nan("");
  EXPECT_THROW(lab.store.evaluate("P", rows, "train"), JsonEncodeError);
  EXPECT_EQ(samples::fileBytes(lab.file), before);
  EXPECT_TRUE(lab.store.load().trials.empty());
}

TEST(FactorExperiments, TheRowCheckGuardsDatesUniverseSplitsAndNumbers) {
  const FactorResearchProtocol protocol = samples::protocol("P");
  // The fields are ticker, as-of, available, realised, factor value and forward return. The row is
  // valid for the train split, and each case works on its own copy, so a refusal comes from that
  // case's change or split.
  const FactorEvaluationRow base{"AAA", "2020-06-30", "2020-06-29", "2020-07-31", 1.5, 0.02};
  using Change = std::function<void(FactorEvaluationRow &)>;
  struct Case {
    const char *description;
    const char *split;
    Change change;
    bool passes;
  };
  const auto none = [](FactorEvaluationRow &) {};
  // A row must be known no later than its as-of date and realised strictly after it. A bare date
  // stands for midnight, so 00:00:01Z on the same day is already too late. Split ends are
  // inclusive for the realised date: 2020-12-31 is still train and 2021-01-04 is not.
  const std::vector<Case> cases = {
      {"a valid train row", "train", none, true},
      {"known on its date", "train", [](auto &r) { r.availableAt = r.asOf; }, true},
      {"known one day after its date", "train", [](auto &r) { r.availableAt = "2020-07-01"; }, false},
      {"known one second after its date", "train", [](auto &r) { r.availableAt = "2020-06-30T00:00:01Z"; }, false},
      {"known at a date-time before", "train", [](auto &r) { r.availableAt = "2020-06-29T23:59:59Z"; }, true},
      {"realised on its date", "train", [](auto &r) { r.realizedAt = r.asOf; }, false},
      {"ticker outside the universe", "train", [](auto &r) { r.ticker = "ZZZ"; }, false},
      {"ticker in another letter case", "train", [](auto &r) { r.ticker = "aaa"; }, false},
      {"a day that does not exist", "train", [](auto &r) { r.asOf = "2020-02-30"; }, false},
      {"no date at all", "train", [](auto &r) { r.realizedAt = ""; }, false},
      {"realised on the train end", "train", [](auto &r) { r.realizedAt = "2020-12-31"; }, true},
      {"realised in the first days of 2021", "train", [](auto &r) { r.realizedAt = "2021-01-04"; }, false},
      {"validation row dated on the train end", "validation",
       [](auto &r) {
         // The realised date lies within the validation period, so the as-of date alone is at
         // fault: the train end still belongs to train. The next case starts a day later, on
         // 2021-01-01, and passes.
         r.asOf = "2020-12-31";
         r.availableAt = "2020-12-30";
         r.realizedAt = "2021-03-31";
       },
       false},
      {"validation row realised on the validation end", "validation",
       [](auto &r) {
         r.asOf = "2021-01-01";
         r.availableAt = "2021-01-01";
         r.realizedAt = "2023-12-31";
       },
       true},
      {"test row realised after the test end", "test",
       [](auto &r) {
         // The row starts inside the test period, and only its realised date falls outside.
         r.asOf = "2024-01-02";
         r.availableAt = "2024-01-02";
         r.realizedAt = "2026-01-01";
       },
       false},
      {"a train row on the test split", "test", none, false},
      {"infinite factor value", "train", [](auto &r) { r.factorValue = std::numeric_limits<double>::infinity(); },
       false},
      {"NaN forward return", "train", [](auto &r) { r.forwardReturn = std::nan(""); }, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    FactorEvaluationRow row = base;
    c.change(row);
    const auto bounds = FactorTrialScoring::bounds(protocol, c.split);
    // Fatal because the bounds are dereferenced on the next line; an unknown split name gives
    // none.
    ASSERT_TRUE(bounds);
    EXPECT_EQ(FactorTrialScoring::rowPasses(protocol, row, *bounds), c.passes);
  }
  // Split names are compared with case, so this one has no bounds.
  EXPECT_FALSE(FactorTrialScoring::bounds(protocol, "TRAIN"));
}

} // namespace
} // namespace lv
