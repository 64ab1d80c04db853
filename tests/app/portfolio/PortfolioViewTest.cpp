// The portfolio page offscreen over the real ledger on a scratch file: the final block, setup and
// new-portfolio flow, entry enabling, recording under two time zones, selection upkeep, the book.
#include "app/kit/DegradedBanner.hpp"
#include "app/kit/FieldLimit.hpp"
#include "app/kit/PremiumField.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/OptionChip.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/PremiumTextField.hpp"
#include "app/kit/SlidingTabBar.hpp"
#include "app/kit/SurfacePanel.hpp"
#include "app/portfolio/PortfolioBookPanels.hpp"
#include "app/portfolio/PortfolioEntryForms.hpp"
#include "app/portfolio/PortfolioHeroSetup.hpp"
#include "app/portfolio/PortfolioHoldingsBook.hpp"
#include "app/portfolio/PortfolioScreenModel.hpp"
#include "app/portfolio/PortfolioView.hpp"
#include "app/core/AppCoordinatorPortfolio.hpp"
#include "core/foundation/Text.hpp"
#include "core/portfolio/NativePortfolioService.hpp"
#include "core/settings/Watchlist.hpp"
#include "tests/app/portfolio/PortfolioSectionsRig.hpp"

#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTextDocument>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace lv {
namespace {

using namespace lv::testing;

// Sets just the fields these tests read; the rest keep their defaults. The quantity of 1 is a
// filler, so marketValue is not derived from it and can be picked freely to steer the sort order.
PortfolioHolding screenHolding(const std::string &ticker, double marketValue, std::string thesis = {}) {
  PortfolioHolding holding;
  holding.ticker = ticker;
  holding.marketValue = marketValue;
  holding.quantity = 1;
  holding.thesis = std::move(thesis);
  return holding;
}

// A snapshot the page takes as loaded, in contrast to notLoaded() and loadError(). Cash and equity
// are fixed and do not add up with the holdings passed in. With no holdings, profile or orders it
// counts as an empty ledger and leads to setup.
PortfolioSnapshot normalSnapshot(std::vector<PortfolioHolding> holdings = {}) {
  PortfolioSnapshot snapshot;
  snapshot.dataStatus = "simulated";
  snapshot.cash = 1000;
  snapshot.equity = 10000;
  snapshot.holdings = std::move(holdings);
  return snapshot;
}

// Sets TZ for one scope and restores it.
class ScopedZone {
public:
  // Must be built before the rig and the view, so that what they derive from the clock already
  // uses this zone. Declared first in a scope, it is also destroyed last, after the view and
  // coordinator are gone.
  explicit ScopedZone(const char *zone) {
    // The value is copied into a string because the pointer from getenv may no longer hold the old
    // text once setenv has run.
    if (const char *old = std::getenv("TZ"))
      previous_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  // An unset TZ differs from an empty one, so the two cases are restored by different calls. The
  // tzset at the end makes the C library read the restored value.
  ~ScopedZone() {
    if (previous_)
      ::setenv("TZ", previous_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

private:
  // Empty when TZ was not set at construction.
  std::optional<std::string> previous_;
};

// Searches the whole widget tree, hidden children included, and gives null when no child has both
// the name and the type. The tests use that difference: null means the widget was not built, while
// a hidden one is found and asked for isVisible().
template <class T> T *named(QWidget &root, const char *name) {
  return root.findChild<T *>(QString::fromLatin1(name));
}

// The model is never started here, so no load runs and the store holds exactly what each case puts
// there. The getters work out their answers when called, which is why the flag can be assigned
// directly without edit().
TEST(PortfolioScreen, FinalBlockFollowsStatusProfileHoldingsAndOrders) {
  SectionsRig rig;
  AppCoordinator &coordinator = rig.make();
  PortfolioScreenModel model(coordinator);
  using Block = PortfolioScreenModel::FinalBlock;
  PortfolioSnapshot withProfile = normalSnapshot();
  // The profile is the sole thing that sets this snapshot apart from the empty ledger: it has no
  // holdings and no orders, so the named cases show that a profile alone is enough for the book.
  withProfile.profile = PortfolioProfile{};
  withProfile.profile->name = "Growth ideas";
  struct Case {
    const char *description;
    PortfolioSnapshot snapshot;
    bool withOrders;
    bool starting;
    Block block;
    bool needsSetup;
    const char *name;
  };
  // finalBlock() and needsSetup() are separate answers. With a load error while starting anew the
  // banner still wins the block, although needsSetup() is already true. Starting anew over a named
  // ledger brings setup back but keeps showing the old name, since nothing has been created yet.
  const Case cases[] = {
      {"not loaded", PortfolioSnapshot::notLoaded(), false, false, Block::loadBanner, false, "Paper Portfolio"},
      {"load error", PortfolioSnapshot::loadError("disk gone"), false, false, Block::loadBanner, false,
       "Paper Portfolio"},
      {"load error while starting anew", PortfolioSnapshot::loadError("disk gone"), false, true, Block::loadBanner,
       true, "Paper Portfolio"},
      {"empty ledger", normalSnapshot(), false, false, Block::setup, true, "Paper Portfolio"},
      {"holdings without a profile", normalSnapshot({screenHolding("AAPL", 100)}), false, false, Block::book, false,
       "Paper Portfolio"},
      {"orders only", normalSnapshot(), true, false, Block::book, false, "Paper Portfolio"},
      {"a named ledger", withProfile, false, false, Block::book, false, "Growth ideas"},
      {"a named ledger while starting anew", withProfile, false, true, Block::setup, true, "Growth ideas"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    coordinator.portfolioStore.portfolio.set(c.snapshot);
    // An order with nothing but an id is enough, as the case turns on whether the list is empty.
    // The list is written for each case so that an order does not leak into the next one.
    coordinator.portfolioStore.orders.set(c.withOrders ? std::vector<ExecutionOrder>{ExecutionOrder{.id = "o1"}}
                                                       : std::vector<ExecutionOrder>{});
    model.isStartingNewPortfolio = c.starting;
    EXPECT_EQ(model.finalBlock(), c.block);
    EXPECT_EQ(model.needsSetup(), c.needsSetup);
    EXPECT_EQ(model.portfolioName(), c.name);
  }
}

// Walks the page through its states in order: banner before the first load, setup once the load
// finds no ledger, then the book after creation. Building the view does not load; show() does.
TEST(PortfolioScreen, FirstShowingLoadsAnEmptyLedgerAndCreatesAPortfolio) {
  SectionsRig rig;
  AppCoordinator &coordinator = rig.make();
  PortfolioView view(coordinator);
  view.resize(1400, 900);
  ASSERT_NE(view.loadBanner(), nullptr);
  EXPECT_NE(view.loadBanner()->accessibleName().indexOf("Local paper portfolio has not loaded; no balance is available yet."), -1);
  ASSERT_NE(view.loadBanner()->actionButton(), nullptr);
  EXPECT_EQ(view.loadBanner()->actionButton()->text(), "Retry");

  view.show();
  // settle() waits for the model's running tasks to reach zero and then drains the event queue, so
  // the widgets checked below have caught up with the loaded state.
  ASSERT_TRUE(settle(view.model()));
  EXPECT_EQ(view.loadBanner(), nullptr);
  EXPECT_TRUE(view.setupSurface()->isVisible());
  EXPECT_FALSE(view.bookBlock()->isVisible());
  EXPECT_EQ(named<QWidget>(view, "portfolio_start_new"), nullptr) << "no hero buttons during setup";
  EXPECT_EQ(named<QWidget>(view, "portfolio_setup_cancel")->isVisible(), false);
  // The date comes from the rig's clock, set to 2025-08-25 20:00 UTC, and not from the day the
  // test runs.
  EXPECT_EQ(view.model().setupBaseline, "2025-08-25");
  EXPECT_TRUE(named<OptionChip>(view, "portfolio_capital_preset_100000")->isSelected());
  EXPECT_FALSE(named<OptionChip>(view, "portfolio_capital_preset_10000")->isSelected());
  auto *create = named<PremiumButton>(view, "portfolio_create");
  ASSERT_TRUE(create->isEnabled());
  // One cent under the lowest starting capital of $1,000. Going through edit() is what makes the
  // view follow: the button is already disabled on the next line, with no event drain between.
  view.model().edit([](PortfolioScreenModel &m) { m.setupCapital = "999.99"; });
  EXPECT_FALSE(create->isEnabled());
  view.model().edit([](PortfolioScreenModel &m) {
    m.setupCapital = "250000";
    m.setupName = "Growth ideas";
  });
  create->click();
  ASSERT_TRUE(settle(view.model()));
  EXPECT_TRUE(view.bookBlock()->isVisible());
  EXPECT_EQ(view.model().portfolioName(), "Growth ideas");
  // Nothing has been bought, so cash still equals the whole starting capital.
  EXPECT_DOUBLE_EQ(coordinator.portfolioStore.portfolio().cash, 250000);
  EXPECT_TRUE(view.holdingsBook()->showsEmptyState());
  // The toast is optional, so the test has to stop here if there is none, before the next line
  // dereferences it.
  ASSERT_TRUE(coordinator.toast());
  EXPECT_EQ(coordinator.toast()->message, "Portfolio \"Growth ideas\" created with $250,000 virtual cash.");
}

// The name field takes what the ledger accepts, and a refusal stands under the field it is about,
// after the toast has gone.
TEST(PortfolioScreen, TheSetupFieldsTakeWhatTheLedgerAcceptsAndSayWhyUnderThem) {
  SectionsRig rig;
  AppCoordinator &coordinator = rig.make();
  PortfolioView view(coordinator);
  view.resize(1180, 760);
  view.show();
  ASSERT_TRUE(settle(view.model()));
  auto *name = named<PremiumTextField>(view, "portfolio_setup_name");
  auto *capital = named<PremiumTextField>(view, "portfolio_setup_capital");
  ASSERT_NE(name, nullptr);
  ASSERT_NE(capital, nullptr);

  // 200 characters of "&", CJK and emoji: the field keeps the first 60 the ledger accepts.
  QString typed;
  // Each piece is 10 UTF-16 units but 9 graphemes, because the emoji takes a surrogate pair. The
  // loop counts units and stops at 400, which is 40 pieces or 360 graphemes, far over the limit of
  // 60.
  while (typed.size() < 400)
    typed += QString::fromUtf8("R&D \u6210\u957F \U0001F680 ");
  // Clearing first leaves no earlier text to share the limit with the inserted one. insert() then
  // takes the route of an edit at the cursor rather than replacing the text with setText().
  name->lineEdit()->clear();
  name->lineEdit()->insert(typed);
  // The limit counts graphemes, not QString units. Sixty of them are six whole pieces (54) and six
  // more characters, 66 UTF-16 units in all, so a cut at 60 units would lose text the ledger
  // accepts.
  EXPECT_EQ(graphemeCount(view.model().setupName), kPortfolioNameLimit);
  // The cut is said under the field, not done without a word, until an edit that fits.
  QLabel *note = name->field()->refusalLabel();
  // The same label carries both the note about a cut and, further down, the ledger's refusal, so a
  // field shows one message at a time.
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(note->isVisibleTo(name));
  EXPECT_EQ(note->text().toStdString(), "Cut to the first 60 characters: a portfolio name holds at most 60.");
  // The kept text is exactly at the limit. Putting it back over the selection is an edit that
  // needs no cut, which shows that 60 itself is allowed and that the note goes without the name
  // changing.
  const QString kept = name->text();
  name->lineEdit()->selectAll();
  name->lineEdit()->insert(kept);
  EXPECT_FALSE(note->isVisibleTo(name)) << "an edit that fits takes the note away";

  struct Case {
    const char *description;
    const char *capitalText;
    PremiumTextField *under; // the field the refusal stands under; null: none
    const char *refusal;
  } cases[] = {
      {"a capital the ledger refuses", "2000000000", capital,
       "Unable to create portfolio: Portfolio setup rejected: starting capital must be between $1,000 and $1,000,000,000."},
      {"the next one is created", "100000", nullptr, ""},
  };
  // The order of the cases matters. The refused one leaves the setup form open for another try,
  // and the second one must take its message away and create the ledger whose name is checked at
  // the end.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    // Two billion is twice the upper limit, yet the create button still accepts the click; the
    // refusal comes back from the attempt to create. The lower limit differs in that the button is
    // disabled below it.
    view.model().edit([&](PortfolioScreenModel &m) { m.setupCapital = c.capitalText; });
    named<PremiumButton>(view, "portfolio_create")->click();
    ASSERT_TRUE(settle(view.model()));
    coordinator.dismissToast();
    drainEvents();
    // Both fields are checked in each case, so a refusal about the capital that also appeared
    // under the name would fail.
    for (PremiumTextField *field : {name, capital}) {
      QLabel *line = field->field()->refusalLabel();
      // The label may not exist, hence the null check. isVisibleTo(field) asks about the label's
      // own state; isVisible() would also be false just because the setup surface has given way to
      // the book after a successful creation.
      const bool shown = line && line->isVisibleTo(field);
      EXPECT_EQ(shown, field == c.under);
      if (field == c.under && shown) {
        EXPECT_EQ(line->text().toStdString(), c.refusal);
      }
    }
  }
  // Read back after creation: the name arrives with all 60 graphemes, so field and ledger agree on
  // how they count.
  EXPECT_EQ(graphemeCount(view.model().portfolioName()), kPortfolioNameLimit);
}

TEST(PortfolioScreen, AnUnreadableLedgerShowsTheBannerAndRetryLoadsAgain) {
  SectionsRig rig;
  const std::filesystem::path ledger = rig.rig.folder.path / "ledger" / "portfolio.json";
  // The broken file has to be in place before the view is shown, since that starts the first load.
  // The stream on the next line is a temporary, so it is flushed and closed by the end of its
  // statement.
  std::filesystem::create_directories(ledger.parent_path());
  std::ofstream(ledger) << "not a ledger";
  AppCoordinator &coordinator = rig.make();
  PortfolioView view(coordinator);
  view.resize(1400, 900);
  view.show();
  ASSERT_TRUE(settle(view.model()));
  ASSERT_NE(view.loadBanner(), nullptr);
  // Just the fixed opening of the message is compared; the reason that follows the colon is left
  // open.
  EXPECT_NE(view.loadBanner()->accessibleName().indexOf(
                "Local paper portfolio could not be loaded; balances are hidden: "),
            -1);
  EXPECT_FALSE(view.setupSurface()->isVisible());
  EXPECT_FALSE(view.bookBlock()->isVisible());
  EXPECT_EQ(named<QWidget>(view, "portfolio_refresh_prices"), nullptr) << "no hero buttons without balances";

  // With the file gone the ledger counts as empty, not as failed. Retry therefore ends in setup,
  // which shows that the button really reads the disk again instead of repeating the stored error.
  std::filesystem::remove(ledger);
  view.loadBanner()->actionButton()->click();
  ASSERT_TRUE(settle(view.model()));
  EXPECT_EQ(view.loadBanner(), nullptr);
  EXPECT_TRUE(view.setupSurface()->isVisible());
}

TEST(PortfolioScreen, NewPortfolioFlowConfirmsCancelsAndReturnsToTheBook) {
  SectionsRig rig;
  // The lot is recorded before the first load, so that load already finds a holding and selects it
  // without a click.
  rig.createLedgerWithAppleLot("Core");
  AppCoordinator &coordinator = rig.make();
  PortfolioView view(coordinator);
  view.resize(1400, 900);
  view.show();
  ASSERT_TRUE(settle(view.model()));
  ASSERT_TRUE(view.bookBlock()->isVisible());
  EXPECT_EQ(view.model().selectedHoldingTicker, std::optional<std::string>("AAPL")) << "first load selects";

  // The click returns with the question still open, so it does not block in a dialog loop of its
  // own. The button is looked up again for the second round because the hero buttons come and go
  // with the page's state.
  named<QAbstractButton>(view, "portfolio_start_new")->click();
  ASSERT_NE(view.confirmation(), nullptr);
  named<QPushButton>(*view.confirmation(), "portfolio_confirm_cancel")->click();
  drainEvents();
  // Two separate flags: confirmNewPortfolio stands for the open question, isStartingNewPortfolio
  // for the setup form that follows a yes. Cancelling has to leave both false.
  EXPECT_FALSE(view.model().confirmNewPortfolio);
  EXPECT_FALSE(view.model().isStartingNewPortfolio);

  named<QAbstractButton>(view, "portfolio_start_new")->click();
  ASSERT_NE(view.confirmation(), nullptr);
  named<QPushButton>(*view.confirmation(), "portfolio_confirm_start")->click();
  drainEvents();
  EXPECT_TRUE(view.model().isStartingNewPortfolio);
  EXPECT_TRUE(view.setupSurface()->isVisible());
  EXPECT_FALSE(view.bookBlock()->isVisible());
  EXPECT_EQ(named<QWidget>(view, "portfolio_status_rail"), nullptr);
  // The cancel button shows here because there is a book to go back to; on a first showing with an
  // empty ledger it stays hidden. Leaving setup this way creates nothing and brings the status
  // rail back at once.
  auto *cancel = named<QAbstractButton>(view, "portfolio_setup_cancel");
  ASSERT_TRUE(cancel->isVisible());
  cancel->click();
  EXPECT_TRUE(view.bookBlock()->isVisible());
  EXPECT_NE(named<QWidget>(view, "portfolio_status_rail"), nullptr);
}

TEST(PortfolioScreen, EntryEnablingRules) {
  SectionsRig rig;
  AppCoordinator &coordinator = rig.make();
  PortfolioScreenModel model(coordinator);
  // A loaded snapshot is needed first: without one both rules answer false whatever the fields
  // hold, and the cases below would prove nothing.
  coordinator.portfolioStore.portfolio.set(normalSnapshot());
  struct RecordCase {
    const char *description;
    const char *ticker;
    const char *quantity;
    const char *price;
    bool enabled;
  };
  // The ticker is trimmed before the check but the numbers are not, so " aapl" passes and "10 "
  // does not. Infinity is greater than zero and passes, while no comparison with nan holds. The
  // infinite quantity is left for the ledger to refuse.
  const RecordCase records[] = {
      {"filled in", " aapl", "10", "185.20", true},
      {"ticker of spaces", "   ", "10", "185.20", false},
      {"price of zero", "AAPL", "10", "0", false},
      {"decimal comma", "AAPL", "10", "185,20", false},
      {"infinite quantity passes", "AAPL", "inf", "185.20", true},
      {"not-a-number price", "AAPL", "10", "nan", false},
      {"trailing space", "AAPL", "10 ", "185.20", false},
  };
  for (const RecordCase &c : records) {
    SCOPED_TRACE(c.description);
    model.recordTicker = c.ticker;
    model.recordQuantity = c.quantity;
    model.recordPrice = c.price;
    EXPECT_EQ(model.canRecordHolding(), c.enabled);
  }
  struct TradeCase {
    const char *description;
    const char *ticker;
    const char *action;
    const char *quantity;
    bool enabled;
  };
  // Stricter than the record rule: an infinite quantity is refused here, before an order is
  // placed. The side must match in lower case, so "Buy" does not count as "buy".
  const TradeCase trades[] = {
      {"the store's defaults", "AAPL", "buy", "10", true},
      {"sell", "AAPL", "sell", "0.5", true},
      {"ticker of spaces and a line break", " \n ", "buy", "10", false},
      {"infinite quantity", "AAPL", "buy", "inf", false},
      {"capitalised side", "AAPL", "Buy", "10", false},
      {"negative quantity", "AAPL", "buy", "-1", false},
  };
  for (const TradeCase &c : trades) {
    SCOPED_TRACE(c.description);
    coordinator.setManualOrderTicker(c.ticker);
    coordinator.portfolioStore.manualOrderAction.set(c.action);
    coordinator.setManualOrderQuantity(c.quantity);
    EXPECT_EQ(model.canSubmitManualOrder(), c.enabled);
  }
  // Puts valid entries back into both forms, because the last cases left invalid ones. From here
  // on a false answer can come only from the snapshot or the running order.
  coordinator.setManualOrderTicker("AAPL");
  coordinator.portfolioStore.manualOrderAction.set("buy");
  coordinator.setManualOrderQuantity("10");
  model.recordTicker = "AAPL";
  model.recordQuantity = "1";
  model.recordPrice = "1";
  for (const PortfolioSnapshot &unavailable : {PortfolioSnapshot::notLoaded(), PortfolioSnapshot::loadError("x")}) {
    coordinator.portfolioStore.portfolio.set(unavailable);
    EXPECT_FALSE(model.canRecordHolding());
    EXPECT_FALSE(model.canSubmitManualOrder());
  }
  // The loaded snapshot is restored so that the order in progress is the one remaining reason for
  // the button to be disabled.
  coordinator.portfolioStore.portfolio.set(normalSnapshot());
  coordinator.portfolioStore.isPlacingManualOrder.set(true);
  EXPECT_FALSE(model.canSubmitManualOrder());
}

// A click in the full trade-date field and then digits, as a user types a year or a day.
TEST(PortfolioScreen, DigitsTypedAfterAClickReplaceTheClickedPartOfTheTradeDate) {
  struct Case {
    const char *what;
    int character; // the clicked character of "yyyy-MM-dd"
    const char *typed;
    const char *stored;
  } cases[] = {{"the year", 1, "2024", "2024-08-25"}, {"the day", 9, "03", "2025-08-03"}};
  // Each case gets its own zone, rig and view, since the typed date would otherwise carry over
  // into the next one. A portfolio is created because the entry forms belong to the book, which an
  // empty ledger does not show.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScopedZone zone("UTC");
    SectionsRig rig;
    rig.ledger().createPortfolio("Dates", 100000, at("2025-08-01T00:00:00Z"));
    AppCoordinator &coordinator = rig.make();
    PortfolioView view(coordinator);
    view.resize(1400, 900);
    view.show();
    ASSERT_TRUE(settle(view.model()));
    // The typed digits replace one part and leave the others, so the expected dates hold only from
    // this starting value: 2024 over the year gives 2024-08-25, 03 over the day gives 2025-08-03.
    ASSERT_EQ(view.model().recordDate, "2025-08-25");
    QDateEdit *date = view.addPanel()->recordDateEdit();
    auto *entry = date->findChild<QLineEdit *>();
    ASSERT_NE(entry, nullptr);
    const QFontMetrics metrics(entry->font());
    const QString shown = entry->text();
    // Aims at the middle of the clicked character by averaging the text widths before and after
    // it. For character 9 these are the widths of "2025-08-2" and "2025-08-25", so the click lands
    // on the last digit in whatever font is in use.
    const int x = entry->contentsRect().left() + entry->textMargins().left() + 2 +
                  (metrics.horizontalAdvance(shown.left(c.character)) + metrics.horizontalAdvance(shown.left(c.character + 1))) / 2;
    QTest::mouseClick(entry, Qt::LeftButton, {}, QPoint(x, entry->height() / 2));
    // The keys go to the date edit and not to its inner line edit, which passes its focus on to
    // the date edit.
    QTest::keyClicks(date, QString::fromLatin1(c.typed));
    EXPECT_EQ(view.model().recordDate, c.stored) << entry->text().toStdString();
  }
}

// The picked calendar day is the stored day wherever the user is: 20:00 UTC is already the next
// day at UTC+14 and still the same day at UTC-11.
TEST(PortfolioScreen, ARecordedLotKeepsThePickedDayInEveryZone) {
  struct Case {
    const char *zone;
    const char *today;
  };
  // 20:00 UTC on the 25th is 10:00 on the 26th at UTC+14 and 09:00 on the 25th at UTC-11.
  const Case cases[] = {{"Pacific/Kiritimati", "2025-08-26"}, {"Pacific/Pago_Pago", "2025-08-25"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.zone);
    ScopedZone zone(c.zone);
    SectionsRig rig;
    rig.ledger().createPortfolio("Zones", 100000, at("2025-08-01T00:00:00Z"));
    AppCoordinator &coordinator = rig.make();
    PortfolioView view(coordinator);
    view.resize(1400, 900);
    view.show();
    ASSERT_TRUE(settle(view.model()));
    EXPECT_EQ(view.model().recordDate, c.today);
    // The latest day on offer is the user's own today, so at UTC+14 the 26th can be picked
    // although it is still the 25th in UTC.
    EXPECT_EQ(view.addPanel()->recordDateEdit()->maximumDate().toString(Qt::ISODate).toStdString(), c.today);
    view.addPanel()->recordDateEdit()->setDate(QDate(2025, 8, 20));
    EXPECT_EQ(view.model().recordDate, "2025-08-20");
    view.model().edit([](PortfolioScreenModel &m) {
      m.recordTicker = " aapl";
      m.recordQuantity = "10";
      m.recordPrice = "185.2";
      m.recordNote = "Core position";
    });
    auto *record = view.addPanel()->recordButton();
    ASSERT_TRUE(record->isEnabled());
    record->click();
    // Checked before settling: recording runs as a task, and the flag and the button's text change
    // during the click itself.
    EXPECT_TRUE(view.model().isRecording);
    EXPECT_EQ(record->text(), "Recording\xE2\x80\xA6");
    ASSERT_TRUE(settle(view.model()));
    const std::vector<ExecutionOrder> orders = rig.ledger().orders();
    ASSERT_FALSE(orders.empty());
    // The day must be stored as picked, not as local midnight turned into UTC. At UTC+14 that
    // midnight is 10:00 UTC on the day before, and the lot would read 2025-08-19.
    EXPECT_EQ(orders.front().createdAt.substr(0, 10), "2025-08-20");
    EXPECT_EQ(orders.front().ticker, "AAPL");
    EXPECT_FALSE(view.model().isRecording);
    EXPECT_TRUE(view.model().recordTicker.empty());
    EXPECT_TRUE(view.model().recordPrice.empty());
    EXPECT_TRUE(view.model().recordNote.empty());
    EXPECT_EQ(view.model().recordDate, "2025-08-20") << "the trade date keeps its value";
    // The store was refreshed from the ledger after recording, so the page shows the order without
    // another load.
    EXPECT_EQ(coordinator.portfolioStore.orders(), orders);
    EXPECT_EQ(view.model().selectedHoldingTicker, std::optional<std::string>("AAPL"));
  }
}

TEST(PortfolioScreen, ARefusedLotKeepsTheFields) {
  SectionsRig rig;
  rig.ledger().createPortfolio("Refusals", 100000, at("2025-08-01T00:00:00Z"));
  AppCoordinator &coordinator = rig.make();
  PortfolioScreenModel model(coordinator);
  // With no view to show, the test starts the model itself; this runs the first load that the page
  // otherwise sets off.
  model.start();
  ASSERT_TRUE(settle(model));
  model.edit([](PortfolioScreenModel &m) {
    m.recordTicker = "AAPL";
    m.recordQuantity = "inf";
    m.recordPrice = "185.2";
  });
  // An infinite quantity gets past the enabling rule, so this attempt reaches the ledger and tests
  // its refusal rather than a disabled button.
  ASSERT_TRUE(model.canRecordHolding());
  model.recordHolding();
  ASSERT_TRUE(settle(model));
  ASSERT_TRUE(coordinator.toast());
  EXPECT_EQ(coordinator.toast()->type, ToastType::error);
  EXPECT_TRUE(coordinator.toast()->message.starts_with("Unable to record holding: ")) << coordinator.toast()->message;
  EXPECT_FALSE(model.isRecording);
  // The fields are cleared after success only; after a refusal they stay so that the user can
  // correct the entry.
  EXPECT_EQ(model.recordQuantity, "inf");
  EXPECT_EQ(model.recordTicker, "AAPL");
  EXPECT_TRUE(rig.ledger().orders().empty());
}

TEST(PortfolioScreen, AFailedPaperOrderKeepsItsWholeReasonUnderTheButtonUntilTheNextOne) {
  SectionsRig rig;
  rig.ledger().createPortfolio("Orders", 100000, at("2025-08-01T00:00:00Z"));
  // Takes the place of the good 5m answer the rig set up, so the first order fails for want of a
  // quote.
  rig.rig.portfolioHttp->route("interval=5m", 500, "{}");
  AppCoordinator &coordinator = rig.make();
  PortfolioView view(coordinator);
  view.resize(1400, 900);
  view.show();
  ASSERT_TRUE(settle(view.model()));
  view.model().edit([](PortfolioScreenModel &m) { m.entryMode = EntryMode::trade; });
  PortfolioAddPanel &panel = *view.addPanel();
  QLabel *reason = panel.tradeFailureLabel();
  ASSERT_NE(reason, nullptr);
  EXPECT_FALSE(reason->isVisibleTo(&panel)) << "nothing has failed yet";

  // The cases build on each other. The first failure must give way to the second reason, and the
  // fill must clear that. Each change is made in prepare, called inside the loop, so it does not
  // take effect while the table is being built.
  struct Case {
    const char *description;
    std::function<void()> prepare;
    std::optional<std::string> shown; // nothing: the form shows no failure
  } cases[] = {
      {"the quote service answers HTTP 500",
       [] {}, "Unable to place order: Market provider error: HTTP 500"},
      {"a quantity of words", [&] { coordinator.setManualOrderQuantity("ten"); },
       "Enter a positive numeric quantity before placing an order."},
      {"the next order fills",
       [&] {
         coordinator.setManualOrderQuantity("1");
         rig.rig.portfolioHttp->route("interval=5m", 200, chartBody({1756151400, 1756151700}, {229.1, 229.25}, "5m"));
       },
       std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    c.prepare();
    // Called on the model and not through the button, so that the quantity of words reaches the
    // order's own check whatever the button's enabled state.
    view.model().placeManualOrder();
    ASSERT_TRUE(settle(view.model()));
    // Said once, where the order was placed: no toast repeats a refusal over the holdings; a fill is
    // announced by one.
    EXPECT_EQ(coordinator.toast().has_value(), !c.shown.has_value());
    // Without this the toast of one case could still be up when the next one checks that there is
    // none.
    coordinator.dismissToast();
    drainEvents();
    EXPECT_EQ(reason->isVisibleTo(&panel), c.shown.has_value());
    if (c.shown) {
      EXPECT_EQ(reason->text().toStdString(), *c.shown);
      // The reason can carry text from the quote service, so it is shown literally and not read as
      // markup.
      EXPECT_EQ(reason->textFormat(), Qt::PlainText);
      EXPECT_TRUE(reason->wordWrap()) << "a long reason wraps instead of being cut";
      // Both positions are mapped into the panel first, because y() values relative to different
      // parents could not be compared.
      EXPECT_GT(reason->mapTo(&panel, QPoint()).y(), panel.tradeButton()->mapTo(&panel, QPoint()).y())
          << "the reason stands under the button";
    }
  }
}

// Return and Enter in an entry of the record or trade form, filled in as the trade form opens, spend
// no cash: the holding and the order take their button.
TEST(PortfolioScreen, ReturnInAnAddFormsEntryRecordsNothing) {
  struct Case {
    const char *entry; // its caption, the entry's accessible name
    EntryMode mode;
    const char *typed = ""; // what the user types there before Return
  };
  const Case cases[] = {
      {"Ticker", EntryMode::record},   {"Quantity", EntryMode::record}, {"Average price", EntryMode::record},
      {"Note / thesis (optional)", EntryMode::record}, {"Ticker", EntryMode::trade, "NVDA"}, {"Quantity", EntryMode::trade},
  };
  for (const Case &c : cases) {
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
      SCOPED_TRACE(std::string(c.entry) + (c.mode == EntryMode::record ? " to record" : " to trade") +
                   (key == Qt::Key_Return ? ", Return" : ", Enter"));
      // A fresh rig for each key, because the control click at the end records an order and
      // changes the ledger.
      SectionsRig rig;
      rig.ledger().createPortfolio("Orders", 100000, at("2025-08-01T00:00:00Z"));
      AppCoordinator &coordinator = rig.make();
      PortfolioView view(coordinator);
      view.resize(1400, 900);
      view.show();
      ASSERT_TRUE(settle(view.model()));
      // Both forms are filled in whatever the mode, so the button of the shown form is enabled and
      // a stray Return would really have something to record.
      view.model().edit([&](PortfolioScreenModel &m) {
        m.entryMode = c.mode;
        m.recordTicker = "AAPL";
        m.recordQuantity = "1";
        m.recordPrice = "100";
      });
      coordinator.setManualOrderTicker("AAPL");
      coordinator.setManualOrderQuantity("1");
      drainEvents();
      PortfolioAddPanel &panel = *view.addPanel();
      QAbstractButton *action = c.mode == EntryMode::record ? panel.recordButton() : panel.tradeButton();
      ASSERT_TRUE(action->isVisible() && action->isEnabled());
      QLineEdit *entry = nullptr;
      // "Ticker" and "Quantity" are captions in both forms, so the name alone is ambiguous; the
      // visibility check picks the entry of the form being shown.
      for (QLineEdit *candidate : panel.findChildren<QLineEdit *>())
        if (candidate->accessibleName() == QLatin1String(c.entry) && candidate->isVisible())
          entry = candidate;
      ASSERT_NE(entry, nullptr);
      if (*c.typed) {
        entry->clear();
        QTest::keyClicks(entry, QString::fromLatin1(c.typed));
      }
      const std::size_t orders = coordinator.portfolioStore.orders().size();
      QSignalSpy clicks(action, &QAbstractButton::clicked);
      // The Enter key of the number pad arrives with the keypad modifier, so the event is built
      // the way a keyboard sends it.
      QTest::keyClick(entry, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
      ASSERT_TRUE(settle(view.model()));
      EXPECT_EQ(clicks.count(), 0);
      EXPECT_EQ(coordinator.portfolioStore.orders().size(), orders) << "Return recorded an order";
      // The counter-check: with the same entries the button does add one order, so the unchanged
      // count above is due to the key and not to a form that could not be submitted.
      action->click();
      ASSERT_TRUE(settle(view.model()));
      EXPECT_EQ(coordinator.portfolioStore.orders().size(), orders + 1) << "the button records it";
    }
  }
}

TEST(PortfolioScreen, SelectionUpkeepAndTheSelectedHolding) {
  SectionsRig rig;
  AppCoordinator &coordinator = rig.make();
  coordinator.portfolioStore.portfolio.set(normalSnapshot());
  PortfolioScreenModel model(coordinator);
  model.start();
  ASSERT_TRUE(settle(model));
  // The selection follows the store without an event drain. With nothing selected, the first
  // holding in the current sort is taken: by market value, 300 comes before 100.
  coordinator.portfolioStore.portfolio.set(normalSnapshot({screenHolding("AAPL", 100), screenHolding("MSFT", 300)}));
  EXPECT_EQ(model.selectedHoldingTicker, std::optional<std::string>("MSFT"));
  model.edit([](PortfolioScreenModel &m) { m.sort = HoldingSort::ticker; });
  EXPECT_EQ(model.selectedHoldingTicker, std::optional<std::string>("MSFT")) << "a sort change keeps the selection";
  coordinator.portfolioStore.portfolio.set(
      normalSnapshot({screenHolding("AAPL", 100), screenHolding("MSFT", 300), screenHolding("NVDA", 50)}));
  EXPECT_EQ(model.selectedHoldingTicker, std::optional<std::string>("MSFT")) << "still held";
  // The selected ticker is no longer held, so a new one is chosen. NVDA comes first in the
  // snapshot, but the ticker sort puts AAPL ahead, which shows that the sorted order decides.
  coordinator.portfolioStore.portfolio.set(normalSnapshot({screenHolding("NVDA", 50), screenHolding("AAPL", 100)}));
  EXPECT_EQ(model.selectedHoldingTicker, std::optional<std::string>("AAPL")) << "first under the ticker sort";
  coordinator.portfolioStore.portfolio.set(normalSnapshot());
  EXPECT_EQ(model.selectedHoldingTicker, std::nullopt);
  EXPECT_EQ(model.selectedHolding(), std::nullopt);

  // The selected holding: exact match first in snapshot order, else the first sorted.
  model.sort = HoldingSort::marketValue;
  // The same ticker appears twice, with the smaller value first. An exact match walks the snapshot
  // and finds 100 "first", whereas a walk over the sorted list would find 500 "second".
  PortfolioSnapshot twins = normalSnapshot({screenHolding("AAPL", 100, "first"), screenHolding("MSFT", 300),
                                            screenHolding("AAPL", 500, "second")});
  coordinator.portfolioStore.portfolio.set(twins);
  model.selectedHoldingTicker = "AAPL";
  EXPECT_EQ(model.selectedHolding()->thesis, "first");
  // Matching is case-sensitive, so the lookup falls back to the first sorted holding, the one
  // worth 500. The fallback affects just the answer; the stored ticker stays as it was set.
  model.selectedHoldingTicker = "aapl";
  EXPECT_EQ(model.selectedHolding()->thesis, "second") << "no match: the largest value";
  EXPECT_EQ(model.selectedHoldingTicker, std::optional<std::string>("aapl"));
}

TEST(PortfolioScreen, BookRowsPanelsAndOpenChart) {
  SectionsRig rig;
  AppCoordinator &coordinator = rig.make();
  PortfolioView view(coordinator);
  view.resize(1400, 900);
  coordinator.portfolioStore.portfolio.set(normalSnapshot());
  view.show();
  ASSERT_TRUE(settle(view.model()));
  // The test data goes in after the load has settled, as the result of that load would otherwise
  // replace it.
  PortfolioSnapshot snapshot = normalSnapshot(
      {screenHolding("AAPL", 100), screenHolding("MSFT", 300, " "), screenHolding("NVDA", 200, "AI capex")});
  std::vector<ExecutionOrder> orders;
  // Thirteen orders, one more than the twelve the transactions panel lists.
  for (int i = 0; i < 13; ++i)
    orders.push_back(ExecutionOrder{.id = "o" + std::to_string(i), .ticker = "AAPL", .action = "buy", .quantity = 1,
                                    .orderType = "market", .status = "filled", .price = 2, .createdAt = "2025-08-20"});
  coordinator.portfolioStore.orders.set(orders);
  coordinator.portfolioStore.portfolio.set(snapshot);
  drainEvents();
  HoldingsTableModel *table = view.holdingsBook()->tableModel();
  ASSERT_EQ(table->rowCount(), 3);
  // Rows follow market value: MSFT 300, NVDA 200, AAPL 100. The identifier is built from the
  // ticker and not from the row number, so it stays with the holding when the sort changes.
  EXPECT_EQ(table->index(0).data(HoldingsTableModel::identifierRole).toString(), "portfolio_holding_MSFT");
  EXPECT_EQ(table->cells(0).thesis, " ") << "a thesis of blanks shows as stored";
  EXPECT_EQ(table->cells(2).thesis, "No thesis attached");
  EXPECT_TRUE(table->isSelected(0));
  EXPECT_EQ(view.transactionsPanel()->findChildren<QWidget *>(QRegularExpression("^portfolio_transaction_o")).size(),
            12u);

  // A click on the painted row selects it; the picker changes the order only.
  const QRect second = view.holdingsBook()->tableView()->visualRect(table->index(1));
  // visualRect() is in viewport coordinates, so the click has to go to the viewport and not to the
  // view around it.
  QTest::mouseClick(view.holdingsBook()->tableView()->viewport(), Qt::LeftButton, {}, second.center());
  EXPECT_EQ(view.model().selectedHoldingTicker, std::optional<std::string>("NVDA"));
  EXPECT_EQ(view.selectedPanel()->shownHolding()->ticker, "NVDA");
  // Sorted by ticker the rows become AAPL, MSFT, NVDA. The selection belongs to the ticker, so the
  // mark moves with NVDA from row 1 to row 2.
  view.model().edit([](PortfolioScreenModel &m) { m.sort = HoldingSort::ticker; });
  EXPECT_EQ(table->cells(0).ticker, "AAPL");
  EXPECT_TRUE(table->isSelected(2));

  // Switched on beforehand so that the check at the end can show that opening the chart leaves
  // replay mode.
  coordinator.chartStore.replayModeEnabled.set(true);
  named<QAbstractButton>(view, "portfolio_open_chart")->click();
  EXPECT_EQ(coordinator.selectedSidebar(), SidebarItem::charts) << "the sidebar switches at once";
  // The sidebar changes during the click, but the ticker may arrive later. A timeout here is not
  // checked on the spot; the expectation on the ticker below reports it.
  runUntil([&] { return coordinator.chartStore.selectedChartTicker() == "NVDA"; });
  drainEvents();
  EXPECT_EQ(coordinator.chartStore.selectedChartTicker(), "NVDA");
  EXPECT_FALSE(coordinator.chartStore.replayModeEnabled());
}

TEST(PortfolioScreen, WatchlistMenusAndTheSampleImport) {
  SectionsRig rig;
  rig.ledger().createPortfolio("Imports", 100000, at("2025-08-01T00:00:00Z"));
  AppCoordinator &coordinator = rig.make();
  PortfolioView view(coordinator);
  view.resize(1400, 900);
  view.show();
  ASSERT_TRUE(settle(view.model()));
  // With no watchlist selected the menu does not exist at all, so callers must expect null.
  // Setting the list and its id in the store is enough to bring it up.
  EXPECT_EQ(view.addPanel()->recordTickerMenu(), nullptr);
  coordinator.researchStore.watchlists.set({Watchlist{"w1", "Core Watchlist", {"AAPL", "MSFT", "NVDA"}, "", ""}});
  coordinator.researchStore.selectedWatchlistID.set(std::string("w1"));
  QToolButton *menu = view.addPanel()->recordTickerMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->text(), "From Core Watchlist");
  QStringList offered;
  for (QAction *action : menu->menu()->actions())
    offered << action->text();
  EXPECT_EQ(offered, (QStringList{"AAPL", "MSFT", "NVDA"}));
  // The two menus write to different places: this one fills the model's record field, the trade
  // menu the coordinator's order ticker.
  menu->menu()->actions().at(1)->trigger();
  EXPECT_EQ(view.model().recordTicker, "MSFT");
  view.addPanel()->tradeTickerMenu()->menu()->actions().at(2)->trigger();
  EXPECT_EQ(coordinator.manualOrderTicker(), "NVDA");

  // Cancelling the panel imports nothing; the sample rows import both lots.
  named<QAbstractButton>(view, "portfolio_import_csv")->click();
  // No answer has been queued yet, so the scripted dialog acts as one the user cancelled. The path
  // pushed below is then taken up by the second click.
  ASSERT_TRUE(settle(view.model()));
  EXPECT_TRUE(coordinator.portfolioStore.portfolio().holdings.empty());
  rig.dialogs->openAnswers.push_back(QString::fromStdString(
      rig.file("sample.csv", "ticker,quantity,price,date,note\nAAPL,10,185.20,2025-08-04,Core position\n").string()));
  named<QAbstractButton>(view, "portfolio_import_csv")->click();
  ASSERT_TRUE(settle(view.model()));
  ASSERT_EQ(coordinator.portfolioStore.portfolio().holdings.size(), 1u);
  EXPECT_EQ(coordinator.portfolioStore.portfolio().holdings[0].thesis, "Core position");
}

// The tooltip as the user reads it.
QString shownTip(const QWidget &widget) {
  // A tooltip that Qt would treat as rich text is decoded through a document, so an escaped "&"
  // compares as the single character the user sees. A plain one is returned unchanged.
  QTextDocument document;
  document.setHtml(widget.toolTip());
  return Qt::mightBeRichText(widget.toolTip()) ? document.toPlainText() : widget.toolTip();
}

// The page at the main window's least width and at two roomier ones: the table keeps every column
// with room for its thesis, and the entry forms get the width their picker and fields need, their
// watchlist menu staying within them with a long name elided.
TEST(PortfolioScreen, TheBookGivesTheTableAndTheFormsTheirRoom) {
  struct Case {
    const char *description;
    int width;   // of the page
    int thesis;  // the least the thesis column keeps
  };
  // The page gets the window's width less 282, so the first two cases are 898 and 1318 wide.
  const Case cases[] = {
      {"the main window at its least width", 1180 - 282, 60},
      {"the main window at 1600 wide", 1600 - 282, kHoldingThesisRoomyWidth},
      {"a window wide enough for both columns side by side", 1900, kHoldingThesisRoomyWidth},
  };
  // Trimmed because each repeat ends in a space, which would otherwise be left at the end of the
  // name. The ampersands, accents, CJK and emoji test escaping and eliding together.
  const QString longName = QString("Zéphyr & R&D · Zürich 研究バスケット 🚀📈 Crème brûlée & 東京 🌸 ").repeated(5).trimmed();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    SectionsRig rig;
    rig.createLedgerWithAppleLot();
    // Gives the second row a thesis to look up. Ten AAPL outweigh two MSFT, 2,000 against 800 at
    // cost, so MSFT stands at index 1 under the default sort.
    rig.ledger().recordHolding("MSFT", 2, 400, at("2025-08-08T00:00:00Z"), "Cloud margins keep expanding");
    AppCoordinator &coordinator = rig.make();
    coordinator.researchStore.watchlists.set({Watchlist{"w1", longName.toStdString(), {"AAPL", "MSFT"}, "", ""}});
    coordinator.researchStore.selectedWatchlistID.set(std::string("w1"));
    PortfolioView view(coordinator);
    view.resize(c.width, 760);
    view.show();
    ASSERT_TRUE(settle(view.model()));
    drainEvents();

    HoldingsTableView *table = view.holdingsBook()->tableView();
    ASSERT_GT(view.holdingsBook()->tableModel()->rowCount(), 0);
    const QRect row = table->visualRect(view.holdingsBook()->tableModel()->index(0));
    const QRect content = row.adjusted(12, 12, -12, -12);
    const std::array<QRect, kHoldingColumns> cells = holdingCellRects(content);
    // The last column is the thesis, which makes index kHoldingColumns - 2 the last of the fixed
    // ones. QRect::right() is the last pixel inside the rectangle, so the viewport's limit is its
    // width minus 1.
    EXPECT_LE(cells[kHoldingColumns - 2].right(), std::min(content.right(), table->viewport()->width() - 1))
        << "the fixed columns end inside a row " << row.width() << " px wide";
    EXPECT_GE(cells.back().width(), c.thesis) << "the thesis column";
    EXPECT_EQ(view.holdingsBook()->tableModel()->index(1).data(Qt::ToolTipRole).toString(),
              "Cloud margins keep expanding")
        << "a thesis cut short shows whole in its row's tooltip";

    PortfolioAddPanel *add = view.addPanel();
    EXPECT_GE(add->width(), add->minimumSizeHint().width());
    const auto *picker = add->findChild<SlidingTabBar *>("portfolio_entry_mode");
    ASSERT_NE(picker, nullptr);
    EXPECT_GE(picker->width(), picker->sizeHint().width()) << "every entry mode shows whole";
    // Fields of the form that is not shown are skipped; being hidden, they need not have been
    // given a laid-out size.
    for (const PremiumTextField *field : add->findChildren<PremiumTextField *>()) {
      if (field->isVisible()) {
        EXPECT_GE(field->height(), field->minimumSizeHint().height()) << field->accessibleName().toStdString();
      }
    }

    QToolButton *menu = add->recordTickerMenu();
    ASSERT_NE(menu, nullptr);
    // A single "&" in a button's text marks a shortcut letter, so each one in the name has to be
    // doubled to show. The ellipsis checked next proves that the long name was cut.
    EXPECT_TRUE(menu->text().startsWith("From Z\u00e9phyr && R&&D")) << menu->text().toStdString();
    EXPECT_TRUE(menu->text().endsWith(QChar(0x2026))) << menu->text().toStdString();
    EXPECT_EQ(shownTip(*menu), longName);
    // Maps the menu's right edge into the panel, so the check holds however deep the menu is
    // nested.
    EXPECT_LE(menu->mapTo(add, QPoint(menu->width(), 0)).x(), add->width()) << "the menu stays within the forms";
    // The elided text with its surroundings fits the width the button got, so the cut happens at
    // the ellipsis and not at the button's edge.
    EXPECT_LE(menu->sizeHint().width(), menu->width());
  }
}

} // namespace
} // namespace lv
