// Cash receipts documented by hand and issuer dividends reconciled into the ledger: refusals that
// write nothing, cents, the one-credit rule and the receipt tie.
#include "core/portfolio/NativePortfolioService.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/Ids.hpp"
#include "core/foundation/Text.hpp"
#include "core/portfolio/NativePortfolioError.hpp"
#include "tests/core/portfolio/LedgerFileTestSupport.hpp"
#include "tests/support/ScopedTimeZone.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace lv {
namespace {

using testing::failureOf;
using testing::FailingLedgerFiles;
using testing::ledgerBytes;
using testing::LedgerScratchFolder;
using testing::scratchLedgerSetup;

// The fixed present for these tests. The "tomorrow" case and the expected reconciliation time both
// depend on it.
const Date kDividendNow = *parseIso8601("2026-12-16T09:30:00Z");
constexpr const char *kSource = "https://investor.example.com/dividends/2026-q2";
// Amount, payment date and source share a single refusal text, so the cases below change one input
// at a time to show which one is refused.
constexpr const char *kReceiptRefusal =
    "Portfolio setup rejected: distribution needs a positive observed USD cash amount, past payment date and HTTPS "
    "source.";
constexpr const char *kBeforeBaseline = "Portfolio setup rejected: distribution predates this portfolio's capital baseline.";
constexpr const char *kChanged =
    "Dividend declaration or entitlement changed after reconciliation; review a correction explicitly.";

// The parse result is dereferenced unchecked, so pass only a real day written as YYYY-MM-DD.
Date dividendDay(const char *text) { return *parseDayGMT(text); }

// A configured ledger holding `shares` AAPL bought on 2026-02-02, with a capital baseline.
struct DividendRig {
  // The declaration order matters: the service is built from the folder, the clock and the file
  // layer, so it is declared last and destroyed first.
  LedgerScratchFolder folder;
  ManualClock clock{kDividendNow};
  FailingLedgerFiles files;
  std::unique_ptr<NativePortfolioService> service;

  // Each rig writes a ledger of its own. Passing 0 shares skips the opening lot, which tests with
  // a later baseline need because that lot is dated 2026-02-02.
  explicit DividendRig(double shares = 10, Date baseline = dividendDay("2026-01-02")) {
    service = std::make_unique<NativePortfolioService>(scratchLedgerSetup(folder.path(), clock, &files));
    service->createPortfolio("Income", 100000, baseline);
    if (shares > 0)
      service->recordHolding("AAPL", shares, 100, dividendDay("2026-02-02"), "opening lot");
  }
  // Raw file content, so that a test can show that nothing was written rather than only that the
  // values look the same.
  std::optional<std::string> bytes() const { return ledgerBytes(folder / "portfolio.json"); }
  double cash() const { return service->portfolio().cash; }
};

// The defaults describe an event that succeeds on the default rig: the ex-date follows the lot,
// payment lies in the past, and 10 shares at 0.245 give 2.45.
DividendDeclaration aaplDeclaration(double amountPerShare = 0.245, std::string exDate = "2026-05-08",
                                std::string paidAt = "2026-05-15") {
  return DividendDeclaration{.ticker = "AAPL",
                             .exDate = std::move(exDate),
                             .paidAt = std::move(paidAt),
                             .amountPerShare = amountPerShare,
                             .currency = "USD",
                             .sourceURL = kSource,
                             .kind = "ordinary cash"};
}

TEST(PortfolioDividends, RefusedReceiptsWriteNothing) {
  DividendRig rig;
  // These two entries are what the last two cases collide with: a reconciled payment on 2026-08-14
  // and a manual receipt on 2026-11-13.
  rig.service->reconcileDividend(aaplDeclaration(0.25, "2026-08-10", "2026-08-14"));
  rig.service->recordDistribution("AAPL", 3, "2026-11-13", kSource);
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char *description;
    const char *ticker;
    double amount;
    const char *paidAt;
    const char *source;
    std::string refusal;
  };
  // The last two cases also show what identifies an entry. A reconciled payment blocks a receipt
  // from another source, and a repeated receipt is refused although its amount is 5 instead of 3.
  // Their tickers carry spaces and small letters, so they are normalized before the comparison.
  const Case cases[] = {
      {"zero amount", "AAPL", 0, "2026-06-01", kSource, kReceiptRefusal},
      {"negative amount", "AAPL", -1, "2026-06-01", kSource, kReceiptRefusal},
      {"infinite amount", "AAPL", inf, "2026-06-01", kSource, kReceiptRefusal},
      {"not a number", "AAPL", std::nan(""), "2026-06-01", kSource, kReceiptRefusal},
      {"month without its zero", "AAPL", 1, "2026-6-01", kSource, kReceiptRefusal},
      {"a date-time", "AAPL", 1, "2026-06-01T00:00:00Z", kSource, kReceiptRefusal},
      {"not a day", "AAPL", 1, "2026-02-30", kSource, kReceiptRefusal},
      {"tomorrow", "AAPL", 1, "2026-12-17", kSource, kReceiptRefusal},
      {"plain http", "AAPL", 1, "2026-06-01", "http://investor.example.com/d", kReceiptRefusal},
      {"upper-case scheme", "AAPL", 1, "2026-06-01", "HTTPS://investor.example.com/d", kReceiptRefusal},
      {"no host", "AAPL", 1, "2026-06-01", "https:///dividends", kReceiptRefusal},
      {"not a URL", "AAPL", 1, "2026-06-01", "investor.example.com", kReceiptRefusal},
      {"before the baseline", "AAPL", 1, "2026-01-01", kSource, kBeforeBaseline},
      {"a refused ticker", "BRK.B", 1, "2026-06-01", kSource, "Invalid paper order: unsupported or non-USD ticker BRK.B."},
      {"a reconciled payment", " aapl", 1, "2026-08-14", "https://other.example.com/x",
       "Portfolio setup rejected: this payment has already been reconciled; review corrections explicitly."},
      {"the same receipt again", "aapl ", 5, "2026-11-13", kSource,
       "Portfolio setup rejected: this distribution is already recorded."},
  };
  // Taken after both setup entries, so any difference seen later comes from a refused call.
  const auto before = rig.bytes();
  const auto receipts = rig.service->distributions();
  for (const Case &c : cases) {
    // failureOf yields the message of the error thrown, or an empty text when the call succeeds.
    EXPECT_EQ(failureOf([&] { rig.service->recordDistribution(c.ticker, c.amount, c.paidAt, c.source); }), c.refusal)
        << c.description;
    EXPECT_EQ(rig.bytes(), before) << c.description;
  }
  // The file was checked after each case; this checks that the service's own list did not change
  // either.
  EXPECT_EQ(rig.service->distributions(), receipts);

  // This service gets a separate folder and never calls createPortfolio. The receipt itself is
  // valid, so the absent baseline is the reason for the refusal.
  NativePortfolioService bare(scratchLedgerSetup(rig.folder / "bare", rig.clock));
  EXPECT_EQ(failureOf([&] { bare.recordDistribution("AAPL", 1, "2026-06-01", kSource); }), kBeforeBaseline)
      << "a ledger without a profile has no baseline";
}

TEST(PortfolioDividends, ReceiptIsCreditedAndAnotherSourceOfTheSameDayIsAccepted) {
  DividendRig rig;
  const double cash = rig.cash();
  // The padded small-letter ticker must be stored as AAPL, which the receipt comparison below
  // confirms.
  const auto snapshot = rig.service->recordDistribution(" aapl ", 2.5, "2026-06-01", kSource);
  EXPECT_DOUBLE_EQ(snapshot.cash, cash + 2.5);
  // Same ticker and day but another source makes this a second receipt, so the credits add up to
  // 3.5.
  rig.service->recordDistribution("AAPL", 1, "2026-06-01", "https://news.example.com/aapl");
  EXPECT_DOUBLE_EQ(rig.cash(), cash + 3.5);
  const auto receipts = rig.service->distributions();
  ASSERT_EQ(receipts.size(), 2u);
  EXPECT_TRUE(isUuidText(receipts[0].id) && receipts[0].id == upperCased(receipts[0].id)) << receipts[0].id;
  // The id is generated, so it is copied from the actual receipt after its form has been checked;
  // every other field is compared with fixed text.
  EXPECT_EQ(receipts[0], (PaperDistribution{receipts[0].id, "AAPL", 2.5, "2026-06-01", kSource,
                                            "Manually documented cash receipt; historical share eligibility and "
                                            "withholding not verified"}));
  // A new service on the same folder has no earlier state in memory, so equal receipts prove they
  // reached the file.
  EXPECT_EQ(NativePortfolioService(scratchLedgerSetup(rig.folder.path(), rig.clock)).distributions(), receipts)
      << "saved before cached";
}

// The payment and the baseline are UTC calendar days, whatever zone the process runs in.
TEST(PortfolioDividends, BaselineIsACalendarDayInEveryProcessZone) {
  // The zones run from 14 hours ahead of UTC to 11 behind, so a local calendar day would differ
  // from the UTC day in at least one of the two halves below.
  for (const char *zone : {"Pacific/Kiritimati", "Asia/Tokyo", "UTC", "America/Los_Angeles", "Pacific/Pago_Pago"}) {
    // The zone has to be in force before the rig is built, because the baseline is recorded during
    // construction.
    const test::ScopedTimeZone scoped(zone);
    DividendRig late(0, *parseIso8601("2026-03-10T23:30:00Z"));  // 03-11 east of UTC
    // The baseline day itself is allowed and the day before is not. Reading 23:30Z as a local day
    // in Tokyo would give 03-11 and wrongly refuse 03-10.
    EXPECT_EQ(failureOf([&] { late.service->recordDistribution("AAPL", 1, "2026-03-09", kSource); }), kBeforeBaseline)
        << zone;
    EXPECT_EQ(failureOf([&] { late.service->recordDistribution("AAPL", 1, "2026-03-10", kSource); }), "") << zone;
    DividendRig early(0, *parseIso8601("2026-03-10T02:00:00Z")); // 03-09 west of UTC
    // The opposite edge: read as a local day in Los Angeles, 02:00Z would fall on 03-09, and this
    // receipt would wrongly pass.
    EXPECT_EQ(failureOf([&] { early.service->recordDistribution("AAPL", 1, "2026-03-09", kSource); }), kBeforeBaseline)
        << zone;
    EXPECT_EQ(failureOf([&] { early.service->recordDistribution("AAPL", 1, "2026-03-10", kSource); }), "") << zone;
  }
}

TEST(PortfolioDividends, GrossIsRoundedToCentsHalfAwayFromZero) {
  struct Case {
    double shares;
    double amountPerShare;
    double gross;
  };
  // Before rounding these are 2.45, 0.9999, 0.125, 0.0049 and 0.005. The third and fifth lie
  // exactly on half a cent and go up, while the fourth falls below it and becomes 0.
  const Case cases[] = {{10, 0.245, 2.45}, {3, 0.3333, 1.00}, {1, 0.125, 0.13}, {7, 0.0007, 0}, {2, 0.0025, 0.01}};
  for (const Case &c : cases) {
    DividendRig rig(c.shares);
    const double cash = rig.cash();
    const auto snapshot = rig.service->reconcileDividend(aaplDeclaration(c.amountPerShare));
    EXPECT_DOUBLE_EQ(snapshot.cash, cash + c.gross) << c.shares << " x " << c.amountPerShare;
    // An entry is expected even where the gross rounds to 0, so the event counts as handled
    // without any cash.
    const auto reconciled = rig.service->reviewState().reconciledDividends;
    ASSERT_TRUE(reconciled && reconciled->size() == 1u);
    EXPECT_DOUBLE_EQ(reconciled->front().grossCash, c.gross);
    EXPECT_DOUBLE_EQ(reconciled->front().eligibleShares, c.shares);
  }
}

// The steps build on one ledger: first credit, identical repeats, changed declarations, then
// trades on either side of the ex-date. Their order matters because each step compares with the
// bytes left by the one before.
TEST(PortfolioDividends, ReconciliationCreditsOnceAndRefusesAChangedEvent) {
  DividendRig rig;
  const double cash = rig.cash();
  rig.service->reconcileDividend(aaplDeclaration());
  EXPECT_DOUBLE_EQ(rig.cash(), cash + 2.45);
  const auto receipts = rig.service->distributions();
  ASSERT_EQ(receipts.size(), 1u);
  EXPECT_EQ(receipts[0], (PaperDistribution{receipts[0].id, "AAPL", 2.45, "2026-05-15", kSource,
                                            "Simulated gross ordinary USD dividend; reconstructed ex-date shares, "
                                            "issuer declaration; withholding not modeled"}));
  const auto reconciled = rig.service->reviewState().reconciledDividends;
  ASSERT_TRUE(reconciled);
  // The entry keeps the declaration, the 10 eligible shares, the gross and the receipt's id, which
  // links the two lists. Its time is the manual clock's.
  EXPECT_EQ(*reconciled, (std::vector<DividendReconciliation>{{aaplDeclaration(), 10, 2.45, receipts[0].id,
                                                                "2026-12-16T09:30:00Z",
                                                                "Paper gross income; no real cash movement."}}));

  const auto bytes = rig.bytes();
  // With the clock an hour on, a rewritten entry would carry a new time and change the bytes, so
  // equal bytes prove the repeat saved nothing.
  rig.clock.advance(std::chrono::hours(1));
  EXPECT_DOUBLE_EQ(rig.service->reconcileDividend(aaplDeclaration()).cash, cash + 2.45);
  DividendDeclaration elsewhere = aaplDeclaration();
  // The source does not belong to the comparison, so the same event from another page is a repeat
  // and not a change.
  elsewhere.sourceURL = "https://www.sec.gov/aapl-8k";
  EXPECT_DOUBLE_EQ(rig.service->reconcileDividend(elsewhere).cash, cash + 2.45) << "another source, same event";
  EXPECT_EQ(rig.bytes(), bytes) << "an identical repeat writes nothing";

  // A different amount or payment day for the same ex-date is refused instead of being credited as
  // a second event.
  EXPECT_EQ(failureOf([&] { rig.service->reconcileDividend(aaplDeclaration(0.25)); }), kChanged);
  EXPECT_EQ(failureOf([&] { rig.service->reconcileDividend(aaplDeclaration(0.245, "2026-05-08", "2026-05-16")); }), kChanged);
  EXPECT_EQ(failureOf([&] { rig.service->recordDistribution("AAPL", 2.45, "2026-05-15", "https://x.example.com/r"); }),
            "Portfolio setup rejected: this payment has already been reconciled; review corrections explicitly.");
  EXPECT_EQ(rig.bytes(), bytes);

  // Shares bought on 2026-06-01 come after the ex-date of 2026-05-08, so the entitlement is still
  // 10 and the repeat is accepted.
  rig.service->recordHolding("AAPL", 5, 120, dividendDay("2026-06-01"), "after the ex-date");
  const auto afterTrade = rig.bytes();
  EXPECT_DOUBLE_EQ(rig.service->reconcileDividend(aaplDeclaration()).cash, rig.cash());
  EXPECT_EQ(rig.bytes(), afterTrade) << "a later trade leaves the entitlement as reconciled";
  // This lot is entered later but dated before the ex-date, so the rebuilt entitlement becomes 11
  // shares instead of the 10 reconciled, and the repeat is refused.
  rig.service->recordHolding("AAPL", 1, 90, dividendDay("2026-03-02"), "before the ex-date");
  const auto afterLot = rig.bytes();
  EXPECT_EQ(failureOf([&] { rig.service->reconcileDividend(aaplDeclaration()); }), kChanged);
  EXPECT_EQ(rig.bytes(), afterLot);
}

// The computed gross is 2.45. Receipts off by 0.003 and 0.004 lie within half a cent and are tied,
// while 2.44 is a full cent away and conflicts.
TEST(PortfolioDividends, AnEarlierReceiptIsTiedToWithinHalfACent) {
  struct Case {
    const char *description;
    std::vector<double> receipts;
    std::string refusal;
  };
  // Two receipts are refused whether they sum to the gross, as 1.2 and 1.25 do, or each match it.
  // They are neither added up nor chosen between.
  const Case cases[] = {
      {"above by 0.003", {2.453}, ""},
      {"below by 0.004", {2.446}, ""},
      {"below by a cent", {2.44}, "Existing dividend receipt conflicts with computed entitlement; no cash credited."},
      {"two receipts", {1.2, 1.25}, "Multiple existing receipts require manual reconciliation."},
      {"two matching receipts", {2.45, 2.45}, "Multiple existing receipts require manual reconciliation."},
  };
  for (const Case &c : cases) {
    DividendRig rig;
    // Each receipt gets its own source, since a second one with the same day and source would be
    // refused as already recorded.
    for (std::size_t i = 0; i < c.receipts.size(); ++i)
      rig.service->recordDistribution("AAPL", c.receipts[i], "2026-05-15", "https://bank.example.com/" + std::to_string(i));
    // Read after the receipts have been credited, so the check below isolates what the
    // reconciliation itself adds.
    const double cash = rig.cash();
    const auto bytes = rig.bytes();
    EXPECT_EQ(failureOf([&] { rig.service->reconcileDividend(aaplDeclaration()); }), c.refusal) << c.description;
    EXPECT_DOUBLE_EQ(rig.cash(), cash) << c.description << ": a tie credits nothing";
    EXPECT_EQ(rig.service->distributions().size(), c.receipts.size()) << c.description;
    // A refusal must leave the file as it was. An accepted tie does write, because it adds the
    // reconciliation entry, so the bytes are compared only here.
    if (!c.refusal.empty()) {
      EXPECT_EQ(rig.bytes(), bytes) << c.description;
      continue;
    }
    const auto reconciled = rig.service->reviewState().reconciledDividends;
    ASSERT_TRUE(reconciled && reconciled->size() == 1u);
    // The entry points at the receipt already present instead of creating a new one.
    EXPECT_EQ(reconciled->front().distributionID, rig.service->distributions().front().id);
    EXPECT_EQ(reconciled->front().detail, "Matched an existing receipt; no additional cash credited.");
    // The computed gross is stored, not the receipt's 2.453 or 2.446.
    EXPECT_DOUBLE_EQ(reconciled->front().grossCash, 2.45);
  }
}

// Receipt, reconciliation and repeat in every order: the event's cash arrives once.
TEST(PortfolioDividends, CashIsCreditedOnceWhateverTheOrder) {
  enum class Step { receipt, reconcile };
  // In the first order the receipt brings the cash and the reconciliation ties to it. In the other
  // two the reconciliation brings the cash and both later receipts are refused.
  const std::vector<std::vector<Step>> orders = {
      {Step::receipt, Step::reconcile, Step::reconcile, Step::receipt},
      {Step::reconcile, Step::receipt, Step::reconcile, Step::receipt},
      {Step::reconcile, Step::reconcile, Step::receipt, Step::receipt},
  };
  for (std::size_t n = 0; n < orders.size(); ++n) {
    DividendRig rig;
    const double cash = rig.cash();
    for (const Step step : orders[n]) {
      // Whether a receipt is refused depends on the order, so failureOf absorbs the error and only
      // the end state is judged. Reconciling must succeed in every order, so it runs unguarded.
      if (step == Step::receipt)
        failureOf([&] { rig.service->recordDistribution("AAPL", 2.45, "2026-05-15", kSource); });
      else
        rig.service->reconcileDividend(aaplDeclaration());
    }
    // Cash, receipts and reconciliations are all checked, since a duplicate could appear in one
    // list without showing in the others.
    EXPECT_DOUBLE_EQ(rig.cash(), cash + 2.45) << "order " << n;
    EXPECT_EQ(rig.service->distributions().size(), 1u) << "order " << n;
    EXPECT_EQ(rig.service->reviewState().reconciledDividends->size(), 1u) << "order " << n;
  }
}

TEST(PortfolioDividends, ZeroSharesRecordAReconciliationWithoutReceipt) {
  DividendRig rig;
  // Payment on 2026-01-30 follows the baseline of 2026-01-02, so the event is accepted, but no
  // shares were held on the ex-date.
  DividendDeclaration early = aaplDeclaration(0.5, "2026-01-20", "2026-01-30"); // ex-date before the first lot
  const double cash = rig.cash();
  rig.service->reconcileDividend(early);
  EXPECT_DOUBLE_EQ(rig.cash(), cash);
  EXPECT_TRUE(rig.service->distributions().empty());
  const auto reconciled = rig.service->reviewState().reconciledDividends;
  ASSERT_TRUE(reconciled && reconciled->size() == 1u);
  EXPECT_EQ(reconciled->front().eligibleShares, 0);
  EXPECT_EQ(reconciled->front().grossCash, 0);
  // With nothing credited there is no receipt to point at, so the link stays empty.
  EXPECT_FALSE(reconciled->front().distributionID);
  EXPECT_EQ(reconciled->front().detail, "Paper gross income; no real cash movement.");
}

TEST(PortfolioDividends, RefusalsAndFailedSavesLeaveFileAndCache) {
  DividendRig rig;
  const auto bytes = rig.bytes();
  // Only the kind differs from a declaration that would be accepted, so the refusal rests on it
  // alone.
  DividendDeclaration special = aaplDeclaration();
  special.kind = "special cash";
  EXPECT_EQ(failureOf([&] { rig.service->reconcileDividend(special); }),
            "A past ordinary USD cash dividend, explicit ex/payment dates and HTTPS issuer source are required. "
            "Special dividends and due bills are unsupported.");
  // The payment on 2025-12-20 comes before the rig's baseline of 2026-01-02. Reconciling has its
  // own wording for this, unlike a manual receipt.
  EXPECT_EQ(failureOf([&] { rig.service->reconcileDividend(aaplDeclaration(0.25, "2025-12-01", "2025-12-20")); }),
            "Payment predates this portfolio's capital baseline.");
  EXPECT_EQ(rig.bytes(), bytes);

  // A copy of the state in memory, compared after the failed saves to show that the cache did not
  // run ahead of the file.
  const auto before = rig.service->reviewState();
  // From here on every write through the rig's file layer fails, so both calls get past their
  // checks and break while saving.
  rig.files.failWrite = [](const std::string &) { return true; };
  EXPECT_NE(failureOf([&] { rig.service->reconcileDividend(aaplDeclaration()); }), "");
  EXPECT_NE(failureOf([&] { rig.service->recordDistribution("AAPL", 1, "2026-06-01", kSource); }), "");
  EXPECT_EQ(rig.service->reviewState(), before);
  EXPECT_EQ(rig.bytes(), bytes);
  // With writes working again, the same event must be credited in full. Had the failed attempt
  // stayed in memory, this call would count as a repeat and add nothing.
  rig.files.failWrite = [](const std::string &) { return false; };
  EXPECT_DOUBLE_EQ(rig.service->reconcileDividend(aaplDeclaration()).cash, before.cash + 2.45) << "nothing was half-kept";
}

TEST(PortfolioDividends, ReadsReturnTheStoredLists) {
  DividendRig rig;
  EXPECT_TRUE(rig.service->distributions().empty());
  EXPECT_TRUE(rig.service->performanceObservations().empty());
  // The state is edited as a copy and saved directly below, so the observations reach the file
  // without passing through the service.
  NativePortfolioState state = rig.service->reviewState();
  // One observation has no benchmark and the other has price, time and ticker, so both forms must
  // survive saving and loading.
  const auto first = PaperEquityObservation::make("2026-12-14T21:00:00Z", 100000, 99000, "Observed holdings");
  const auto second = PaperEquityObservation::make("2026-12-15T21:00:00Z", 101000, 99000, "Observed holdings", 600.5,
                                                   "2026-12-15T20:55:00Z", "SPY");
  state.equityObservations = std::vector{first, second};
  NativePortfolioPersistence(scratchLedgerSetup(rig.folder.path(), rig.clock)).save(state);
  // A new service has to load the file, so this checks what was stored and not what the rig's
  // service had already read.
  NativePortfolioService reopened(scratchLedgerSetup(rig.folder.path(), rig.clock));
  EXPECT_EQ(reopened.performanceObservations(), (std::vector{first, second}));
}

} // namespace
} // namespace lv
