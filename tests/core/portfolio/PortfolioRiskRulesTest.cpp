// Stored SEC classifications, the risk rules and the check that journals, notifies and disarms,
// with scripted prices and a scripted notification.
#include "core/portfolio/NativePortfolioService.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/Ids.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "core/foundation/Text.hpp"
#include "tests/core/portfolio/LedgerFileTestSupport.hpp"
#include "tests/core/portfolio/PortfolioQuoteSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>

namespace lv {
namespace {

using testing::at;
using testing::failureOf;
using testing::FailingLedgerFiles;
using testing::heldPosition;
using testing::ledgerBytes;
using testing::LedgerScratchFolder;
using testing::observation;
using testing::scratchLedgerSetup;
using testing::ScriptedQuotes;
using namespace std::chrono_literals;

// Runs NativePortfolioService against a real ledger file in a scratch folder, with a manual clock,
// scripted quotes and a notification that records its calls. RiskRig saves a starting state, opens
// the service on it and offers short views of the rules, the journal and the raw file bytes. The
// tests follow a check through its stages: refresh prices, evaluate armed rules, save the hits as
// pending with their rules disarmed, notify, then write the delivery status. Hooks in the quotes,
// the notification and the file layer change the ledger or fail a write between those stages.
const Date kRiskCheckNow = at("2026-12-16T21:00:00Z");
// Used as the profile id in riskLedger. Saving classifications must quote it, and each hit carries
// it as its ledgerID.
constexpr const char *kRiskLedgerID = "B7D0C0DE-0000-4000-8000-000000000002";
constexpr const char *kRuleRefusal =
    "Risk thresholds are ratios from zero to one; exposure rules require an exact sourced group label.";
constexpr const char *kPriorPortfolio =
    "Notification attempted for prior portfolio; result not written to a different ledger.";

// Read from disk on first use and kept for the whole run, so the tests share the same unmodified
// bytes.
const std::string &recordedAppleAnswer() {
  static const std::string body = readFile(std::string(LV_FIXTURES_DIR) + "/sec/submissions__CIK0000320193_trimmed.json");
  return body;
}

// The hash is taken over the body exactly as stored in sourceJSON. Changing one without the other
// makes the service refuse the entry. The cik is copied, not moved, because the source URL still
// needs it afterwards.
HoldingClassification sourcedClassification(std::string ticker, std::string cik, std::string company, std::string sic,
                                            std::string industry, std::string body,
                                            std::optional<std::string> location) {
  return HoldingClassification{.ticker = std::move(ticker),
                               .cik = cik,
                               .company = std::move(company),
                               .sic = std::move(sic),
                               .industry = std::move(industry),
                               .businessLocation = std::move(location),
                               .sourceURL = "https://data.sec.gov/submissions/CIK" + cik + ".json",
                               .retrievedAt = "2026-12-16T09:00:00Z",
                               .sourceHash = SelectionHash::bytesDigest(body),
                               .sourceJSON = body};
}

// Built from the recorded submissions answer exactly as received.
HoldingClassification appleFromRecordedAnswer() {
  return sourcedClassification("AAPL", "0000320193", "Apple Inc.", "3571", "Electronic Computers",
                               recordedAppleAnswer(), "United States · CA");
}

// A small answer of a second company, so merges have two tickers to order.
HoldingClassification handMadeClassification(const std::string &ticker, const std::string &cik) {
  // The fields passed below repeat what this JSON says, with "NY" becoming "United States · NY",
  // so edit both together. Ticker and cik are spliced in unescaped and must not contain quotes.
  const std::string body = R"({"cik":")" + cik + R"(","name":"Example Co","tickers":[")" + ticker +
                           R"("],"sic":"7372","sicDescription":"Prepackaged Software",)"
                           R"("addresses":{"business":{"stateOrCountry":"NY"}}})";
  return sourcedClassification(ticker, cik, "Example Co", "7372", "Prepackaged Software", body, "United States · NY");
}

// The profile is what makes this a created portfolio: newLedgerState alone has none, and adding a
// rule to such a ledger is refused.
NativePortfolioState riskLedger(double cash, std::vector<NativePortfolioState::Position> positions) {
  NativePortfolioState state = newLedgerState("2026-01-01T00:00:00Z");
  state.cash = cash;
  state.positions = std::move(positions);
  state.profile = PortfolioProfile{.id = kRiskLedgerID,
                                   .benchmark = "SPY",
                                   .name = "Risk",
                                   .baseCurrency = "USD",
                                   .initialCapital = 1000,
                                   .createdAt = "2026-01-01T00:00:00Z"};
  return state;
}

// A ledger on disk, a scripted price for each ticker and a notification that records its calls.
struct RiskRig {
  // The folder, clock, files and quotes that the service is set up with are declared before it.
  // Members are destroyed in reverse order, so the service goes first and they outlive it.
  LedgerScratchFolder folder;
  ManualClock clock{kRiskCheckNow};
  FailingLedgerFiles files;
  ScriptedQuotes quotes;
  std::unique_ptr<NativePortfolioService> service;
  std::vector<std::pair<std::string, std::string>> notified;
  // Runs inside each notification when set, so a test can change the ledger while a check is still
  // in progress.
  std::function<void()> duringDelivery;

  explicit RiskRig(const NativePortfolioState &state) {
    LedgerSetup setup = scratchLedgerSetup(folder.path(), clock, &files);
    // The state must be on disk before the service is built, because the service gets its ledger
    // from the folder and not from this constructor.
    NativePortfolioPersistence(setup).save(state);
    for (const auto &position : state.positions)
      quotes.prices[position.ticker] = observation(position.currentPrice, kRiskCheckNow - 1h);
    // SPY is the benchmark in riskLedger's profile, so a refresh asks for it as well as for the
    // positions.
    quotes.prices["SPY"] = observation(600, kRiskCheckNow - 1h);
    setup.quote = quotes.source();
    service = std::make_unique<NativePortfolioService>(setup);
  }
  // The call is recorded before the hook runs, so a delivery during which the portfolio is
  // switched still counts. The returned text ends up as the hit's notificationStatus. The lambda
  // captures this and must not outlive the rig.
  NativePortfolioService::RiskNotification notify() {
    return [this](const std::string &title, const std::string &body) {
      notified.emplace_back(title, body);
      if (duringDelivery)
        duringDelivery();
      return std::string("accepted by the desktop notification service; visible presentation not verified");
    };
  }
  std::vector<PortfolioRiskHit> check() { return service->checkRiskRules(notify()); }
  // Comparing the bytes before and after a call shows whether the file changed at all, which the
  // decoded state could hide.
  std::optional<std::string> bytes() const { return ledgerBytes(folder / "portfolio.json"); }
  // An absent list and an empty one look the same through this view and the next. Tests that care
  // about the difference read reviewState directly.
  std::vector<PortfolioRiskRule> rules() const { return service->reviewState().riskRules.value_or(std::vector<PortfolioRiskRule>{}); }
  std::vector<PortfolioRiskHit> journal() const { return service->reviewState().riskHits.value_or(std::vector<PortfolioRiskHit>{}); }
};

// Must stay identical to the text returned by notify, since the journal is compared with it.
constexpr const char *kDelivered = "accepted by the desktop notification service; visible presentation not verified";

TEST(PortfolioClassifications, RecordedAnswerIsStoredAndEveryRefusalKeepsTheFile) {
  RiskRig rig(riskLedger(1000, {heldPosition("AAPL", 1, 100)}));
  const HoldingClassification apple = appleFromRecordedAnswer();
  HoldingClassification changedByte = apple;
  // Picks a replacement that differs from whatever the last byte is. The stored hash is left as it
  // was, so it no longer fits the body.
  changedByte.sourceJSON->back() = changedByte.sourceJSON->back() == '}' ? ']' : '}';
  // One entry over the limit. The tickers are distinct, so the count alone causes the refusal. The
  // entries have no source to verify, so getting the count message shows that the count is checked
  // first.
  std::vector<HoldingClassification> tooMany(501, HoldingClassification{});
  for (std::size_t i = 0; i < tooMany.size(); ++i)
    tooMany[i].ticker = "T" + std::to_string(i);
  struct Case {
    const char *description;
    std::vector<HoldingClassification> list;
    std::string ledgerID;
    std::string refusal;
  };
  // The list is saved as a whole or not at all: a good entry ahead of a bad one is not kept. The
  // id for another ledger joins this ledger's own name and creation time, which is still refused
  // because the profile has an id.
  const Case cases[] = {
      {"one changed byte", {changedByte}, kRiskLedgerID,
       "Selection archive failed verification: classification does not match its source"},
      {"a good entry before a bad one", {handMadeClassification("XCO", "0000000042"), changedByte}, kRiskLedgerID,
       "Selection archive failed verification: classification does not match its source"},
      {"501 entries, refused before any validation", tooMany, kRiskLedgerID, "Duplicate or excessive classifications."},
      {"a repeated ticker", {apple, apple}, kRiskLedgerID, "Duplicate or excessive classifications."},
      {"another ledger", {apple}, "Risk|2026-01-01T00:00:00Z",
       "Portfolio changed while classifications loaded; no data saved."},
      {"an empty list for another ledger", {}, "legacy|", "Portfolio changed while classifications loaded; no data saved."},
  };
  const auto before = rig.bytes();
  for (const Case &c : cases) {
    EXPECT_EQ(failureOf([&] { rig.service->saveClassifications(c.list, c.ledgerID); }), c.refusal) << c.description;
    EXPECT_EQ(rig.bytes(), before) << c.description;
  }
  // The field is still absent, so no refused call left even an empty list behind.
  EXPECT_FALSE(rig.service->reviewState().classifications);

  rig.service->saveClassifications({apple}, kRiskLedgerID);
  // A second service on the same folder has to load the file, so this checks what was written and
  // not what the first one holds in memory.
  NativePortfolioService reopened(scratchLedgerSetup(rig.folder.path(), rig.clock));
  const auto stored = reopened.reviewState();
  EXPECT_EQ(stored.classifications, std::optional(std::vector{apple})) << "verified again on load";
  EXPECT_TRUE(stored.withheldClassifications.empty());
  EXPECT_EQ(stored.classifications->front().sourceJSON, recordedAppleAnswer()) << "the bytes as received";
}

TEST(PortfolioClassifications, MergeReplacesInPlaceAndAppendsNewTickers) {
  RiskRig rig(riskLedger(1000, {}));
  const auto apple = appleFromRecordedAnswer();
  const auto first = handMadeClassification("XCO", "0000000042");
  rig.service->saveClassifications({apple, first}, kRiskLedgerID);

  const auto before = rig.service->reviewState();
  rig.service->saveClassifications({}, kRiskLedgerID);
  EXPECT_EQ(rig.service->reviewState(), before) << "an empty list saves the ledger unchanged";

  auto refetched = appleFromRecordedAnswer();
  // Only the retrieval time differs, which is enough to tell the replacement from the stored
  // entry.
  refetched.retrievedAt = "2026-12-16T10:00:00Z";
  const auto added = handMadeClassification("NEW", "0000000077");
  // The new ticker is passed first on purpose. The result still has AAPL in its old first place,
  // XCO untouched and NEW at the end, so stored order wins over argument order.
  rig.service->saveClassifications({added, refetched}, kRiskLedgerID);
  EXPECT_EQ(rig.service->reviewState().classifications, std::optional(std::vector{refetched, first, added}));
}

TEST(PortfolioClassifications, AFreshProofReplacesAWithheldOne) {
  NativePortfolioState state = riskLedger(1000, {});
  auto broken = appleFromRecordedAnswer();
  broken.sourceHash = std::string(64, '0');
  state.classifications = std::vector{broken};
  // Persistence writes the broken entry without complaint; it is set aside when the service loads
  // the ledger.
  RiskRig rig(state);
  ASSERT_EQ(rig.service->reviewState().withheldClassifications.size(), 1u);

  rig.service->saveClassifications({appleFromRecordedAnswer()}, kRiskLedgerID);
  // Reads the raw file because a leftover withheld copy would not appear among the usable
  // classifications. Two AAPL entries on disk would mean the merge had missed the withheld one.
  const Json written = parseJson(*rig.bytes());
  ASSERT_EQ(written.at("classifications").size(), 1u) << "one classification per ticker in the file";
  EXPECT_EQ(written.at("classifications")[0].at("sourceHash"), appleFromRecordedAnswer().sourceHash);
  EXPECT_TRUE(rig.service->reviewState().withheldClassifications.empty());
}

TEST(PortfolioRiskRules, AddingRulesTable) {
  RiskRig rig(riskLedger(1000, {}));
  struct Case {
    const char *description;
    PortfolioRiskMetric metric;
    double threshold;
    std::string target;
    bool accepted;
  };
  // Both ends of the range are allowed, and NaN is refused along with values outside it. A target
  // of spaces passes because it is not trimmed. The 250-character case ends in two characters of
  // two UTF-8 bytes each, 252 bytes in all, so the limit counts characters and not bytes.
  const Case cases[] = {
      {"threshold 0", PortfolioRiskMetric::cashBelow, 0, "", true},
      {"threshold 1", PortfolioRiskMetric::drawdown, 1, "", true},
      {"above one", PortfolioRiskMetric::largestPosition, 1.0000001, "", false},
      {"negative", PortfolioRiskMetric::largestPosition, -0.1, "", false},
      {"not a number", PortfolioRiskMetric::largestPosition, std::nan(""), "", false},
      {"industry without target", PortfolioRiskMetric::industryWeight, 0.3, "", false},
      {"location without target", PortfolioRiskMetric::locationWeight, 0.3, "", false},
      {"industry of spaces", PortfolioRiskMetric::industryWeight, 0.3, "   ", true},
      {"largest position without target", PortfolioRiskMetric::largestPosition, 0.25, "", true},
      {"250 characters", PortfolioRiskMetric::locationWeight, 0.3, std::string(248, 'x') + "é·", true},
      {"251 characters", PortfolioRiskMetric::locationWeight, 0.3, std::string(251, 'x'), false},
  };
  std::size_t accepted = 0;
  for (const Case &c : cases) {
    const auto before = rig.bytes();
    // Accepted rules pile up in the one rig, so the expected size below grows with each accepted
    // case, and the newest rule is the last.
    const std::string failure = failureOf([&] { rig.service->addRiskRule(c.metric, c.threshold, c.target, true); });
    EXPECT_EQ(failure, c.accepted ? "" : kRuleRefusal) << c.description;
    if (!c.accepted) {
      EXPECT_EQ(rig.bytes(), before) << c.description;
      continue;
    }
    ++accepted;
    const auto rules = rig.rules();
    ASSERT_EQ(rules.size(), accepted) << c.description;
    const auto &rule = rules.back();
    EXPECT_TRUE(isUuidText(rule.id) && rule.id == upperCased(rule.id)) << rule.id;
    // The id is generated, so it is copied from the result. The other fields are fixed: a new rule
    // starts armed, with no check time, value or error yet.
    EXPECT_EQ(rule, (PortfolioRiskRule{rule.id, c.metric, c.threshold, c.target, true, true, {}, {}, {}}))
        << c.description;
  }

  RiskRig bare(newLedgerState("2026-01-01T00:00:00Z"));
  EXPECT_EQ(failureOf([&] { bare.service->addRiskRule(PortfolioRiskMetric::cashBelow, 0.1, "", false); }),
            "Create a paper portfolio first.");
}

TEST(PortfolioRiskRules, LimitDeletionAndRearming) {
  NativePortfolioState state = riskLedger(1000, {});
  state.riskRules.emplace();
  // Ninety-nine disarmed rules, R0 to R98; the duplicate added after the loop brings the list to
  // exactly one hundred.
  for (int i = 0; i < 99; ++i)
    state.riskRules->push_back({.id = "R" + std::to_string(i), .metric = PortfolioRiskMetric::cashBelow,
                                .threshold = 0.1, .armed = false, .lastValue = 0.05});
  state.riskRules->push_back(state.riskRules->front()); // a second rule with the id "R0"
  RiskRig rig(state);
  const auto full = rig.bytes();
  EXPECT_EQ(failureOf([&] { rig.service->addRiskRule(PortfolioRiskMetric::cashBelow, 0.1, "", false); }),
            "At most one hundred risk rules per portfolio.");
  EXPECT_EQ(rig.bytes(), full);
  EXPECT_FALSE(rig.service->hasArmedRiskRules());

  // The flag chooses the action: false re-arms the rule and true deletes it.
  rig.service->manageRiskRule("R5", false);
  auto rules = rig.rules();
  EXPECT_TRUE(rules[5].armed);
  EXPECT_EQ(rules[5].lastValue, 0.05) << "re-arming keeps the last value";
  EXPECT_TRUE(rig.service->hasArmedRiskRules());

  rig.service->manageRiskRule("R0", true);
  rules = rig.rules();
  // Deletion goes by id, not by position: 100 rules minus both copies of R0 leaves 98, and the
  // order of the rest is kept.
  ASSERT_EQ(rules.size(), 98u) << "both rules with the id are gone";
  EXPECT_EQ(rules.front().id, "R1");
  EXPECT_EQ(rules.back().id, "R98");
  // Two more rules reach one hundred again, which shows that the limit itself is allowed and only
  // the next one is refused.
  rig.service->addRiskRule(PortfolioRiskMetric::cashBelow, 0.1, "", false);
  rig.service->addRiskRule(PortfolioRiskMetric::cashBelow, 0.1, "", false);
  EXPECT_EQ(rig.rules().size(), 100u);

  RiskRig empty(riskLedger(1000, {}));
  empty.service->manageRiskRule("none", false);
  // The ledger started without a rule list, so the empty array in the file is the trace of the
  // save.
  EXPECT_EQ(parseJson(*empty.bytes()).at("riskRules"), Json::array()) << "an unknown id still saves";
}

// cashBelow triggers below its threshold, every other metric at or above it.
TEST(PortfolioRiskCheck, ThresholdsAndTriggers) {
  struct Case {
    const char *description;
    double cash;
    double shares; // of AAPL
    double price;
    PortfolioRiskMetric metric;
    double threshold;
    std::string target;
    double value;
    bool triggers;
  };
  // Most cases add up to 100 of equity, so the weights can be read off the cash and shares. The
  // group with no holdings weighs 0 and still triggers at threshold 0, because 0 is at or above 0.
  // The last case is 25/55, about 0.455, and stays below one half.
  const Case cases[] = {
      {"cash 4% below 5%", 4, 96, 1, PortfolioRiskMetric::cashBelow, 0.05, "", 0.04, true},
      {"cash exactly 5%", 5, 95, 1, PortfolioRiskMetric::cashBelow, 0.05, "", 0.05, false},
      {"largest exactly 25%", 75, 1, 25, PortfolioRiskMetric::largestPosition, 0.25, "", 0.25, true},
      {"largest 24%", 76, 1, 24, PortfolioRiskMetric::largestPosition, 0.25, "", 0.24, false},
      {"industry exactly half", 25, 1, 25, PortfolioRiskMetric::industryWeight, 0.5, "SIC 3571 — Electronic Computers",
       0.5, true},
      {"location of another group", 25, 1, 25, PortfolioRiskMetric::locationWeight, 0, "United States · NY", 0, true},
      {"location below", 30, 1, 25, PortfolioRiskMetric::locationWeight, 0.5, "United States · CA", 25.0 / 55, false},
  };
  for (const Case &c : cases) {
    NativePortfolioState state = riskLedger(c.cash, {heldPosition("AAPL", c.shares, c.price)});
    state.classifications = std::vector{appleFromRecordedAnswer()};
    RiskRig rig(state);
    rig.service->addRiskRule(c.metric, c.threshold, c.target, false);
    const auto hits = rig.check();
    // A copy, not a reference: rules() returns a temporary list that is gone after this line.
    const auto rule = rig.rules().front();
    // Stops here if the evaluation was withheld, and prints the stored reason, since the next line
    // dereferences the value.
    ASSERT_TRUE(rule.lastValue) << c.description << ": " << rule.lastError.value_or("");
    // Exact comparison holds because one correctly rounded division, such as 4/100, gives the same
    // double as the literal 0.04.
    EXPECT_EQ(*rule.lastValue, c.value) << c.description;
    EXPECT_FALSE(rule.lastError) << c.description;
    EXPECT_EQ(rule.lastCheckedAt, "2026-12-16T21:00:00Z") << c.description;
    EXPECT_EQ(hits.size(), c.triggers ? 1u : 0u) << c.description;
    EXPECT_EQ(rule.armed, !c.triggers) << c.description;
  }
}

TEST(PortfolioRiskCheck, ArmedRuleTriggersOnceIsJournaledNotifiedAndDisarmed) {
  RiskRig rig(riskLedger(75, {heldPosition("AAPL", 1, 25)}));
  rig.service->addRiskRule(PortfolioRiskMetric::largestPosition, 0.25, "", true);
  const std::string ruleID = rig.rules().front().id;
  EXPECT_TRUE(rig.service->hasArmedRiskRules());

  const auto hits = rig.check();
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_TRUE(isUuidText(hits[0].id));
  // Threshold and observed value are both 0.25: AAPL is 25 of 100, right on the limit. Only the
  // hit's id is generated, so it is taken from the result.
  EXPECT_EQ(hits[0], (PortfolioRiskHit{hits[0].id, ruleID, PortfolioRiskMetric::largestPosition, 0.25, 0.25,
                                       "2026-12-16T21:00:00Z", kRiskLedgerID, kDelivered}));
  EXPECT_EQ(rig.notified, (std::vector<std::pair<std::string, std::string>>{
                              {"Paper risk: Largest position weight", "Observed 25.00% \u00b7 2026-12-16T21:00:00Z"}}));
  EXPECT_EQ(rig.journal(), hits);
  NativePortfolioService reopened(scratchLedgerSetup(rig.folder.path(), rig.clock));
  EXPECT_EQ(reopened.reviewState().riskHits, std::optional(hits)) << "saved";
  EXPECT_FALSE(rig.rules().front().armed);
  EXPECT_FALSE(rig.service->hasArmedRiskRules());

  // Moves the clock so that a second evaluation would leave a different lastCheckedAt. The
  // unchanged time shows that disarmed rules are skipped, not evaluated and then muted.
  rig.clock.advance(10min);
  EXPECT_TRUE(rig.check().empty()) << "a disarmed rule stays silent";
  EXPECT_EQ(rig.rules().front().lastCheckedAt, "2026-12-16T21:00:00Z") << "and untouched";
  EXPECT_EQ(rig.notified.size(), 1u);

  rig.service->manageRiskRule(ruleID, false);
  EXPECT_EQ(rig.rules().front().lastValue, 0.25);
  // Nothing in the portfolio has changed, so re-arming alone is enough for the same condition to
  // hit again, now stamped ten minutes later.
  const auto again = rig.check();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].observedAt, "2026-12-16T21:10:00Z");
  EXPECT_EQ(rig.journal().size(), 2u) << "the journal keeps every hit";
}

TEST(PortfolioRiskCheck, ChecksWithoutTriggerStillRefreshAndSave) {
  RiskRig rig(riskLedger(1000, {heldPosition("AAPL", 1, 25)}));
  const auto before = rig.bytes();
  EXPECT_TRUE(rig.check().empty());
  EXPECT_EQ(rig.quotes.asked.size(), 2u) << "the position and the benchmark";
  EXPECT_NE(rig.bytes(), before);
  // A check turns absent lists into present, empty ones, so the file changes even when there are
  // no rules.
  EXPECT_EQ(rig.service->reviewState().riskRules, std::optional(std::vector<PortfolioRiskRule>{}));
  EXPECT_EQ(rig.service->reviewState().riskHits, std::optional(std::vector<PortfolioRiskHit>{}));
  EXPECT_TRUE(rig.notified.empty());
}

TEST(PortfolioRiskCheck, AnUnobservedPositionWithholdsEveryRuleButTheBenchmarkDoesNot) {
  // Equity would be 85, so cash at about 0.12 and MSFT at about 0.59 would trigger both rules. The
  // silence below therefore comes from the missing quote and not from the thresholds.
  RiskRig rig(riskLedger(10, {heldPosition("AAPL", 1, 25), heldPosition("MSFT", 1, 50)}));
  rig.service->addRiskRule(PortfolioRiskMetric::cashBelow, 0.5, "", true);
  rig.service->addRiskRule(PortfolioRiskMetric::largestPosition, 0.1, "", false);
  rig.service->manageRiskRule("unknown", false);
  // The ledger still holds 50 as the price of MSFT, but a failed quote withholds every rule
  // instead of falling back on it. Withheld rules stay armed and keep the reason in lastError.
  rig.quotes.prices.erase("MSFT");
  EXPECT_TRUE(rig.check().empty());
  for (const auto &rule : rig.rules()) {
    EXPECT_TRUE(rule.armed);
    EXPECT_FALSE(rule.lastValue);
    ASSERT_TRUE(rule.lastError);
    EXPECT_TRUE(rule.lastError->starts_with("Paper portfolio: ")) << *rule.lastError;
    EXPECT_NE(rule.lastError->find("MSFT: no quote for MSFT"), std::string::npos) << *rule.lastError;
  }
  EXPECT_TRUE(rig.notified.empty());

  rig.quotes.prices["MSFT"] = observation(50, kRiskCheckNow - 1h);
  rig.quotes.prices.erase("SPY");
  const auto hits = rig.check();
  // Both rules were left armed by the failed check, so they trigger as soon as MSFT has a price
  // again. A successful evaluation also clears the earlier error.
  EXPECT_EQ(hits.size(), 2u) << "no metric reads the benchmark";
  for (const auto &rule : rig.rules())
    EXPECT_FALSE(rule.lastError);
  const auto snapshot = rig.service->refreshPortfolio();
  EXPECT_EQ(snapshot.dataStatus, "degraded");
  EXPECT_NE(snapshot.dataWarning->find("Benchmark observation unavailable: no quote for SPY"), std::string::npos)
      << "the snapshot still says so";
}

TEST(PortfolioRiskCheck, InboxOnlyAndTwoHitsInRuleOrder) {
  // Equity is 100 with 80 in AAPL and 20 in cash, so all three rules trigger in one check: 0.8 is
  // at or above 0.5, and 0.2 is below both 0.3 and 0.25.
  RiskRig rig(riskLedger(20, {heldPosition("AAPL", 1, 80)}));
  rig.service->addRiskRule(PortfolioRiskMetric::largestPosition, 0.5, "", true);
  // The last argument decides on delivery. With false the hit is still journaled and returned, but
  // the notification is not called for it.
  rig.service->addRiskRule(PortfolioRiskMetric::cashBelow, 0.3, "", false);
  rig.service->addRiskRule(PortfolioRiskMetric::cashBelow, 0.25, "", true);
  const auto hits = rig.check();
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].notificationStatus, kDelivered);
  EXPECT_EQ(hits[1].notificationStatus, "inbox only");
  EXPECT_EQ(hits[2].notificationStatus, kDelivered);
  for (const auto &hit : hits) {
    // One check stamps all its hits with the same time, so they can be read as one observation of
    // the portfolio.
    EXPECT_EQ(hit.observedAt, hits[0].observedAt);
    EXPECT_EQ(hit.ledgerID, kRiskLedgerID);
  }
  EXPECT_EQ(rig.notified, (std::vector<std::pair<std::string, std::string>>{
                              {"Paper risk: Largest position weight", "Observed 80.00% \u00b7 2026-12-16T21:00:00Z"},
                              {"Paper risk: Cash weight below", "Observed 20.00% \u00b7 2026-12-16T21:00:00Z"}}));
}

TEST(PortfolioRiskCheck, ASwitchDuringDeliveryLeavesThePendingHitsInTheirLedger) {
  RiskRig rig(riskLedger(20, {heldPosition("AAPL", 1, 80)}));
  rig.service->addRiskRule(PortfolioRiskMetric::largestPosition, 0.5, "", true);
  rig.service->addRiskRule(PortfolioRiskMetric::cashBelow, 0.25, "", true);
  // Creating a portfolio archives the current ledger and selects the new one, here during delivery
  // of the first hit. The check has to notice this before it writes a status or notifies again.
  rig.duringDelivery = [&] { rig.service->createPortfolio("Next", 5000, std::nullopt); };
  EXPECT_EQ(failureOf([&] { rig.check(); }), kPriorPortfolio);
  EXPECT_EQ(rig.notified.size(), 1u) << "the second hit is not notified";
  EXPECT_FALSE(rig.service->reviewState().riskHits) << "nothing written into the new ledger";

  std::optional<NativePortfolioState> prior;
  // The archive's full name is not known in advance, so it is found by its prefix and decoded
  // directly, without going through the service.
  for (const auto &entry : std::filesystem::directory_iterator(rig.folder.path()))
    if (entry.path().filename().string().starts_with("portfolio-archive-"))
      prior = NativePortfolioPersistence::decodeLedger(*ledgerBytes(entry.path()));
  ASSERT_TRUE(prior && prior->riskHits);
  // Both hits are there although only one was notified, because they were saved together before
  // delivery began. The first also stays "pending", as its result was not written after the
  // switch.
  ASSERT_EQ(prior->riskHits->size(), 2u);
  for (const auto &hit : *prior->riskHits)
    EXPECT_EQ(hit.notificationStatus, "pending");
  // Disarming is part of that earlier save, so an interrupted delivery does not leave the rules
  // ready to fire again.
  EXPECT_FALSE(prior->riskRules->at(0).armed || prior->riskRules->at(1).armed);
}

TEST(PortfolioRiskCheck, ChangesDuringDeliveryStayAndSwitchesDuringRefreshStopTheCheck) {
  RiskRig rig(riskLedger(20, {heldPosition("AAPL", 1, 80)}));
  rig.service->addRiskRule(PortfolioRiskMetric::largestPosition, 0.5, "", true);
  // The status must be written into the ledger as it stands after delivery. Writing back a copy
  // taken before the notification would lose this rule.
  rig.duringDelivery = [&] { rig.service->addRiskRule(PortfolioRiskMetric::drawdown, 0.2, "", false); };
  ASSERT_EQ(rig.check().size(), 1u);
  ASSERT_EQ(rig.rules().size(), 2u) << "the rule added while the notification was delivered stays";
  EXPECT_EQ(rig.journal().front().notificationStatus, kDelivered);

  RiskRig switched(riskLedger(20, {heldPosition("AAPL", 1, 80)}));
  switched.service->addRiskRule(PortfolioRiskMetric::largestPosition, 0.5, "", true);
  // The switch now happens earlier, while the price of AAPL is being fetched. The check stops
  // before evaluating, so nothing is notified and the new ledger gets no rule list.
  switched.quotes.during = [&](const std::string &ticker) {
    if (ticker == "AAPL")
      switched.service->createPortfolio("Next", 5000, std::nullopt);
  };
  EXPECT_EQ(failureOf([&] { switched.check(); }),
            "Portfolio setup rejected: portfolio switched during price refresh; retry on the selected portfolio.");
  EXPECT_TRUE(switched.notified.empty());
  EXPECT_FALSE(switched.service->reviewState().riskRules);
}

TEST(PortfolioRiskCheck, AFailedSaveKeepsTheCachedLedger) {
  RiskRig rig(riskLedger(20, {heldPosition("AAPL", 1, 80)}));
  rig.service->addRiskRule(PortfolioRiskMetric::largestPosition, 0.5, "", true);
  const auto before = rig.service->reviewState();
  // Set only after the rig is built, since its constructor has to save the starting ledger through
  // the same file layer.
  rig.files.failWrite = [](const std::string &) { return true; };
  EXPECT_NE(failureOf([&] { rig.check(); }), "");
  EXPECT_NE(failureOf([&] { rig.service->addRiskRule(PortfolioRiskMetric::cashBelow, 0.1, "", false); }), "");
  EXPECT_NE(failureOf([&] { rig.service->saveClassifications({appleFromRecordedAnswer()}, kRiskLedgerID); }), "");
  // All three operations failed to write, so memory must still match the file: no disarmed rule,
  // extra rule or classification may remain in the cached state.
  EXPECT_EQ(rig.service->reviewState(), before);
  // The hits are saved before anything is delivered, so a failed save also means that no
  // notification goes out.
  EXPECT_TRUE(rig.notified.empty());
}

} // namespace
} // namespace lv
