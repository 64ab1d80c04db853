// Both sections in their host window, driven through their controls.
#include "tests/app/portfolio/PortfolioSectionsRig.hpp"

#include "app/portfolio/PaperLedgerManagementModel.hpp"
#include "app/portfolio/PaperLedgerManagementView.hpp"
#include "app/portfolio/PortfolioReviewModel.hpp"
#include "app/portfolio/PortfolioReviewView.hpp"
#include "app/portfolio/PortfolioSectionsHost.hpp"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace lv {
namespace {

using namespace lv::testing;

// Plays a user at the two portfolio sections: widgets are found by visible text, placeholder or
// object name, then clicked or typed into, and the outcome is read back from the widgets and the
// state behind them. A rig seeds the ledger before it makes what the host is built from, so the
// sections open on existing data. The ledger and review models finish work through the event loop,
// so hostSettled has to succeed after each step that starts work, before its result is checked.
template <class W> W *childWithText(QWidget &root, const QString &text) {
  for (W *child : root.findChildren<W *>())
    if (child->text() == text && !child->isHidden())
      return child;
  return nullptr;
}

// Takes the first field whose placeholder matches exactly. Unlike childWithText it does not skip
// hidden widgets, and it returns null when nothing matches.
QLineEdit *fieldWithPlaceholder(QWidget &root, const QString &placeholder) {
  for (QLineEdit *field : root.findChildren<QLineEdit *>())
    if (field->placeholderText() == placeholder)
      return field;
  return nullptr;
}

// The ledger model is waited on first. If it does not settle, the result is false and the review
// model is not waited on at all.
bool hostSettled(PortfolioSectionsHost &host) {
  return settle(host.ledgerView()->model()) && settle(host.reviewView()->model());
}

TEST(SectionsHost, OpensAnArchiveRecordsAReceiptAndManagesARiskRule) {
  SectionsRig s;
  s.createLedgerWithAppleLot("First");
  // Created after First, so opening First further down is a real change of portfolio.
  s.ledger().createPortfolio("Second", 5000, at("2025-08-02T00:00:00Z"));
  PortfolioSectionsHost host(s.make());
  host.resize(1100, 1400);
  host.show();
  ASSERT_TRUE(hostSettled(host));
  PaperLedgerManagementView &ledger = *host.ledgerView();
  ASSERT_EQ(ledger.picker()->count(), 2);
  EXPECT_FALSE(ledger.openButton()->isEnabled());
  ledger.picker()->setCurrentIndex(1);
  // QComboBox sends activated only for a user's choice, not for setCurrentIndex, so the signal is
  // emitted by hand.
  emit ledger.picker()->activated(1);
  ASSERT_TRUE(ledger.openButton()->isEnabled());
  QTest::mouseClick(ledger.openButton(), Qt::LeftButton);
  ASSERT_TRUE(hostSettled(host));
  EXPECT_EQ(s.coordinator->portfolioStore.portfolio().profile->name, "First");
  // The bytes C2 B7 are the UTF-8 form of the middle dot, which is what toStdString yields.
  EXPECT_EQ(ledger.picker()->currentText().toStdString(), "First \xC2\xB7 1 position \xC2\xB7 active");
  EXPECT_FALSE(host.reviewView()->placeholder()->isVisible());

  QTest::keyClicks(fieldWithPlaceholder(ledger, "Ticker"), "aapl");
  QTest::keyClicks(fieldWithPlaceholder(ledger, "Cash received USD"), "2.60");
  // Key clicks insert at the cursor, so a date already in the field would otherwise run together
  // with the typed one.
  fieldWithPlaceholder(ledger, "Payment YYYY-MM-DD")->clear();
  QTest::keyClicks(fieldWithPlaceholder(ledger, "Payment YYYY-MM-DD"), "2025-08-14");
  QTest::keyClicks(fieldWithPlaceholder(ledger, "Source HTTPS URL"), "https://investor.apple.com/");
  QTest::mouseClick(childWithText<QPushButton>(ledger, "Record paper cash receipt"), Qt::LeftButton);
  ASSERT_TRUE(hostSettled(host));
  EXPECT_FALSE(ledger.errorLine()->isVisible()) << ledger.errorLine()->text().toStdString();
  EXPECT_TRUE(childWithText<QLabel>(ledger, "$2.60"));

  PortfolioReviewView &review = *host.reviewView();
  review.thresholdField()->selectAll();
  // A threshold of 0 is what lets the later check trigger the rule; the selection made first means
  // it replaces the old value.
  QTest::keyClicks(review.thresholdField(), "0");
  QTest::mouseClick(childWithText<QPushButton>(review, "Save risk rule"), Qt::LeftButton);
  ASSERT_TRUE(hostSettled(host));
  QPushButton *rearm = childWithText<QPushButton>(review, "Rearm");
  ASSERT_TRUE(rearm);
  EXPECT_FALSE(rearm->isEnabled()) << "a new rule is armed";
  // The button keeps its "&" doubled, so Qt shows it rather than reading a mnemonic.
  QTest::mouseClick(childWithText<QPushButton>(review, "Refresh && check risk"), Qt::LeftButton);
  ASSERT_TRUE(hostSettled(host));
  EXPECT_FALSE(review.errorLine()->isVisible()) << review.errorLine()->text().toStdString();
  // Looked up again, so the test does not depend on the row's widgets surviving the refresh.
  rearm = childWithText<QPushButton>(review, "Rearm");
  ASSERT_TRUE(rearm && rearm->isEnabled()) << "the check triggered the rule";
  QTest::mouseClick(rearm, Qt::LeftButton);
  ASSERT_TRUE(hostSettled(host));
  EXPECT_TRUE(review.model().state->riskRules->front().armed);
  QTest::mouseClick(childWithText<QPushButton>(review, "Delete"), Qt::LeftButton);
  ASSERT_TRUE(hostSettled(host));
  EXPECT_TRUE(review.model().state->riskRules->empty());
  // Null here means that no visible Rearm button is left, since childWithText passes over hidden
  // ones.
  EXPECT_FALSE(childWithText<QPushButton>(review, "Rearm"));
}

// With a portfolio open, Return in the review's one-line entries presses the button of their row.
TEST(SectionsHost, ReturnInAReviewEntryPressesItsButton) {
  const struct Case {
    const char *what;
    const char *entry;
    const char *action;
    const char *typed;
  } cases[] = {
      {"risk rule threshold", "portfolio_risk_threshold", "Save risk rule", "5"},
      {"dividend ticker", "portfolio_dividend_ticker", "Find Yahoo ex-dividend events", "AAPL"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own rig, so the first entry's saved result cannot affect the second.
    SectionsRig s;
    s.createLedgerWithAppleLot();
    PortfolioSectionsHost host(s.make());
    host.resize(1100, 1400);
    host.show();
    ASSERT_TRUE(hostSettled(host));
    PortfolioReviewView &review = *host.reviewView();
    auto *entry = review.findChild<QLineEdit *>(QString::fromLatin1(c.entry));
    QPushButton *action = childWithText<QPushButton>(review, QString::fromLatin1(c.action));
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(entry->isVisible());
    entry->setFocus(Qt::TabFocusReason);
    entry->selectAll();
    QTest::keyClicks(entry, QString::fromLatin1(c.typed));
    ASSERT_TRUE(action->isVisible() && action->isEnabled());
    // The spy tells a missing press (0) from a doubled one (2); checking only the outcome could
    // hide the latter.
    QSignalSpy clicks(action, &QAbstractButton::clicked);
    QTest::keyClick(entry, Qt::Key_Return);
    EXPECT_EQ(clicks.count(), 1);
    ASSERT_TRUE(hostSettled(host));
  }
}

} // namespace
} // namespace lv
