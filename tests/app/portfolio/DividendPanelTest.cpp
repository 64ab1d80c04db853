// The dividend panel over the real paper ledger and the recorded chart answers.
#include "tests/app/portfolio/PortfolioSectionsRig.hpp"

#include "app/portfolio/PortfolioReviewModel.hpp"
#include "app/portfolio/PortfolioReviewText.hpp"
#include "core/foundation/SelectionError.hpp"

#include <gtest/gtest.h>

namespace lv {
namespace {

using namespace lv::testing;

// Drives the portfolio review model over a real paper ledger and recorded provider answers, and
// checks the text helpers that format its results. DividendReview creates a ledger holding an
// Apple lot, starts the model and waits for it to settle; tests then fill the public form fields,
// call an operation, settle again and read error, preview, candidates or state. A lookup supplies
// candidates, a chosen candidate supplies the ex-date, and the typed amount, payment date and
// issuer URL complete the declaration that is previewed and reconciled. Failed operations leave
// their message in error, whereas a direct call to declaration() throws.
constexpr const char *kAppleSource = "https://investor.apple.com/dividend-history/";

struct DividendReview {
  SectionsRig s;
  std::unique_ptr<PortfolioReviewModel> model;

  DividendReview() {
    s.createLedgerWithAppleLot();
    model = std::make_unique<PortfolioReviewModel>(s.make());
    model->start();
    EXPECT_TRUE(settle(*model));
  }
  PortfolioReviewModel &m() { return *model; }
  // The route is replaced before the search starts, so one test can serve different answers to
  // successive lookups. Settling completes the search before the caller reads the result.
  void lookUp(const std::string &ticker, const std::string &answer) {
    s.rig.http->route(kChartPath, 200, answer);
    m().ticker = ticker;
    m().findDividendCandidates();
    ASSERT_TRUE(settle(m()));
  }
  // Leaves the ex-date alone; it comes from the candidate picked earlier.
  void fillApple() {
    m().perShare = "0.26";
    m().paidAt = "2025-08-14";
    m().issuerURL = kAppleSource;
  }
};

TEST(DividendPanel, RecordedAppleDividendIsPreviewedAndReconciledOnce) {
  DividendReview r;
  PortfolioReviewModel &m = r.m();
  r.lookUp(" aapl ", chartFixture("yfinance-rs__history_chart_AAPL.json"));
  ASSERT_FALSE(m.error) << *m.error;
  ASSERT_EQ(m.candidates.size(), 2u);
  // Candidates are kept oldest first, so back() is the newest event.
  EXPECT_EQ(dividendCandidateLine(m.candidates.back()), "Ex-date 2025-08-11 \xC2\xB7 provider amount 0.26")
      << "the newest event is shown first";
  EXPECT_EQ(dividendCandidateLine(m.candidates.front()), "Ex-date 2025-05-12 \xC2\xB7 provider amount 0.26");

  m.preview = "stale";
  m.paidAt = "2025-08-14";
  // Taking an ex-date drops the preview, which was worked out for other input, but keeps the typed
  // payment date.
  m.useCandidateExDate(m.candidates.back());
  EXPECT_EQ(m.exDate, "2025-08-11");
  EXPECT_EQ(m.paidAt, "2025-08-14");
  EXPECT_FALSE(m.preview);

  r.fillApple();
  m.previewEntitlement();
  ASSERT_TRUE(settle(m));
  ASSERT_FALSE(m.error) << *m.error;
  // 10 shares times 0.26 is 2.60.
  EXPECT_EQ(m.preview, "10 eligible ex-date shares \xC2\xB7 gross paper cash $2.60");

  // Read before reconciling as the base for both cash checks: 2.60 more after the first call and
  // still 2.60 more after the repeat.
  const double cashBefore = r.s.ledger().portfolio().cash;
  m.reconcileDeclaration();
  ASSERT_TRUE(settle(m));
  ASSERT_FALSE(m.error) << *m.error;
  ASSERT_TRUE(m.state->reconciledDividends);
  ASSERT_EQ(m.state->reconciledDividends->size(), 1u);
  EXPECT_TRUE(reconciledDividendLine(m.state->reconciledDividends->back())
                  .starts_with("AAPL \xC2\xB7 2025-08-11 \xC2\xB7 shares 10 \xC2\xB7 $2.60 \xC2\xB7 "));
  EXPECT_DOUBLE_EQ(r.s.coordinator->portfolioStore.portfolio().cash, cashBefore + 2.6);
  EXPECT_EQ(m.preview, "10 eligible ex-date shares \xC2\xB7 gross paper cash $2.60") << "the preview stays";

  m.reconcileDeclaration();
  ASSERT_TRUE(settle(m));
  EXPECT_FALSE(m.error);
  EXPECT_EQ(m.state->reconciledDividends->size(), 1u) << "the same declaration adds no row";
  EXPECT_DOUBLE_EQ(r.s.ledger().portfolio().cash, cashBefore + 2.6);
}

TEST(DividendPanel, LookupsWithoutEventsOrInAnotherCurrency) {
  DividendReview r;
  PortfolioReviewModel &m = r.m();
  const std::string apple = chartFixture("yfinance-rs__history_chart_AAPL.json");
  r.lookUp("AAPL", apple);
  ASSERT_EQ(m.candidates.size(), 2u);

  std::string euro = apple;
  // The searched text is 16 characters long and so is its replacement. The check on npos comes
  // first because replace() throws on a position past the end.
  const std::size_t at = euro.find("\"currency\":\"USD\"");
  ASSERT_NE(at, std::string::npos);
  euro.replace(at, 16, "\"currency\":\"EUR\"");
  r.lookUp("AAPL", euro);
  EXPECT_EQ(m.error, "Dividend discovery supports USD instruments only.");
  EXPECT_EQ(m.candidates.size(), 2u) << "the earlier candidates stay";

  // An answer with no events empties the list, unlike the currency error, which leaves the old
  // candidates standing.
  r.lookUp("^GSPC", FakeHttpClient::readFixture(std::string(LV_FIXTURES_DIR) + "/chart-api/tankful__yahoo_chart_gspc.json"));
  EXPECT_EQ(m.error, "Provider returned no dividend events for the two-year window.");
  EXPECT_TRUE(m.candidates.empty());
}

TEST(DividendPanel, DeclarationReadsTheFormAsTyped) {
  DividendReview r;
  PortfolioReviewModel &m = r.m();
  const struct {
    const char *perShare;
    // Empty where the text must be refused: blank text and stray spaces are, while 1e-1 reads as
    // 0.1 and inf is let through as infinity at this stage.
    std::optional<double> amount;
  } cases[] = {{"0.26", 0.26}, {"1e-1", 0.1}, {"", std::nullopt}, {" 0.26", std::nullopt}, {"0.26 ", std::nullopt},
               {"inf", std::numeric_limits<double>::infinity()}};
  m.ticker = "\t msft ";
  for (const auto &c : cases) {
    SCOPED_TRACE(c.perShare);
    m.perShare = c.perShare;
    if (!c.amount) {
      try {
        (void)m.declaration();
        ADD_FAILURE() << "accepted";
      } catch (const SelectionError &error) {
        EXPECT_STREQ(error.what(), "Enter a documented per-share amount.");
      }
      continue;
    }
    const DividendDeclaration declaration = m.declaration();
    EXPECT_EQ(declaration.amountPerShare, *c.amount);
    EXPECT_EQ(declaration.ticker, "MSFT");
    EXPECT_EQ(declaration.currency, "USD");
    EXPECT_EQ(declaration.kind, "ordinary cash");
  }
  m.perShare = "";
  m.previewEntitlement();
  ASSERT_TRUE(settle(m));
  EXPECT_EQ(m.error, "Enter a documented per-share amount.");
  EXPECT_FALSE(m.preview);
}

TEST(DividendPanel, ImportFillsTheFormOrLeavesItAsItWas) {
  DividendReview r;
  PortfolioReviewModel &m = r.m();
  m.preview = "earlier preview";
  m.error = "earlier error";
  const std::string valid = R"({"ticker":"AAPL","exDate":"2025-08-11","paidAt":"2025-08-14","amountPerShare":1,)"
                            R"("currency":"USD","sourceURL":"https://investor.apple.com/x","kind":"ordinary cash"})";
  const std::string future = R"({"ticker":"AAPL","exDate":"2025-09-11","paidAt":"2025-09-14","amountPerShare":1,)"
                             R"("currency":"USD","sourceURL":"https://investor.apple.com/x","kind":"ordinary cash"})";
  // Answers are taken in order, one per import: cancelled, future dates, one byte over two
  // million, valid.
  r.s.dialogs->openAnswers = {std::nullopt, QString::fromStdString(r.s.file("future.json", future).string()),
                              QString::fromStdString(r.s.file("big.json", std::string(2'000'001, ' ')).string()),
                              QString::fromStdString(r.s.file("valid.json", valid).string())};
  m.importDividend(nullptr);
  EXPECT_EQ(m.error, "earlier error") << "a cancelled panel changes nothing";
  m.importDividend(nullptr);
  EXPECT_EQ(m.error, "A past ordinary USD cash dividend, explicit ex/payment dates and HTTPS issuer source are "
                     "required. Special dividends and due bills are unsupported.");
  // Still the date the form held before; the refused file's 2025-09-11 was not copied in.
  EXPECT_EQ(m.exDate, "2025-08-25");
  m.importDividend(nullptr);
  EXPECT_EQ(m.error, "Import exceeds two megabytes.");
  m.importDividend(nullptr);
  EXPECT_FALSE(m.error);
  EXPECT_FALSE(m.preview);
  // The JSON integer 1 becomes form text as a floating-point number, hence 1.0.
  EXPECT_EQ(m.perShare, "1.0");
  EXPECT_EQ(m.exDate, "2025-08-11");
  EXPECT_EQ(m.paidAt, "2025-08-14");
  EXPECT_EQ(m.issuerURL, "https://investor.apple.com/x");
  EXPECT_FALSE(m.busy);
}

TEST(ReviewText, PreviewRoundsAsTheReconciliationCreditsAndPercentagesTrim) {
  // Decimal and currency text follow the ICU locale, so it is pinned for this test.
  ScopedIcuLocale locale("en_US");
  // 10.5 times 0.25 is 2.625, a tie at the third decimal; it goes up to 2.63, where rounding half
  // to even would give 2.62.
  EXPECT_EQ(dividendPreviewLine(10.5, 0.25), "10.5 eligible ex-date shares \xC2\xB7 gross paper cash $2.63");
  EXPECT_EQ(dividendPreviewLine(12, 0.25), "12 eligible ex-date shares \xC2\xB7 gross paper cash $3.00");
  EXPECT_EQ(reviewPercent(0.25), "25%");
  EXPECT_EQ(reviewPercent(0.125), "12.5%");
  // Cell 2 is the weight as a percentage, cell 3 the row's list joined with commas.
  EXPECT_EQ(exposureCells({"SEC SIC industry", "Cash", 10, 0.5, {}})[2], "50%");
  EXPECT_EQ(exposureCells({"SEC SIC industry", "SIC 1", 10, 0.5, {"A", "B"}})[3], "A, B");
}

TEST(ReviewText, SourceLinkOnlyForHttpsWithAHost) {
  const struct {
    const char *url;
    bool linked;
  } cases[] = {{"https://data.sec.gov/submissions/CIK0000320193.json", true},
               {"http://data.sec.gov/submissions/CIK0000320193.json", false},
               {"javascript:alert(1)", false},
               {"file:///etc/passwd", false},
               {"https:///nohost", false},
               {"not a url", false},
               {"", false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.url);
    HoldingClassification classification;
    classification.sourceURL = c.url;
    EXPECT_EQ(classificationSourceLink(classification).has_value(), c.linked);
  }
}

} // namespace
} // namespace lv
