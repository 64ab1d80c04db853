// JSON forms of the ledger document and its records, the ledger identity and the dividend declaration check.
#include "core/portfolio/NativePortfolioState.hpp"
#include "core/portfolio/PaperLedgerRecords.hpp"
#include "core/portfolio/PortfolioReviewRecords.hpp"

#include "core/foundation/Ids.hpp"
#include "core/foundation/SelectionError.hpp"
#include "core/foundation/Text.hpp"
#include "tests/support/RecordShapeHarness.hpp"

#include <cmath>
#include <limits>

namespace lv {
namespace {

// Checks that ledger records survive the trip from JSON to C++ and back, that malformed ones are
// refused with the path of the bad field, and that identities and dividend rules hold. Most tests
// decode a sample through the shape harness and compare the encoded result or the failure text
// with an expected one. The sample declaration below is shared: it is decoded on its own, nested
// in a reconciliation receipt, and used as the valid base that the validation table alters one
// case at a time.
const char *kDeclaration = R"({"ticker":"AAPL","exDate":"2026-11-10","paidAt":"2026-11-13","amountPerShare":0.26,
  "currency":"USD","sourceURL":"https://investor.apple.com/dividends","kind":"ordinary cash"})";

// Each row gives a full sample, the keys that must be present and the keys that may be absent,
// with a checker for the record type. Some rows end with malformed variants: a pointer into the
// sample, the JSON to put there and the expected failure. Metric names must match exactly, so
// "IndustryWeight" is refused although "industryWeight" is known. A nested failure reports its
// full path, as in declaration.amountPerShare. A new field on a record needs its key added to the
// sample and to one of the lists.
TEST(PortfolioRecords, JsonShapes) {
  // Parsed once and used in two rows, alone and inside the reconciliation receipt.
  const Json declaration = parseJson(kDeclaration);
  test::checkShapes({
      {{"distribution",
        parseJson(R"({"id":"6F1C0E8A-3B7D-4C55-9E21-0A4B2C6D8E10","ticker":"AAPL","cashAmount":26.5,"paidAt":"2026-11-13",
            "sourceURL":"https://investor.apple.com/dividends","basis":"Manually documented cash receipt; historical share eligibility and withholding not verified"})"),
        {"id", "ticker", "cashAmount", "paidAt", "sourceURL", "basis"}},
       &test::checkRecordShape<PaperDistribution>},
      {{"equity observation",
        parseJson(R"({"id":"0B8E2F7C-1D3A-4E6B-8C9D-2F4A6B8C0D1E","observedAt":"2026-12-15T21:00:00Z","equity":10250.5,
            "cash":1200.25,"source":"Observed holdings; provider warnings: 0","benchmarkPrice":612.5,
            "benchmarkObservedAt":"2026-12-15T20:59:00Z","benchmarkTicker":"SPY"})"),
        {"id", "observedAt", "equity", "cash", "source"},
        {"benchmarkPrice", "benchmarkObservedAt", "benchmarkTicker"}},
       &test::checkRecordShape<PaperEquityObservation>},
      {{"classification",
        parseJson(R"({"ticker":"AAPL","cik":"0000320193","company":"Apple Inc.","sic":"3571","industry":"Electronic Computers",
            "businessLocation":"United States · CA","sourceURL":"https://data.sec.gov/submissions/CIK0000320193.json",
            "retrievedAt":"2026-12-16T09:00:00Z","sourceHash":"ab","sourceJSON":"{}"})"),
        {"ticker", "cik", "company", "sourceURL", "retrievedAt", "sourceHash"},
        {"sic", "industry", "businessLocation", "sourceJSON"}},
       &test::checkRecordShape<HoldingClassification>},
      {{"exposure",
        parseJson(R"({"dimension":"SEC SIC industry","label":"SIC 3571 — Electronic Computers","value":1500.5,"weight":0.25,
            "tickers":["AAPL","DELL"]})"),
        {"dimension", "label", "value", "weight", "tickers"}},
       &test::checkRecordShape<SourcedExposure>},
      {{"risk rule",
        parseJson(R"({"id":"1A2B3C4D-0000-4000-8000-000000000001","metric":"industryWeight","threshold":0.35,
            "target":"SIC 3571 — Electronic Computers","notifications":true,"armed":false,"lastCheckedAt":"2026-12-15T21:00:00Z",
            "lastValue":0.4,"lastError":"Risk valuations are degraded."})"),
        {"id", "metric", "threshold", "target", "notifications", "armed"},
        {"lastCheckedAt", "lastValue", "lastError"},
        {},
        {},
        {{"metric by exact raw text", "/metric", R"("IndustryWeight")",
          "expected one of the known values, not \"IndustryWeight\" at metric"}}},
       &test::checkRecordShape<PortfolioRiskRule>},
      {{"risk hit",
        parseJson(R"({"id":"1A2B3C4D-0000-4000-8000-000000000002","ruleID":"1A2B3C4D-0000-4000-8000-000000000001",
            "metric":"cashBelow","value":0.05,"threshold":0.1,"observedAt":"2026-12-15T21:00:00Z","ledgerID":"legacy|",
            "notificationStatus":"inbox only"})"),
        {"id", "ruleID", "metric", "value", "threshold", "observedAt", "ledgerID", "notificationStatus"},
        {},
        {},
        {},
        {{"metric unknown", "/metric", R"("beta")", "expected one of the known values, not \"beta\" at metric"}}},
       &test::checkRecordShape<PortfolioRiskHit>},
      {{"declaration", declaration, {"ticker", "exDate", "paidAt", "amountPerShare", "currency", "sourceURL", "kind"}},
       &test::checkRecordShape<DividendDeclaration>},
      {{"reconciliation",
        Json{{"declaration", declaration},
             {"eligibleShares", 10.5},
             {"grossCash", 2.73},
             {"distributionID", "6F1C0E8A-3B7D-4C55-9E21-0A4B2C6D8E10"},
             {"recordedAt", "2026-12-15T21:00:00Z"},
             {"detail", "Paper gross income; no real cash movement."}},
        {"declaration", "eligibleShares", "grossCash", "recordedAt", "detail"},
        {"distributionID"},
        {},
        {},
        {{"a malformed declaration fails the receipt", "/declaration/amountPerShare", R"("0.26")",
          "expected number at declaration.amountPerShare"}}},
       &test::checkRecordShape<DividendReconciliation>},
      {{"position",
        parseJson(R"({"ticker":"AAPL","quantity":10.5,"averageCost":150.25,"currentPrice":190.5,"thesis":"",
          "updatedAt":"2026-12-15T21:00:00Z","priceObservedAt":"2026-12-15T21:00:00Z","previousClose":189.5,
          "splitBaselineAt":"2026-01-05T00:00:00Z","appliedSplitIDs":["split-1"]})"),
        {"ticker", "quantity", "averageCost", "currentPrice", "thesis", "updatedAt"},
        {"priceObservedAt", "previousClose", "splitBaselineAt", "appliedSplitIDs"}},
       &test::checkRecordShape<NativePortfolioState::Position>},
  });
}

TEST(PortfolioRecords, RiskMetricTextsInDisplayOrder) {
  // The order counts as much as the texts, because the loop compares by position.
  const std::pair<PortfolioRiskMetric, const char *> expected[] = {
      {PortfolioRiskMetric::largestPosition, "Largest position weight"},
      {PortfolioRiskMetric::cashBelow, "Cash weight below"},
      {PortfolioRiskMetric::drawdown, "Observed peak-to-current drawdown"},
      {PortfolioRiskMetric::industryWeight, "SEC SIC industry weight"},
      {PortfolioRiskMetric::locationWeight, "SEC address location weight"},
  };
  const auto cases = enumCases(PortfolioRiskMetric{});
  // A hard stop: if a metric is added without a row here, the loop below would read past the end
  // of the expected list.
  ASSERT_EQ(cases.size(), std::size(expected));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(cases[i].value, expected[i].first);
    EXPECT_EQ(displayLabel(cases[i].value), expected[i].second);
    // The raw text used in JSON must lead back to the same value. It is separate from the display
    // label: the risk samples store "industryWeight", not "SEC SIC industry weight".
    EXPECT_EQ(fromRaw<PortfolioRiskMetric>(cases[i].raw), cases[i].value);
  }
}

// A ledger with each optional list and the profile present. Four of the lists are empty on
// purpose, so that an empty list can be told apart from an absent one. The position omits its
// optional price and split fields.
Json ledgerDocument() {
  return parseJson(R"({"version":1,"cash":1200.5,"positions":[{"ticker":"AAPL","quantity":10.5,"averageCost":150.25,
      "currentPrice":190.5,"thesis":"core","updatedAt":"2026-01-05T00:00:00Z"}],
    "connectors":[{"id":"cx-alpaca-paper","name":"Local Paper Simulator","platform":"Local Simulator","mode":"paper",
      "status":"configured","accountLabel":"Simulated paper account","updatedAt":"2026-01-01T00:00:00Z"}],
    "importedRunIDs":["run-1"],
    "orders":[{"id":"rec-1","connectorID":"paper-ledger","ticker":"AAPL","action":"buy","quantity":10.5,"orderType":"recorded",
      "status":"recorded","price":150.25,"createdAt":"2026-01-05T00:00:00Z","source":"manual-entry"}],
    "distributions":[{"id":"D1","ticker":"AAPL","cashAmount":2.5,"paidAt":"2026-11-13","sourceURL":"https://x.test/a","basis":"b"}],
    "equityObservations":[{"id":"E1","observedAt":"2026-12-15T21:00:00Z","equity":3200.5,"cash":1200.5,"source":"s"}],
    "classifications":[],"riskRules":[],"riskHits":[],"reconciledDividends":[],
    "profile":{"id":"P1","name":"Growth","baseCurrency":"USD","initialCapital":5000.5,"createdAt":"2026-01-01T00:00:00Z"}})");
}

TEST(PortfolioRecords, LedgerDocumentKeepsItsListsAndFailsWhole) {
  const Json document = ledgerDocument();
  // Equality with the input means that empty lists are written back as empty arrays and that the
  // position's missing fields are not filled in.
  EXPECT_EQ(test::roundTrip<NativePortfolioState>(document), document);

  // Removes the optional parts one by one, leaving a document with only the required keys.
  Json bare = document;
  for (const char *key : {"distributions", "equityObservations", "classifications", "riskRules", "riskHits",
                          "reconciledDividends", "profile"})
    bare.erase(key);
  const auto state = test::decodeRecord<NativePortfolioState>(bare);
  // Each of these is an optional, so the test is for presence. A list that was decoded as empty
  // but present would fail here.
  EXPECT_FALSE(state.distributions || state.equityObservations || state.classifications || state.riskRules ||
               state.riskHits || state.reconciledDividends || state.profile);
  EXPECT_EQ(encodeJson(state), bare) << "absent lists stay absent";

  // One bad record deep in a list fails the whole ledger instead of being dropped. The message
  // names the list index, as in distributions[0].basis, and tells a missing key ("expected value")
  // from one of the wrong type ("expected number"), as when the price 190.5 arrives as text.
  test::checkMalformed({
      {"no cash", test::withoutKey(document, "cash"),
       &test::decodeFailure<NativePortfolioState>, "expected value at cash"},
      {"a distribution without basis", test::withPointer(document, "/distributions/0", test::withoutKey(document["distributions"][0], "basis")),
       &test::decodeFailure<NativePortfolioState>, "expected value at distributions[0].basis"},
      {"a rule without an id",
       test::withKey(document, "riskRules", parseJson(R"([{"metric":"drawdown","threshold":0.2,"target":"","notifications":false,"armed":true}])")),
       &test::decodeFailure<NativePortfolioState>, "expected value at riskRules[0].id"},
      {"a hit without an id",
       test::withKey(document, "riskHits", parseJson(R"([{"ruleID":"R","metric":"drawdown","value":0.3,"threshold":0.2,
         "observedAt":"t","ledgerID":"P1","notificationStatus":"pending"}])")),
       &test::decodeFailure<NativePortfolioState>, "expected value at riskHits[0].id"},
      {"a position price as text", test::withPointer(document, "/positions/0/currentPrice", "190.5"),
       &test::decodeFailure<NativePortfolioState>, "expected number at positions[0].currentPrice"},
  });
}

TEST(PortfolioRecords, EquityObservationWithoutBenchmarkKeysWritesNone) {
  // The three benchmark keys are left out together, as in an observation taken without a
  // benchmark.
  const Json stored = parseJson(R"({"id":"E1","observedAt":"2026-12-15T21:00:00Z","equity":3200.5,"cash":1200.5,"source":"s"})");
  const auto observation = test::decodeRecord<PaperEquityObservation>(stored);
  EXPECT_FALSE(observation.benchmarkPrice || observation.benchmarkObservedAt || observation.benchmarkTicker);
  // Absent fields must lose their keys altogether. Writing them as null would change the stored
  // form of such observations.
  EXPECT_EQ(encodeJsonText(observation).find("null"), std::string::npos);

  // The arguments are the time, equity, cash and source; the id is made inside.
  const auto made = PaperEquityObservation::make("2026-12-15T21:00:00Z", 10, 5, "s");
  EXPECT_TRUE(isUuidText(made.id));
  // The id must already be in upper case, unlike the lower-case ids of split orders.
  EXPECT_EQ(made.id, upperCased(made.id));
  // Identical arguments still give different ids, so two equal observations remain separate
  // records.
  EXPECT_NE(made.id, PaperEquityObservation::make("2026-12-15T21:00:00Z", 10, 5, "s").id);
}

TEST(PortfolioRecords, LedgerIdentity) {
  // Everything but the profile keeps its default, so a difference in identity can come only from
  // the profile.
  const auto stateWith = [](std::optional<PortfolioProfile> profile) {
    NativePortfolioState state;
    state.profile = std::move(profile);
    return state;
  };
  // Holdings must not influence the identity, otherwise a ledger without a profile would change
  // its identity with its first purchase.
  NativePortfolioState legacyWithHoldings = stateWith(std::nullopt);
  legacyWithHoldings.positions.push_back({.ticker = "AAPL", .quantity = 1});
  // A profile id wins whenever it is present, even if empty. Without one, the identity is name,
  // bar and creation time, taken as they are: the name " a|b " with an empty time gives " a|b |".
  // Without any profile it is the fixed text "legacy|".
  const std::pair<const char *, std::pair<NativePortfolioState, const char *>> cases[] = {
      {"profile id, whatever the name", {stateWith(PortfolioProfile{.id = "P-1", .name = "Growth", .createdAt = "x"}), "P-1"}},
      {"empty profile id", {stateWith(PortfolioProfile{.id = "", .name = "Growth", .createdAt = "x"}), ""}},
      {"no id: name and baseline",
       {stateWith(PortfolioProfile{.name = "Growth", .createdAt = "2024-01-02T00:00:00Z"}), "Growth|2024-01-02T00:00:00Z"}},
      {"nothing trimmed", {stateWith(PortfolioProfile{.name = " a|b ", .createdAt = ""}), " a|b |"}},
      {"no profile", {stateWith(std::nullopt), "legacy|"}},
      {"no profile, with holdings", {legacyWithHoldings, "legacy|"}},
  };
  for (const auto &[description, c] : cases) {
    SCOPED_TRACE(description);
    // The pair holds the state first and the expected identity second.
    EXPECT_EQ(PaperLedgerSummary::identity(c.first), c.second);
  }
}

TEST(PortfolioRecords, RecordIdentities) {
  const auto declaration = test::decodeRecord<DividendDeclaration>(parseJson(kDeclaration));
  // Only the declaration is filled in, because the receipt's identity is built from it: ticker,
  // ex-date and currency.
  DividendReconciliation first{.declaration = declaration};
  DividendReconciliation second = first;
  // Changing the payment date alone must not make a new identity, so a receipt for the same
  // dividend with a corrected date is still recognised as the same one.
  second.declaration.paidAt = "2026-11-20";
  EXPECT_EQ(first.id(), "AAPL|2026-11-10|USD");
  EXPECT_EQ(second.id(), first.id()) << "the payment date is not part of the identity";

  // Both dimensions can carry a "Cash" label, so the dimension has to be part of the identity to
  // keep the two apart.
  const SourcedExposure industryCash{.dimension = std::string(kIndustryDimension), .label = "Cash"};
  const SourcedExposure locationCash{.dimension = std::string(kLocationDimension), .label = "Cash"};
  EXPECT_EQ(industryCash.id(), "SEC SIC industry|Cash");
  EXPECT_NE(industryCash.id(), locationCash.id());

  test::expectIdentity<DividendDeclaration>(parseJson(kDeclaration));
  // -0.0 and 0.0 compare equal as doubles although their bits differ. Equal values must hash
  // alike, or a hashed container could hold both, so a hash over the raw bits would break this.
  DividendDeclaration negativeZero = declaration;
  negativeZero.amountPerShare = -0.0;
  DividendDeclaration zero = declaration;
  zero.amountPerShare = 0.0;
  EXPECT_EQ(std::hash<DividendDeclaration>{}(negativeZero), std::hash<DividendDeclaration>{}(zero));
}

// The rules are tried on both sides of their limits against a fixed current time, so the outcome
// does not depend on the day the test runs.
TEST(DividendDeclaration, AcceptsOnlyPastOrdinaryUsdCashDividends) {
  const Date now = *parseIso8601("2026-12-16T15:00:00Z");
  // One message covers each refusal, so it does not say which rule failed; the row's description
  // in the trace does.
  const char *refusal = "A past ordinary USD cash dividend, explicit ex/payment dates and HTTPS issuer source are required. "
                        "Special dividends and due bills are unsupported.";
  const DividendDeclaration base = test::decodeRecord<DividendDeclaration>(parseJson(kDeclaration));
  struct Case {
    const char *description;
    // A plain function pointer is enough because the lambdas capture nothing; each gets the
    // declaration to alter as its argument.
    void (*change)(DividendDeclaration &);
    bool accepted;
  };
  // Dates must be plain, real calendar days with ex-date <= payment date <= today: 2026-12-16 for
  // both passes, a payment on 2026-12-17 does not. Tickers start with a capital letter and have at
  // most 15 characters; dots and hyphens are allowed. The amount must be above 0 and at most 100.
  // NaN needs its own row because each ordered comparison with it is false, so a check written as
  // "refuse if too small or too large" would let it through. Currency and kind must match exactly,
  // including case.
  const Case cases[] = {
      {"as declared", [](DividendDeclaration &) {}, true},
      {"ex-date and payment today", [](DividendDeclaration &d) { d.exDate = d.paidAt = "2026-12-16"; }, true},
      {"payment tomorrow", [](DividendDeclaration &d) { d.paidAt = "2026-12-17"; }, false},
      {"payment before the ex-date", [](DividendDeclaration &d) { d.paidAt = "2026-11-09"; }, false},
      {"BRK.B", [](DividendDeclaration &d) { d.ticker = "BRK.B"; }, true},
      {"BF-B", [](DividendDeclaration &d) { d.ticker = "BF-B"; }, true},
      {"fifteen characters", [](DividendDeclaration &d) { d.ticker = "ABCDEFGHIJKLMNO"; }, true},
      {"sixteen characters", [](DividendDeclaration &d) { d.ticker = "ABCDEFGHIJKLMNOP"; }, false},
      {"lower-case ticker", [](DividendDeclaration &d) { d.ticker = "brk.b"; }, false},
      {"ticker starting with a digit", [](DividendDeclaration &d) { d.ticker = "1AB"; }, false},
      {"empty ticker", [](DividendDeclaration &d) { d.ticker = ""; }, false},
      {"kind in other case", [](DividendDeclaration &d) { d.kind = "Ordinary cash"; }, false},
      {"special dividend", [](DividendDeclaration &d) { d.kind = "special cash"; }, false},
      {"currency usd", [](DividendDeclaration &d) { d.currency = "usd"; }, false},
      {"date-time dates", [](DividendDeclaration &d) { d.exDate = "2026-11-10T00:00:00Z"; d.paidAt = "2026-11-13T00:00:00Z"; }, false},
      {"impossible day", [](DividendDeclaration &d) { d.exDate = "2026-02-30"; }, false},
      {"amount 100", [](DividendDeclaration &d) { d.amountPerShare = 100; }, true},
      {"amount 100.01", [](DividendDeclaration &d) { d.amountPerShare = 100.01; }, false},
      {"amount 0", [](DividendDeclaration &d) { d.amountPerShare = 0; }, false},
      {"negative amount", [](DividendDeclaration &d) { d.amountPerShare = -0.26; }, false},
      {"infinite amount", [](DividendDeclaration &d) { d.amountPerShare = std::numeric_limits<double>::infinity(); }, false},
      {"NaN amount", [](DividendDeclaration &d) { d.amountPerShare = std::nan(""); }, false},
      {"http source", [](DividendDeclaration &d) { d.sourceURL = "http://investor.apple.com/dividends"; }, false},
      {"https without host", [](DividendDeclaration &d) { d.sourceURL = "https://"; }, false},
      {"not a URL", [](DividendDeclaration &d) { d.sourceURL = "investor.apple.com"; }, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    // Each row starts from a fresh copy, so one row's change cannot leak into the next.
    DividendDeclaration declaration = base;
    c.change(declaration);
    try {
      declaration.validate(now);
      // Reached only when validate returns without throwing, so a row that should be refused fails
      // here.
      EXPECT_TRUE(c.accepted) << "accepted";
    } catch (const SelectionError &error) {
      EXPECT_FALSE(c.accepted) << "refused";
      // The kind is checked as well as the text, since callers can tell errors apart by it. An
      // exception of another type is not caught here and fails the test.
      EXPECT_EQ(error.kind, SelectionError::Kind::invalid);
      EXPECT_STREQ(error.what(), refusal);
    }
  }
}

} // namespace
} // namespace lv
