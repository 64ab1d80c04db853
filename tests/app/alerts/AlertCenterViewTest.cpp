// The alert center offscreen: what it shows for a snapshot, the form, the chart button, the delete
// confirmation, and a rule made through the form reaching a stub notification server.
#include "app/alerts/AlertCenterView.hpp"

#include "app/alerts/AlertCenterRows.hpp"
#include "app/alerts/AlertCenterTexts.hpp"
#include "app/core/AppCoordinatorAlerts.hpp"
#include "app/core/SessionBusNotificationManager.hpp"
#include "app/kit/EmptyStateView.hpp"
#include "app/kit/InsightTag.hpp"
#include "app/kit/OptionChip.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/PremiumField.hpp"
#include "app/kit/PremiumTextField.hpp"
#include "app/kit/StageSectionTitle.hpp"
#include "app/kit/StatusRail.hpp"
#include "app/kit/AppTokens.hpp"
#include "core/alerts/NativeAlertService.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/Fmt.hpp"
#include "core/foundation/JsonKit.hpp"
#include "tests/app/core/CoordinatorRig.hpp"
#include "tests/support/NotificationStub.hpp"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace lv {
namespace {

using namespace lv::testing;

struct CenterRig {
  CoordinatorRig base;
  std::unique_ptr<AppCoordinator> coordinator;

  explicit CenterRig(bool desktopNotifications = false) {
    AppDependencies deps = base.dependencies();
    if (desktopNotifications)
      deps.notificationManager = std::make_shared<SessionBusNotificationManager>();
    coordinator = std::make_unique<AppCoordinator>(false, std::move(deps));
  }
  ResearchStore &research() { return coordinator->researchStore; }
};

PriceAlert ruleNamed(const std::string &id, const std::string &ticker, const std::string &status) {
  PriceAlert rule;
  rule.id = id;
  rule.ticker = ticker;
  rule.condition = "above";
  rule.targetPrice = 100;
  rule.metric = "price";
  rule.interval = "1d";
  rule.status = status;
  rule.createdAt = "2026-03-02T14:35:00Z";
  if (status == "triggered")
    rule.triggeredAt = "2026-03-02T14:40:00Z";
  return rule;
}

AlertTriggerEvent eventNumbered(int index, const std::string &status) {
  return {"fire-" + std::to_string(index), "alert-b", "MSFT", "price", "above", 100, 101, "2026-03-02T14:00:00Z",
          "2026-03-02T14:40:00Z", "Feed", status};
}

std::vector<QString> railValues(const StatusRail &rail) {
  std::vector<QString> values;
  for (const auto &item : rail.items())
    values.push_back(item.value);
  return values;
}

template <class W> W *named(QWidget &view, const QString &name) { return view.findChild<W *>(name); }

TEST(AlertCenterView, NoRulesShowTheEmptyStateAndACheckSaysThereIsNothingToCheck) {
  CenterRig rig;
  rig.coordinator->settingsStore.notificationStatus.set({DiagnosticSeverity::warning, "Notifications denied"});
  AlertCenterView view(*rig.coordinator);
  EXPECT_TRUE(named<EmptyStateView>(view, "alert_rules_empty")->isVisibleTo(&view));
  auto *rules = named<QWidget>(view, "alert_rules");
  ASSERT_NE(rules, nullptr);
  EXPECT_EQ(rules->findChild<StageSectionTitle *>()->subtitleLabel()->text(), "0 configured");
  const StatusRail *rail = view.findChild<StatusRail *>("alert_status_rail");
  EXPECT_EQ(railValues(*rail), (std::vector<QString>{"0", "0", "0", "Notifications denied"}));
  EXPECT_EQ(rail->items()[3].tint, AppPalette::ember);
  EXPECT_EQ(named<QLabel>(view, "alert_monitor_status")->text(), "Alert rules not checked yet");

  auto *check = named<PremiumButton>(view, "check_price_alerts_now");
  ASSERT_TRUE(check->isEnabled());
  check->click();
  ASSERT_TRUE(runUntil([&] { return rig.coordinator->toast().has_value(); }));
  EXPECT_EQ(rig.coordinator->toast(), (ToastState{std::string(kNothingToCheckText), ToastType::info}));
  ASSERT_TRUE(runUntil([&] { return check->isEnabled(); }));
  EXPECT_TRUE(named<QLabel>(view, "alert_monitor_status")->text().endsWith(": no active rule to check"));
}

TEST(AlertCenterView, ASnapshotShowsTagsCountsAndThirtyOfItsEvents) {
  CenterRig rig;
  AlertCenterView view(*rig.coordinator);
  AlertCenterSnapshot snapshot;
  snapshot.alerts = {ruleNamed("alert-a", "AAPL", "active"), ruleNamed("alert-b", "MSFT", "triggered"),
                     ruleNamed("alert-c", "TSLA", "paused")};
  snapshot.checks["alert-a"] = {"2026-03-02T14:35:00Z", 99.0, "2026-03-02T14:30:00Z", "Feed", "stale"};
  for (int i = 0; i < 35; ++i)
    snapshot.events.push_back(eventNumbered(i, i == 0 ? "delivered" : "accepted by the desktop notification service; "
                                                                        "visible presentation not verified"));
  rig.research().alertCenter.set(snapshot);

  const StatusRail *rail = view.findChild<StatusRail *>("alert_status_rail");
  EXPECT_EQ(railValues(*rail)[0], "1");
  EXPECT_EQ(railValues(*rail)[1], "1") << "a paused rule counts in neither";
  EXPECT_EQ(railValues(*rail)[2], "35");
  ASSERT_EQ(view.historyRows().size(), 30u);
  EXPECT_EQ(view.historyRows()[0].deliveryColour, AppPalette::mutedText);
  EXPECT_EQ(view.historyRows()[1].deliveryColour, AppPalette::ember);
  EXPECT_EQ(view.findChild<QWidget *>("alert_rules")->findChild<StageSectionTitle *>()->subtitleLabel()->text(),
            "3 configured");

  const std::vector<AlertRuleRow *> rows = view.ruleRows();
  for (AlertRuleRow *row : rows)
    EXPECT_NE(view.findChild<QToolButton *>(row->deleteButton()->objectName()), nullptr) << "reachable by name";
  ASSERT_EQ(rows.size(), 3u);
  struct Expected {
    QString tag;
    QColor tint;
    bool rearm;
  };
  const std::vector<Expected> expected = {
      {"NOT EVALUATED", AppPalette::ember, false}, {"TRIGGERED", AppPalette::ember, true}, {"PAUSED", AppPalette::ember, false}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i]->statusText(), expected[i].tag);
    EXPECT_EQ(rows[i]->statusTint(), expected[i].tint);
    EXPECT_EQ(rows[i]->rearmButton()->isVisibleTo(&view), expected[i].rearm);
  }
  EXPECT_EQ(rows[1]->rearmButton()->objectName(), "rearm_alert_MSFT");
  EXPECT_EQ(rows[2]->deleteButton()->objectName(), "delete_price_alert_TSLA");
  EXPECT_EQ(rows[2]->deleteButton()->accessibleName(), "Delete alert for TSLA");
  EXPECT_TRUE(rows[0]->showsFailure());
  EXPECT_EQ(rows[0]->checkColour(), AppPalette::danger);
  EXPECT_TRUE(named<PremiumButton>(view, "check_price_alerts_now")->isEnabled());

  // Only triggered rules: the check stays on hand to say there is nothing to check. Rows are
  // updated in place, not rebuilt.
  snapshot.alerts[0].status = "triggered";
  snapshot.alerts.erase(snapshot.alerts.begin() + 2);
  rig.research().alertCenter.set(snapshot);
  EXPECT_TRUE(named<PremiumButton>(view, "check_price_alerts_now")->isEnabled());
  ASSERT_EQ(view.ruleRows().size(), 2u);
  EXPECT_EQ(view.ruleRows()[0], rows[0]);
  EXPECT_EQ(view.ruleRows()[0]->statusTint(), AppPalette::ember);
}

TEST(AlertCenterView, TheFormResetsFollowsTheMetricAndNeverRebuildsAField) {
  CenterRig rig;
  ResearchStore &research = rig.research();
  research.alertDraftMetric.set("macd");
  research.alertDraftInterval.set("4h");
  research.watchlists.set(coreWorkspace().watchlists);
  research.selectedWatchlistID.set("watchlist-default");
  AlertCenterView view(*rig.coordinator);
  EXPECT_EQ(research.alertDraftMetric(), "macd") << "nothing is written while the screen is made";
  view.show();
  EXPECT_EQ(research.alertDraftMetric(), "price");
  EXPECT_EQ(research.alertDraftInterval(), "1d");

  auto *ticker = named<PremiumTextField>(view, "alert_ticker_field");
  auto *threshold = named<PremiumTextField>(view, "alert_threshold_field");
  auto *create = named<PremiumButton>(view, "create_price_alert");
  QLineEdit *edit = ticker->lineEdit();
  QTest::keyClicks(edit, "nvda");
  EXPECT_EQ(research.alertDraftTicker(), "nvda");
  EXPECT_EQ(ticker->lineEdit(), edit);
  QTest::keyClicks(threshold->lineEdit(), "100");
  EXPECT_TRUE(create->isEnabled());

  named<OptionChip>(view, "alert_metric_rsi")->click();
  EXPECT_EQ(research.alertDraftMetric(), "rsi");
  EXPECT_TRUE(named<QWidget>(view, "alert_rsi_interval")->isVisibleTo(&view));
  EXPECT_EQ(threshold->field()->caption()->text(), QString::fromUtf8("RSI THRESHOLD (0\u2013100)"));
  EXPECT_EQ(threshold->lineEdit()->placeholderText(), "70");
  EXPECT_TRUE(create->isEnabled()) << "100 is a valid RSI level";
  QTest::keyClicks(threshold->lineEdit(), ".5");
  EXPECT_FALSE(create->isEnabled()) << "100.5 is not";

  named<OptionChip>(view, "alert_metric_price")->click();
  EXPECT_FALSE(named<QWidget>(view, "alert_rsi_interval")->isVisibleTo(&view));
  EXPECT_EQ(research.alertDraftPrice(), "100.5") << "the typed threshold stays";
  EXPECT_EQ(threshold->lineEdit()->placeholderText(), "150.00");

  named<QRadioButton>(view, "alert_condition_above")->click();
  EXPECT_EQ(research.alertDraftCondition(), "above");

  auto *menu = named<QToolButton>(view, "alert_watchlist_menu");
  ASSERT_TRUE(menu->isVisibleTo(&view));
  EXPECT_EQ(menu->text(), "From Core Watchlist");
  ASSERT_EQ(menu->menu()->actions().size(), 3);
  menu->menu()->actions()[1]->trigger();
  EXPECT_EQ(research.alertDraftTicker(), "AAPL");
  EXPECT_EQ(ticker->text(), "AAPL");
}

// The note's entry takes what the rule store keeps and no more, counted in bytes as the file holds
// them, and says its bound under the field.
TEST(AlertCenterView, TheNoteTakesWhatTheRuleStoreKeepsAndSaysSo) {
  CenterRig rig;
  AlertCenterView view(*rig.coordinator);
  view.show();
  auto *note = named<PremiumTextField>(view, "alert_note_field");
  ASSERT_NE(note, nullptr);
  const struct {
    const char *description;
    QString pasted;
    QString kept;
  } cases[] = {
      {"plain letters up to the bound", QString(4096, 'a'), QString(4096, 'a')},
      {"plain letters past the bound", QString(4097, 'a'), QString()},
      {"three-byte letters up to the bound", QString(1365, QChar(0x20AC)), QString(1365, QChar(0x20AC))},
      {"three-byte letters past the bound", QString(1366, QChar(0x20AC)), QString()},
      {"quotes counted as the file escapes them", QString(2049, '"'), QString()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    note->lineEdit()->clear();
    note->lineEdit()->insert(c.pasted);
    EXPECT_EQ(note->text().size(), c.kept.size());
    EXPECT_EQ(rig.research().alertDraftNote(), c.kept.toStdString());
  }
  // At the bound, one more keystroke is not taken.
  note->lineEdit()->clear();
  note->lineEdit()->insert(QString(4096, 'a'));
  QTest::keyClicks(note->lineEdit(), "b");
  EXPECT_EQ(note->text(), QString(4096, 'a'));
  const QLabel *hint = note->field()->hintLabel();
  ASSERT_NE(hint, nullptr) << "the bound is said under the field";
  EXPECT_TRUE(hint->text().contains(QString::fromStdString(Fmt::decimal(static_cast<double>(kAlertNoteByteLimit), 0)) +
                                    " bytes"))
      << hint->text().toStdString();
  EXPECT_EQ(hint->textFormat(), Qt::PlainText);
}

TEST(AlertCenterView, TheChartButtonSelectsChartsFirstAndTheTrashAsksFirst) {
  CenterRig rig;
  rig.base.alerts->create("MSFT", "price", "above", 100, "1d", "");
  AlertCenterView view(*rig.coordinator);
  view.resize(1200, 900);
  view.show();
  ASSERT_TRUE(runUntil([&] { return view.ruleRows().size() == 1; }));
  AlertRuleRow *row = view.ruleRows()[0];

  row->chartButton()->click();
  EXPECT_EQ(rig.coordinator->selectedSidebar(), SidebarItem::charts) << "before any step of the task";
  ASSERT_TRUE(runUntil([&] { return rig.coordinator->chartStore.selectedChartTicker() == "MSFT"; }));
  drainEvents();

  row->deleteButton()->click();
  ASSERT_NE(view.deleteConfirmation(), nullptr);
  EXPECT_EQ(view.alertToDelete()->ticker, "MSFT");
  view.deleteConfirmation()->findChild<QPushButton *>("cancel_delete_alert")->click();
  drainEvents();
  EXPECT_FALSE(view.alertToDelete());
  EXPECT_EQ(rig.base.alerts->snapshot().alerts.size(), 1u);

  row->deleteButton()->click();
  auto *confirm = view.deleteConfirmation()->findChild<QPushButton *>("confirm_delete_alert");
  EXPECT_EQ(confirm->text(), "Delete MSFT rule");
  confirm->click();
  ASSERT_TRUE(runUntil([&] { return view.ruleRows().empty() && !view.alertToDelete(); }));
  EXPECT_TRUE(rig.base.alerts->snapshot().alerts.empty());
}

TEST(AlertCenterView, ARuleMadeInTheFormFiresAndItsDeliveryShowsInTheHistory) {
  if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
    GTEST_FAIL() << "no session bus: run this test under dbus-run-session (CTest does)";
  NotificationStub stub;
  ASSERT_TRUE(stub.isRegistered());
  CenterRig rig(true);
  AlertCenterView view(*rig.coordinator);
  view.resize(1200, 900);
  view.show();
  drainEvents();

  QTest::keyClicks(named<PremiumTextField>(view, "alert_ticker_field")->lineEdit(), "aapl");
  named<OptionChip>(view, "alert_metric_volume")->click();
  named<QRadioButton>(view, "alert_condition_above")->click();
  QTest::keyClicks(named<PremiumTextField>(view, "alert_threshold_field")->lineEdit(), "1000000");
  view.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
  named<PremiumButton>(view, "create_price_alert")->setFocus(Qt::MouseFocusReason);
  named<PremiumButton>(view, "create_price_alert")->click();
  ASSERT_TRUE(runUntil([&] { return !view.historyRows().empty(); }));

  ASSERT_EQ(stub.received().size(), 1u);
  EXPECT_TRUE(stub.received()[0].summary.startsWith("AAPL volume above "));
  const Json stored = parseJson(readFile(rig.base.folder.path / "alerts.json"));
  ASSERT_EQ(stored["events"].size(), 1u);
  const std::string status = stored["events"][0]["notificationStatus"];
  EXPECT_EQ(status, kAlertAcceptedStatus);
  EXPECT_TRUE(view.historyRows()[0].deliveryText.endsWith(
      QString::fromStdString(" \u00b7 notification " + status)));
  EXPECT_EQ(view.ruleRows().at(0)->statusText(), "TRIGGERED");
  EXPECT_EQ(named<PremiumTextField>(view, "alert_threshold_field")->text(), "") << "cleared after creation";
  EXPECT_FALSE(named<PremiumButton>(view, "create_price_alert")->isEnabled());
  EXPECT_EQ(QApplication::focusWidget(), named<PremiumTextField>(view, "alert_threshold_field")->lineEdit())
      << "focus stays in the form for the next threshold";
}

// Kept on screen, the center shows a rule another writer added to the alerts file within a check
// interval, and once hidden it stops looking.
TEST(AlertCenterView, KeptOnScreenItFollowsAnotherWritersChangeToTheFile) {
  CenterRig rig;
  AlertCenterView view(*rig.coordinator);
  view.resize(1200, 900);
  view.show();
  ASSERT_TRUE(runUntil([&] { return !rig.coordinator->alertRefreshTask.isActive(); }));
  drainEvents();
  ASSERT_TRUE(view.ruleRows().empty());

  NativeAlertService other(rig.base.folder.path / "alerts.json", nullptr, rig.base.clock);
  other.create("NVDA", "price", "above", 150, "1d", "from another window");
  rig.base.timers->advance(std::chrono::seconds(2));
  ASSERT_TRUE(runUntil([&] { return view.ruleRows().size() == 1; })) << "the kept screen never showed the new rule";
  EXPECT_EQ(rig.research().alertCenter().alerts.at(0).ticker, "NVDA");

  view.hide();
  other.create("MSFT", "price", "below", 300, "1d", "");
  rig.base.timers->advance(std::chrono::seconds(10));
  drainEvents();
  EXPECT_EQ(rig.research().alertCenter().alerts.size(), 1u) << "a hidden screen went on reading the file";
}

// The history wraps a delivery line only where it does not fit, keeps its heights for the widths the
// scroll area asks at, and measures a row again when its text changes in place.
TEST(AlertHistoryList, DeliveryLinesWrapWhereTooWideAndFollowANewTextInTheSameRow) {
  AlertHistoryList list;
  const AlertTriggerEvent shortEvent = eventNumbered(0, "delivered");
  AlertTriggerEvent longEvent = shortEvent;
  longEvent.notificationStatus = "accepted by the desktop notification service; visible presentation not verified";
  list.present({shortEvent}, 30);
  const int oneLine = list.heightForWidth(1400);
  ASSERT_GT(oneLine, 0);
  const int shortAtNarrow = list.heightForWidth(260);

  list.present({longEvent}, 30);
  ASSERT_EQ(list.rows().size(), 1u);
  EXPECT_TRUE(list.rows()[0].deliveryText.endsWith("visible presentation not verified"));
  EXPECT_EQ(list.heightForWidth(1400), oneLine) << "still one line where it fits";
  const int longAtNarrow = list.heightForWidth(260);
  EXPECT_GT(longAtNarrow, shortAtNarrow) << "the new, longer text wraps at the narrow width";
  const int longAtNarrower = list.heightForWidth(160);
  EXPECT_GT(longAtNarrower, longAtNarrow);
  // Asked again, at any of the widths, in any order: the same heights.
  EXPECT_EQ(list.heightForWidth(260), longAtNarrow);
  EXPECT_EQ(list.heightForWidth(1400), oneLine);
  EXPECT_EQ(list.heightForWidth(160), longAtNarrower);

  list.present({shortEvent}, 30);
  EXPECT_EQ(list.heightForWidth(260), shortAtNarrow) << "back to the short text";
}

// Nothing a rule row says is cut short: its summary leaves the header for lines of its own when it
// does not fit beside the ticker, and its check wraps whether it succeeded or failed; the row grows.
TEST(AlertRuleList, EveryTextWrapsRatherThanLosingItsEnd) {
  const std::string source = "Yahoo Finance direct 5m close, relayed through the secondary feed after a timeout";
  PriceAlert rsi = ruleNamed("alert-a", "AAPL", "triggered");
  rsi.metric = "rsi";
  rsi.condition = "below";
  rsi.targetPrice = 30;
  struct Case {
    const char *description;
    PriceAlert rule;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"a check that succeeded", ruleNamed("alert-a", "AAPL", "active"), std::nullopt},
      {"a failed check", ruleNamed("alert-a", "AAPL", "active"),
       "No recent market observation: the feed returned no intraday bar for this ticker today."},
      {"a triggered RSI rule beside its re-arm button", rsi, std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    AlertRuleList list;
    const AlertCheckRecord check{"2026-03-02T14:40:00Z", 99.0, "2026-03-02T14:35:00Z", source, c.error};
    list.present({c.rule}, {{"alert-a", check}});
    const int wide = list.heightForWidth(2400);
    const int narrow = list.heightForWidth(320);
    EXPECT_GT(narrow, wide) << "the row grows as the list narrows";
    EXPECT_EQ(list.heightForWidth(2400), wide) << "asked again at the first width";
    list.resize(320, narrow);
    (void)list.grab();
    EXPECT_EQ(list.heightForWidth(320), narrow) << "painting the row leaves its height";
    const QString shown = list.shownLines(0).join(QLatin1Char(' ')).simplified();
    EXPECT_FALSE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QString::fromStdString(alertRuleLine(c.rule)))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QString::fromStdString(alertCheckLine(c.rule, check).text).simplified()))
        << shown.toStdString();
  }
}

} // namespace
} // namespace lv
