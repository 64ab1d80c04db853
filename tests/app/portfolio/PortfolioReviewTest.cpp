// The evidence review over the real paper ledger: SEC refresh and import, risk rules, dividends.
#include "tests/app/portfolio/PortfolioSectionsRig.hpp"

#include "app/core/SessionBusNotificationManager.hpp"
#include "app/portfolio/PortfolioReviewModel.hpp"
#include "app/portfolio/PortfolioReviewText.hpp"
#include "app/portfolio/PortfolioReviewView.hpp"
#include "app/portfolio/PortfolioSectionOperations.hpp"
#include "tests/support/NotificationStub.hpp"
#include "tests/support/ScopedQtLocale.hpp"

#include <QLocale>
#include <QPushButton>

#include <gtest/gtest.h>

namespace lv {
namespace {

using namespace lv::testing;

// Drives the evidence review's model, and in two tests its view, over a real ledger and a scripted
// HTTP stub. Most tests follow one path: build a rig, start the model, trigger one operation,
// settle it, then check the error text and the reloaded state. The tests about overlap hold
// background work in the rig, change something while it waits, and then release it by hand.
// Holding begins only after start() has settled, or the initial load would be caught as well.
constexpr const char *kThresholdRefusal =
    "Risk thresholds are ratios from zero to one; exposure rules require an exact sourced group label.";

// Keeps the rig and the model under test together. Members are destroyed in reverse order, so the
// model goes before the rig it was built on; keep s declared first. With withLedger false no
// portfolio is created, which is the legacy case.
struct Review {
  SectionsRig s;
  std::unique_ptr<PortfolioReviewModel> model;

  explicit Review(bool withLedger = true) {
    if (withLedger)
      s.createLedgerWithAppleLot();
  }
  // Returns a reference into the owned model, so a second start() or a model.reset() leaves
  // earlier references dangling. It uses EXPECT because gtest's ASSERT macros only work in
  // functions returning void.
  PortfolioReviewModel &start() {
    model = std::make_unique<PortfolioReviewModel>(s.make());
    model->start();
    EXPECT_TRUE(settle(*model));
    return *model;
  }
  std::size_t secRequests() const {
    std::size_t count = 0;
    for (const auto &request : s.rig.http->requests())
      count += request.url.find("sec.gov") != std::string::npos ? 1 : 0;
    return count;
  }
  // The refresh tests need both outcomes: Apple's submissions answer with a fixture, and any other
  // company's answer with 404. The specific Apple route has to win over the general one for the
  // partial coverage test to hold.
  void routeSec() {
    s.rig.http->route("company_tickers.json", 200, secFixture("company_tickers__jinnn11_excerpt.json"));
    s.rig.http->route("/submissions/", 404, "gone");
    s.rig.http->route("CIK0000320193", 200, secFixture("submissions__CIK0000320193_trimmed.json"));
  }
};

TEST(PortfolioReview, LegacyLedgerShowsOnlyThePlaceholder) {
  Review r(false);
  // The holding is recorded without creating a portfolio first, which is what gives the "legacy"
  // key below.
  r.s.ledger().recordHolding("AAPL", 1, 1, at("2025-08-08T00:00:00Z"), "");
  PortfolioReviewModel &m = r.start();
  ASSERT_TRUE(m.state);
  EXPECT_FALSE(m.showsPanels());
  EXPECT_EQ(m.ledgerKey(), "legacy");
  EXPECT_EQ(m.ticker, "AAPL");
  EXPECT_EQ(m.exDate, "2025-08-25");
  EXPECT_EQ(m.paidAt, "2025-08-25");
  PortfolioReviewView view(*r.s.coordinator);
  // The view owns a separate model that is never started here, so the loaded state is handed over
  // through edit().
  view.model().edit([&](PortfolioReviewModel &v) { v.state = m.state; });
  EXPECT_FALSE(view.placeholder()->isHidden());
  EXPECT_TRUE(view.panels()->isHidden());
  EXPECT_EQ(view.objectName(), "portfolio_evidence_review");
}

// A refresh can succeed and report an error at once: AAPL is saved while NVDA's 404 is named in
// the message. One failing ticker must not discard the others.
TEST(PortfolioReview, SecRefreshSavesTheCoveredTickersAndNamesTheOthers) {
  Review r;
  r.s.ledger().recordHolding("NVDA", 2, 100, at("2025-08-08T00:00:00Z"), "");
  r.routeSec();
  PortfolioReviewModel &m = r.start();
  m.loadSEC(*m.state);
  ASSERT_TRUE(settle(m));
  ASSERT_TRUE(m.error);
  EXPECT_EQ(*m.error, "Partial SEC coverage: NVDA: SEC EDGAR returned HTTP 404.");
  ASSERT_TRUE(m.state->classifications);
  ASSERT_EQ(m.state->classifications->size(), 1u);
  const HoldingClassification &apple = m.state->classifications->front();
  EXPECT_EQ(apple.ticker, "AAPL");
  EXPECT_EQ(classificationSourceLink(apple), apple.sourceURL);
  const std::vector<SourcedExposure> groups = m.exposures();
  ASSERT_FALSE(groups.empty());
  bool appleIndustry = false;
  // The flag is or-ed over the groups, so one match is enough wherever it stands. The ticker list
  // must equal AAPL alone, which also shows that the uncovered NVDA did not slip into the
  // industry.
  for (const SourcedExposure &group : groups)
    appleIndustry |= group.dimension == kIndustryDimension && group.tickers == std::vector<std::string>{"AAPL"} &&
                     group.label.starts_with("SIC 3571");
  EXPECT_TRUE(appleIndustry);
  EXPECT_FALSE(m.busy);
}

TEST(PortfolioReview, SecRefreshOfMoreThanThirtyHoldingsSendsNothing) {
  Review r;
  // Six first letters times five second letters give 30 tickers, ZAA to ZFE. With the AAPL lot
  // that makes 31, one above the limit.
  for (char a = 'A'; a <= 'F'; ++a)
    for (char b = 'A'; b <= 'E'; ++b)
      r.s.ledger().recordHolding(std::string("Z") + a + b, 1, 1, at("2025-08-08T00:00:00Z"), "");
  r.routeSec();
  PortfolioReviewModel &m = r.start();
  ASSERT_EQ(m.state->positions.size(), 31u);
  m.loadSEC(*m.state);
  ASSERT_TRUE(settle(m));
  EXPECT_EQ(m.error, "SEC refresh is limited to thirty holdings; use a reviewed JSON batch for larger portfolios.");
  // The count is checked before any traffic, so an oversized ledger costs no request and leaves
  // classifications unset.
  EXPECT_EQ(r.secRequests(), 0u);
  EXPECT_FALSE(m.state->classifications);
}

TEST(PortfolioReview, SecRefreshIsRefusedForALedgerSwitchedMeanwhile) {
  Review r;
  r.routeSec();
  PortfolioReviewModel &m = r.start();
  r.s.rig.holdBackgroundWork = true;
  m.loadSEC(*m.state);
  ASSERT_TRUE(runUntil([&] { return !r.s.rig.heldWork.empty(); }));
  // Creating a portfolio while the refresh is held makes a different ledger current. The refresh
  // was started for the old one, so its result must not be written to the new one.
  r.s.ledger().createPortfolio("Other", 5000, at("2025-08-02T00:00:00Z"));
  r.s.rig.holdBackgroundWork = false;
  // Holding is switched off first so that follow-up work runs instead of joining the queue. Events
  // are drained after each release because results are delivered through the event loop.
  while (!r.s.rig.heldWork.empty()) {
    r.s.rig.release(0);
    drainEvents();
  }
  ASSERT_TRUE(settle(m));
  EXPECT_EQ(m.error, "Portfolio changed while classifications loaded; no data saved.");
  // Reads the ledger itself, not the model's copy, to prove that nothing was stored.
  EXPECT_FALSE(r.s.ledger().reviewState().classifications);
}

TEST(PortfolioReview, ClosingTheSectionDuringARefreshIsSafe) {
  Review r;
  r.routeSec();
  PortfolioReviewModel &m = r.start();
  r.s.rig.holdBackgroundWork = true;
  m.loadSEC(*m.state);
  ASSERT_TRUE(runUntil([&] { return !r.s.rig.heldWork.empty(); }));
  // Destroys the model while its work is still held, so m dangles from here on and only r may be
  // used. The releases below then complete work whose receiver is gone.
  r.model.reset();
  r.s.rig.holdBackgroundWork = false;
  while (!r.s.rig.heldWork.empty()) {
    r.s.rig.release(0);
    drainEvents();
  }
  drainEvents();
  // Losing the receiver must not leave a task counted as active.
  EXPECT_EQ(r.s.coordinator->tasks().activeCount(), 0u);
}

TEST(PortfolioReview, ClassificationImportHonoursTheByteLimitAndTheCancel) {
  Review r;
  PortfolioReviewModel &m = r.start();
  m.error = "earlier";
  // An empty answer stands for a cancelled dialog. Cancelling must neither set busy nor clear the
  // error that was already showing.
  r.s.dialogs->openAnswers = {std::nullopt};
  m.importClassifications(*m.state, nullptr);
  EXPECT_FALSE(m.busy);
  EXPECT_EQ(m.error, "earlier");
  EXPECT_EQ(r.s.dialogs->openFilters, (std::vector<QString>{QStringLiteral("JSON files (*.json)")}));

  // Two bracket characters plus limit minus two spaces give exactly the limit, and trailing blanks
  // keep the JSON valid. The next file adds one space and so is one byte over.
  const std::string exact = "[]" + std::string(kReviewImportByteLimit - 2, ' ');
  // The answers are used in order, one per import: accepted at the limit, refused for size, then
  // refused for shape, since "{}" is valid JSON but not an array.
  r.s.dialogs->openAnswers = {QString::fromStdString(r.s.file("exact.json", exact).string()),
                              QString::fromStdString(r.s.file("over.json", exact + " ").string()),
                              QString::fromStdString(r.s.file("object.json", "{}").string())};
  m.importClassifications(*m.state, nullptr);
  ASSERT_TRUE(settle(m));
  EXPECT_FALSE(m.error) << "exactly 2,000,000 bytes are read";
  m.importClassifications(*m.state, nullptr);
  ASSERT_TRUE(settle(m));
  EXPECT_EQ(m.error, "Import exceeds two megabytes.");
  m.importClassifications(*m.state, nullptr);
  ASSERT_TRUE(settle(m));
  ASSERT_TRUE(m.error);
  EXPECT_NE(m.error->find("expected array"), std::string::npos) << *m.error;
}

TEST(PortfolioReview, ThresholdIsReadInTheLocaleAndRefusedByTheService) {
  // The typed text is a percentage and the stored value a ratio, so "7.5" is kept as 0.075. Both
  // ends, 0 and 100, are accepted. The refused rows are 150 (a ratio of 1.5), -1, and an industry
  // rule with no group label.
  const struct {
    const char *typed;
    PortfolioRiskMetric metric;
    const char *target;
    std::optional<double> stored; // nothing: refused
    const char *headline;
  } cases[] = {
      {"25", PortfolioRiskMetric::largestPosition, "", 0.25, "Largest position weight \xC2\xB7 \xE2\x89\xA5 25% \xC2\xB7 armed"},
      {"7.5", PortfolioRiskMetric::drawdown, "", 0.075,
       "Observed peak-to-current drawdown \xC2\xB7 \xE2\x89\xA5 7.5% \xC2\xB7 armed"},
      {"5", PortfolioRiskMetric::cashBelow, "", 0.05, "Cash weight below \xC2\xB7 < 5% \xC2\xB7 armed"},
      {"0", PortfolioRiskMetric::largestPosition, "", 0.0, "Largest position weight \xC2\xB7 \xE2\x89\xA5 0% \xC2\xB7 armed"},
      {"100", PortfolioRiskMetric::largestPosition, "", 1.0,
       "Largest position weight \xC2\xB7 \xE2\x89\xA5 100% \xC2\xB7 armed"},
      {"150", PortfolioRiskMetric::largestPosition, "", std::nullopt, ""},
      {"-1", PortfolioRiskMetric::largestPosition, "", std::nullopt, ""},
      {"30", PortfolioRiskMetric::industryWeight, "", std::nullopt, ""},
      {"30", PortfolioRiskMetric::industryWeight, "SIC 3571", 0.3,
       "SEC SIC industry weight \xC2\xB7 \xE2\x89\xA5 30% \xC2\xB7 armed"},
  };
  const test::ScopedQtLocale typedIn(QLocale::c()); // the typed texts are the C locale's, whatever the process runs in
  Review r;
  PortfolioReviewModel &m = r.start();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.typed);
    // Rules pile up across the cases because the ledger is shared, so each case compares against
    // the count before it. An unset list counts as zero.
    const std::size_t before = m.state->riskRules ? m.state->riskRules->size() : 0;
    // Parsing accepts 150 and -1 too; the range is judged only when the rule is saved.
    ASSERT_TRUE(m.setThresholdText(QString::fromLatin1(c.typed)));
    m.metric = c.metric;
    m.target = c.target;
    m.saveRiskRule();
    ASSERT_TRUE(settle(m));
    const std::size_t after = m.state->riskRules ? m.state->riskRules->size() : 0;
    if (!c.stored) {
      EXPECT_EQ(m.error, kThresholdRefusal);
      EXPECT_EQ(after, before);
      continue;
    }
    EXPECT_FALSE(m.error);
    ASSERT_EQ(after, before + 1);
    const PortfolioRiskRule &rule = m.state->riskRules->back();
    EXPECT_DOUBLE_EQ(rule.threshold, *c.stored);
    EXPECT_EQ(riskRuleHeadline(rule), c.headline);
    EXPECT_EQ(riskRuleCheckLine(rule), "Checked NOT TESTED \xC2\xB7 unavailable");
  }
  EXPECT_FALSE(m.setThresholdText(QStringLiteral("abc")));
  // The same setter now reads a decimal comma, because it follows the current default locale. The
  // default goes back to C before the comparison, which also shows that threshold holds the typed
  // percentage, 12.5, and not a ratio.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_TRUE(m.setThresholdText(QStringLiteral("12,5")));
  QLocale::setDefault(QLocale::c());
  EXPECT_DOUBLE_EQ(m.threshold, 12.5);
}

TEST(PortfolioReview, CheckNotifiesThroughTheDesktopThenRearmsAndDeletes) {
  NotificationStub stub;
  ASSERT_TRUE(stub.isRegistered());
  Review r;
  // The manager must be in the rig before start() calls make(); set later, it would come after the
  // model was already built.
  r.s.notifications = std::make_shared<SessionBusNotificationManager>();
  PortfolioReviewModel &m = r.start();
  // At 0 any largest position satisfies "at or above". The second rule asks for cash below 100%,
  // which holds because part of the ledger sits in the Apple lot. Both rules therefore fire in one
  // check.
  m.threshold = 0;
  m.notify = true;
  m.saveRiskRule();
  ASSERT_TRUE(settle(m));
  m.threshold = 100;
  m.notify = false;
  m.metric = PortfolioRiskMetric::cashBelow;
  m.saveRiskRule();
  ASSERT_TRUE(settle(m));

  m.refreshAndCheckRisk();
  ASSERT_TRUE(settle(m));
  ASSERT_FALSE(m.error) << *m.error;
  ASSERT_EQ(m.state->riskRules->size(), 2u);
  // Copied on purpose: the operations below replace the model's state and delete this rule, yet
  // its id is still needed.
  const PortfolioRiskRule notified = (*m.state->riskRules)[0];
  EXPECT_FALSE(notified.armed);
  EXPECT_EQ(riskRuleHeadline(notified), "Largest position weight \xC2\xB7 \xE2\x89\xA5 0% \xC2\xB7 triggered");
  ASSERT_TRUE(m.state->riskHits);
  ASSERT_EQ(m.state->riskHits->size(), 2u);
  EXPECT_EQ((*m.state->riskHits)[0].notificationStatus, kAlertAcceptedStatus);
  EXPECT_EQ((*m.state->riskHits)[1].notificationStatus, "inbox only");
  // Two hits but one desktop message, since only the first rule was saved with notify set. The
  // other is recorded as "inbox only".
  EXPECT_EQ(stub.received().size(), 1u);
  // The check also brings the coordinator's portfolio store level with the ledger.
  EXPECT_EQ(r.s.coordinator->portfolioStore.portfolio().updatedAt, r.s.ledger().portfolio().updatedAt);
  EXPECT_TRUE(riskHitLine((*m.state->riskHits)[0]).ends_with(std::string(kAlertAcceptedStatus)));

  m.rearmRule(notified.id);
  ASSERT_TRUE(settle(m));
  EXPECT_TRUE((*m.state->riskRules)[0].armed);
  m.deleteRule(notified.id);
  ASSERT_TRUE(settle(m));
  ASSERT_EQ(m.state->riskRules->size(), 1u);
  // Deleting an id that no longer exists counts as done and raises no error.
  m.deleteRule(notified.id); // already gone
  ASSERT_TRUE(settle(m));
  EXPECT_FALSE(m.error);
}

TEST(PortfolioReview, APressWhileBusyIsIgnoredAndTheButtonsAreDisabled) {
  Review r;
  // start() is not used here, so make() is called directly to set up the coordinator the view
  // needs.
  r.s.make();
  r.s.ledger().addRiskRule(PortfolioRiskMetric::largestPosition, 0.5, "", false);
  PortfolioReviewView view(*r.s.coordinator);
  PortfolioReviewModel &m = view.model();
  m.start();
  ASSERT_TRUE(settle(m));
  r.s.rig.holdBackgroundWork = true;
  // The first press sets busy and queues one job; the second finds busy set and returns, so one
  // held job is expected, not two.
  m.saveRiskRule();
  m.refreshAndCheckRisk();
  ASSERT_TRUE(runUntil([&] { return !r.s.rig.heldWork.empty(); }));
  drainEvents();
  EXPECT_TRUE(m.busy);
  EXPECT_EQ(r.s.rig.heldWork.size(), 1u) << "the second press started nothing";
  EXPECT_FALSE(view.busyLine()->isHidden());
  for (QPushButton *button : view.operateButtons())
    EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
  r.s.rig.holdBackgroundWork = false;
  while (!r.s.rig.heldWork.empty()) {
    r.s.rig.release(0);
    drainEvents();
  }
  ASSERT_TRUE(settle(m));
  EXPECT_FALSE(m.busy);
  // One rule was added directly and one by the first press, giving two.
  EXPECT_EQ(m.state->riskRules->size(), 2u);
  EXPECT_TRUE(view.loadSecButton()->isEnabled());
}

TEST(PortfolioReview, AnOlderReloadNeverReplacesANewerDocument) {
  Review r;
  PortfolioReviewModel &m = r.start();
  r.s.rig.holdBackgroundWork = true;
  m.reload();
  m.reload();
  ASSERT_TRUE(runUntil([&] { return r.s.rig.heldWork.size() == 2; }));
  // Index 1 is the later reload, so the two reads finish in reverse order.
  r.s.rig.release(1); // the newer read first
  drainEvents();
  // Added after the newer read was delivered but before the older one runs. The older read can
  // therefore see this rule, and its absence from the model's state shows that the late result was
  // discarded.
  r.s.ledger().addRiskRule(PortfolioRiskMetric::largestPosition, 0.5, "", false);
  r.s.rig.release(0);
  r.s.rig.holdBackgroundWork = false;
  ASSERT_TRUE(settle(m));
  EXPECT_FALSE(m.state->riskRules) << "the older read was dropped";
}

} // namespace
} // namespace lv
