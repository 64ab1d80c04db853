// The alert center: the rules with their latest checks, the trigger history and the new-rule form.
#include "app/alerts/AlertCenterView.hpp"

#include "app/alerts/AlertCenterRows.hpp"
#include "app/alerts/AlertCenterTexts.hpp"
#include "app/core/AppCoordinator.hpp"
#include "app/core/AppCoordinatorAlerts.hpp"
#include "app/core/AppCoordinatorChart.hpp"
#include "app/core/TimerSource.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/EmptyStateView.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/MenuArrowRoom.hpp"
#include "app/kit/OptionChip.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/PremiumField.hpp"
#include "app/kit/PremiumTextField.hpp"
#include "app/kit/ReturnPress.hpp"
#include "app/kit/SlidingTabBar.hpp"
#include "app/kit/StageSectionTitle.hpp"
#include "app/kit/StatusRail.hpp"
#include "app/kit/SurfacePanel.hpp"
#include "core/alerts/NativeAlertService.hpp"
#include "core/foundation/Fmt.hpp"
#include "core/foundation/Text.hpp"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QValidator>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <array>
#include <cstddef>
#include <utility>

namespace lv {

namespace {

constexpr std::chrono::milliseconds kAlertFileCheckInterval{2000};

// Holds the note's entry to what the rule store keeps: a keystroke or paste past it is not taken.
class AlertNoteValidator final : public QValidator {
public:
  using QValidator::QValidator;
  // Invalid, rather than Intermediate, makes the line edit refuse the change and keep its former
  // text. The length is judged on the UTF-8 string, the same form the draft setter receives, so
  // accented letters count by their bytes and not as one character.
  State validate(QString &input, int &) const override {
    return alertNoteFits(input.toStdString()) ? Acceptable : Invalid;
  }
};

// The widest a watchlist's name shows on the "From" menu button.
constexpr int kMenuNameWidth = 260;

// Each string serves four uses: the suffix of the chip's object name, its key in metricChips_, the
// value a click writes to the draft, and what refreshForm compares with the draft. They must
// therefore match the store's spelling exactly. As literals they outlive the click handlers that
// capture the bare pointer.
constexpr std::array<const char *, 3> kAlertMetrics = {"price", "rsi", "volume"};
// Limits only what is handed to the history list. The rail's "History" figure counts the
// snapshot's events without it, so 45 events still read 45 there.
constexpr std::size_t kShownHistoryEvents = 30;

QString centerQt(const std::string &text) { return QString::fromStdString(text); }

// The switch has no default, so a compiler can point out a severity added later. The return after
// it covers a value outside the enumerators.
QColor severityColour(DiagnosticSeverity severity) {
  switch (severity) {
  case DiagnosticSeverity::info:
    return AppPalette::mutedText;
  case DiagnosticSeverity::success:
    return AppPalette::success;
  case DiagnosticSeverity::warning:
    return AppPalette::ember;
  case DiagnosticSeverity::error:
    return AppPalette::danger;
  }
  return AppPalette::mutedText;
}

// Giving the holder to the layout's constructor installs the layout on it and makes the holder its
// owner, so callers only add widgets and never delete the column.
QVBoxLayout *centerColumn(QWidget *holder, int spacing) {
  auto *stack = new QVBoxLayout(holder);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(spacing);
  return stack;
}

QLabel *wrappingText(const QString &text, int pixelSize, const QColor &colour, QWidget *parent) {
  QLabel *label = makeLabel(text, systemFont(pixelSize, QFont::Normal), colour, parent);
  label->setWordWrap(true);
  return label;
}

std::size_t countWithStatus(const std::vector<PriceAlert> &rules, std::string_view status) {
  return static_cast<std::size_t>(
      std::count_if(rules.begin(), rules.end(), [&](const PriceAlert &rule) { return rule.status == status; }));
}

// The check can outlast the screen, so the view comes as a QPointer and is tested after the await.
// settle may then use the view without a test of its own. The parameters are taken by value,
// except the coordinator, which must outlive the task.
Async<void> checkThenSettle(AppCoordinator &coordinator, QPointer<AlertCenterView> view,
                            std::function<void()> settle) {
  co_await checkPriceAlerts(coordinator, true);
  if (view)
    settle();
}

// The id is taken by value because the task suspends: the rule it came from may be replaced or
// reset before the delete ends. settle runs only once the delete has returned, and only if the
// view still exists.
Async<void> deleteThenSettle(AppCoordinator &coordinator, std::string id, QPointer<AlertCenterView> view,
                             std::function<void()> settle) {
  co_await deletePriceAlert(coordinator, std::move(id));
  if (view)
    settle();
}

} // namespace

// Widgets first, then the connection, then one refresh by hand. The refresh functions use the
// widget pointers without a null test, so no store change may reach them before every build
// function has run.
AlertCenterView::AlertCenterView(AppCoordinator &coordinator, QWidget *parent)
    : QWidget(parent), coordinator_(coordinator) {
  setObjectName("alert_center");
  // Made without a parent; setWidget below hands it to the scroll area, which owns it from then
  // on.
  auto *content = new QWidget;
  content->setObjectName("alert_center_content");
  auto *stack = new QVBoxLayout(content);
  stack->setContentsMargins(32, 32, 32, 32);
  stack->setSpacing(24);
  stack->addWidget(buildHero(content));

  auto *body = new QHBoxLayout();
  body->setSpacing(16);
  auto *left = new QWidget(content);
  QVBoxLayout *leftStack = centerColumn(left, 16);
  leftStack->addWidget(buildRulesPanel(left));
  leftStack->addWidget(buildHistoryPanel(left));
  leftStack->addStretch(1);
  // The left column alone has a stretch factor, so it takes the spare width while the form stays
  // between its own minimum and maximum. Top alignment keeps a short panel from being pulled to
  // its neighbour's height.
  body->addWidget(left, 1, Qt::AlignTop);
  body->addWidget(buildCreatePanel(content), 0, Qt::AlignTop);
  stack->addLayout(body);
  stack->addStretch(1);

  auto *scroll = new QScrollArea(this);
  scroll->setObjectName("alert_center_scroll");
  scroll->setWidget(content);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // The columns wrap and size to the window's width; a page never scrolls sideways.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The last selector reaches the page inside the viewport, so the page lets the background behind
  // it through as well as the scroll area itself.
  scroll->setStyleSheet("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }");
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scroll);

  // Every store change lands here, including those this form causes with each keystroke. The
  // refresh functions therefore compare before they touch anything costly or anything holding a
  // cursor.
  connect(&coordinator_, &ObservableStore::changed, this, [this] { refreshFromStores(); });
  refreshFromStores();
}

QWidget *AlertCenterView::buildHero(QWidget *parent) {
  auto *content = new QWidget(parent);
  QVBoxLayout *stack = centerColumn(content, 12);
  auto *top = new QHBoxLayout();
  auto *intro = new QWidget(content);
  QVBoxLayout *introStack = centerColumn(intro, 8);
  introStack->addWidget(new StageSectionTitle("Intelligence", "Alert Center", intro));
  introStack->addWidget(wrappingText(
      "Choose an instrument, a condition and a threshold. Active rules are checked every 5 minutes while Lumbrevault "
      "is open, and whenever you press Check now. A rule fires once, notifies through the desktop and is recorded "
      "below.",
      13, AppPalette::mutedText, intro));
  top->addWidget(intro, 1);
  checkButton_ = new PremiumButton("Check now", PremiumButtonStyle{AppPalette::accent, AppPalette::ocean}, content);
  checkButton_->setSymbol("arrow.clockwise");
  checkButton_->setObjectName("check_price_alerts_now");
  connect(checkButton_, &QAbstractButton::clicked, this, [this] { checkNow(); });
  top->addWidget(checkButton_, 0, Qt::AlignTop);
  stack->addLayout(top);

  // Starts with no items. refreshHero fills it, and also gives the two labels below their text and
  // colour.
  rail_ = new StatusRail({}, content);
  rail_->setObjectName("alert_status_rail");
  stack->addWidget(rail_);
  // The rail's cell holds the status's headline; what follows it (why notifications are
  // unavailable) is a sentence, shown whole here.
  notificationDetail_ = makeLabel(QString(), systemFont(12, QFont::Normal), AppPalette::warning, content);
  notificationDetail_->setObjectName("alert_notification_detail");
  notificationDetail_->setWordWrap(true);
  notificationDetail_->hide();
  stack->addWidget(notificationDetail_);
  monitorStatus_ = makeLabel(QString(), systemFont(12, QFont::Normal), AppPalette::mutedText, content);
  monitorStatus_->setObjectName("alert_monitor_status");
  monitorStatus_->setWordWrap(true);
  stack->addWidget(monitorStatus_);

  SurfacePanel *hero = heroSurface(content, QStringLiteral("hero-alerts"));
  hero->setObjectName("alert_hero");
  return hero;
}

QWidget *AlertCenterView::buildRulesPanel(QWidget *parent) {
  auto *content = new QWidget(parent);
  QVBoxLayout *stack = centerColumn(content, 12);
  rulesTitle_ = new StageSectionTitle("Rules", "0 configured", content);
  stack->addWidget(rulesTitle_);
  rulesEmpty_ = new EmptyStateView("bell.badge", "No alert rules yet",
                                   "Create one on the right, or use the bell next to a level on a chart.",
                                   QStringLiteral("empty-alerts"), std::nullopt, {}, content);
  rulesEmpty_->setObjectName("alert_rules_empty");
  stack->addWidget(rulesEmpty_);
  rulesList_ = new AlertRuleList(content);
  // The row is not changed here. The task gets the rule's id, and the list shows the outcome when
  // a new snapshot reaches refreshFromStores.
  connect(rulesList_, &AlertRuleList::rearmRequested, this,
          [this](const PriceAlert &shown) { coordinator_.tasks().spawn(rearmPriceAlert(coordinator_, shown.id)); });
  connect(rulesList_, &AlertRuleList::chartRequested, this, [this](const PriceAlert &shown) { openChart(shown); });
  connect(rulesList_, &AlertRuleList::deleteRequested, this, [this](const PriceAlert &shown) { confirmDelete(shown); });
  stack->addWidget(rulesList_);
  SurfacePanel *panel = dataPanel(content);
  panel->setObjectName("alert_rules");
  return panel;
}

QWidget *AlertCenterView::buildHistoryPanel(QWidget *parent) {
  auto *content = new QWidget(parent);
  QVBoxLayout *stack = centerColumn(content, 12);
  stack->addWidget(new StageSectionTitle("Trigger history", "Most recent first", content));
  historyEmpty_ = makeLabel("No rule has triggered yet.", systemFont(12, QFont::Normal), AppPalette::mutedText, content);
  stack->addWidget(historyEmpty_);
  historyList_ = new AlertHistoryList(content);
  stack->addWidget(historyList_);
  SurfacePanel *panel = dataPanel(content);
  panel->setObjectName("alert_history");
  return panel;
}

// Data goes round in one direction: an entry writes the draft, the store reports a change, and
// refreshForm shows the draft in the widgets again. The store's draft, not the widgets, is what
// the form's validity test reads, and the draft's texts are put back into the fields when the
// screen is built anew.
QWidget *AlertCenterView::buildCreatePanel(QWidget *parent) {
  auto *content = new QWidget(parent);
  QVBoxLayout *stack = centerColumn(content, 12);
  ResearchStore &research = coordinator_.researchStore;
  stack->addWidget(new StageSectionTitle("New rule", "Instrument \u00b7 condition \u00b7 threshold", content));

  tickerField_ = new PremiumTextField("Instrument", "AAPL, SPY, BTC-USD", centerQt(research.alertDraftTicker()),
                                      QStringLiteral("number"), std::nullopt, content);
  tickerField_->setObjectName("alert_ticker_field");
  connect(tickerField_, &PremiumTextField::textChanged, this,
          [this](const QString &text) { coordinator_.setAlertDraftTicker(text.toStdString()); });
  stack->addWidget(tickerField_);

  watchlistMenu_ = new QToolButton(content);
  watchlistMenu_->setObjectName("alert_watchlist_menu");
  watchlistMenu_->setPopupMode(QToolButton::InstantPopup);
  watchlistMenu_->setAutoRaise(true);
  // This one menu lives as long as its button; refreshWatchlistMenu empties and refills it rather
  // than making another.
  watchlistMenu_->setMenu(new QMenu(watchlistMenu_));
  leaveRoomForMenuArrow(*watchlistMenu_);
  stack->addWidget(watchlistMenu_, 0, Qt::AlignLeft);

  auto *chips = new QHBoxLayout();
  chips->setSpacing(8);
  // No button group keeps the chips exclusive. A click only sets the draft metric, and refreshForm
  // then selects the one chip whose key equals it.
  for (const char *metric : kAlertMetrics) {
    auto *chip = new OptionChip(centerQt(alertMetricChipTitle(metric)), std::nullopt, false, AppPalette::ocean, content);
    chip->setObjectName(QStringLiteral("alert_metric_") + metric);
    connect(chip, &QAbstractButton::clicked, this,
            [this, metric] { coordinator_.researchStore.alertDraftMetric.set(metric); });
    metricChips_[metric] = chip;
    chips->addWidget(chip);
  }
  chips->addStretch(1);
  stack->addLayout(chips);

  intervalPicker_ = new QWidget(content);
  intervalPicker_->setObjectName("alert_rsi_interval");
  intervalPicker_->setAccessibleName("RSI interval");
  QVBoxLayout *intervalStack = centerColumn(intervalPicker_, 6);
  intervalStack->addWidget(makeLabel("RSI INTERVAL", tracked(AppType::sectionLabel(), 1), AppPalette::mutedText, intervalPicker_));
  // The bar shows capitals while the draft holds small letters: "1WK" is stored as "1wk", and
  // refreshForm turns it back into "1WK". The two conversions must stay inverse, or the bar would
  // not find the stored selection.
  intervalBar_ = new SlidingTabBar({"1H", "1D", "1WK"}, QString(), AppPalette::ocean, intervalPicker_);
  connect(intervalBar_, &SlidingTabBar::selectionChanged, this,
          [this](const QString &selection) { coordinator_.setAlertDraftInterval(selection.toLower().toStdString()); });
  intervalStack->addWidget(intervalBar_);
  stack->addWidget(intervalPicker_);

  auto *condition = new QWidget(content);
  condition->setObjectName("alert_condition");
  condition->setAccessibleName("Condition");
  QVBoxLayout *conditionStack = centerColumn(condition, 6);
  conditionStack->addWidget(makeLabel("CONDITION", tracked(AppType::sectionLabel(), 1), AppPalette::mutedText, condition));
  aboveOption_ = new QRadioButton("At or above", condition);
  aboveOption_->setObjectName("alert_condition_above");
  belowOption_ = new QRadioButton("At or below", condition);
  belowOption_->setObjectName("alert_condition_below");
  auto *group = new QButtonGroup(condition);
  group->addButton(aboveOption_);
  group->addButton(belowOption_);
  // Changing the choice toggles both buttons, one off and one on. Only the one going on writes, so
  // the condition is set once and not overwritten by the button being cleared.
  connect(aboveOption_, &QRadioButton::toggled, this, [this](bool on) {
    if (on)
      coordinator_.setAlertDraftCondition("above");
  });
  connect(belowOption_, &QRadioButton::toggled, this, [this](bool on) {
    if (on)
      coordinator_.setAlertDraftCondition("below");
  });
  conditionStack->addWidget(aboveOption_);
  conditionStack->addWidget(belowOption_);
  stack->addWidget(condition);

  thresholdField_ = new PremiumTextField(centerQt(alertThresholdTitle(research.alertDraftMetric())),
                                         centerQt(alertThresholdPlaceholder(research.alertDraftMetric())),
                                         centerQt(research.alertDraftPrice()), QStringLiteral("target"), std::nullopt,
                                         content);
  thresholdField_->setObjectName("alert_threshold_field");
  connect(thresholdField_, &PremiumTextField::textChanged, this,
          [this](const QString &text) { coordinator_.setAlertDraftPrice(text.toStdString()); });
  stack->addWidget(thresholdField_);

  noteField_ = new PremiumTextField(
      "Note (optional)", "Why this level matters", centerQt(research.alertDraftNote()), QStringLiteral("text.quote"),
      centerQt("At most " + Fmt::decimal(static_cast<double>(kAlertNoteByteLimit), 0) +
               " bytes: a letter outside English takes two to four."),
      content);
  noteField_->setObjectName("alert_note_field");
  // setValidator does not take ownership; the line edit owns the validator because it is also its
  // parent.
  noteField_->lineEdit()->setValidator(new AlertNoteValidator(noteField_->lineEdit()));
  connect(noteField_, &PremiumTextField::textChanged, this,
          [this](const QString &text) { coordinator_.setAlertDraftNote(text.toStdString()); });
  stack->addWidget(noteField_);

  createButton_ = new PremiumButton("Create alert", PremiumButtonStyle{AppPalette::success, AppPalette::ocean}, content);
  createButton_->setSymbol("bell.badge.fill");
  createButton_->setObjectName("create_price_alert");
  // No field values are passed along: each edit has already written its text to the draft that the
  // coordinator holds.
  connect(createButton_, &QAbstractButton::clicked, this,
          [this] { coordinator_.tasks().spawn(createPriceAlert(coordinator_)); });
  for (PremiumTextField *entry : {tickerField_, thresholdField_, noteField_})
    submitOnReturn(*entry->lineEdit(), *createButton_);
  stack->addWidget(createButton_);

  stack->addWidget(wrappingText("Channel: desktop notifications. If notifications are not authorized, triggers are "
                                "still journaled and marked as not delivered. A rule whose condition is already true "
                                "fires on its first check.",
                                11, AppPalette::mutedText, content));

  SurfacePanel *panel = dataPanel(content);
  panel->setObjectName("alert_new_rule");
  panel->setMinimumWidth(320);
  panel->setMaximumWidth(400);
  panel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  return panel;
}

const std::vector<AlertRuleRow *> &AlertCenterView::ruleRows() const { return rulesList_->rows(); }

const std::vector<AlertHistoryRow> &AlertCenterView::historyRows() const { return historyList_->rows(); }

// The draft is brought into the range this form can show before the alerts are refreshed. It may
// have been set while another screen was in front, so this happens at each showing and not just
// once in the constructor.
void AlertCenterView::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  normaliseForm();
  refreshAlertsUnlessUnderWay(coordinator_);
  // Spontaneous events come from the window system, such as restoring a minimised window.
  // hideEvent ignores them as well, so the running chain of checks goes on through them and needs
  // no second start.
  if (!event->spontaneous())
    scheduleFileCheck(++fileCheckGeneration_);
}

void AlertCenterView::hideEvent(QHideEvent *event) {
  QWidget::hideEvent(event);
  // A waiting timer is not cancelled but made out of date. Shown gives 1, hidden 2, shown again 3:
  // a timer still carrying 1 finds 3, returns and schedules nothing, so only the chain of the
  // latest showing goes on.
  if (!event->spontaneous())
    ++fileCheckGeneration_;
}

// While shown, the rules follow the alerts file when another writer (a second window of the program,
// a script) changes it: a stamp compared every two seconds, the file read only when it moved.
void AlertCenterView::scheduleFileCheck(std::uint64_t generation) {
  // The QPointer is needed because a supplied timer source knows nothing of this widget and may
  // call back after it is destroyed.
  auto check = [self = QPointer<AlertCenterView>(this), generation] {
    if (!self || self->fileCheckGeneration_ != generation)
      return;
    refreshAlertsIfChangedElsewhere(self->coordinator_);
    // The next check is set up only from within the last one, so a generation has at most one
    // timer waiting.
    self->scheduleFileCheck(generation);
  };
  // A timer source from the dependencies takes precedence, which lets its owner decide when time
  // passes. Otherwise Qt's timer is used, with this view as context so that it is dropped with the
  // view. The callback is moved in exactly one branch.
  if (const std::shared_ptr<TimerSource> &timers = coordinator_.dependencies().timers)
    timers->schedule(kAlertFileCheckInterval, std::move(check));
  else
    QTimer::singleShot(kAlertFileCheckInterval, this, std::move(check));
}

// "macd" has no chip here, so it would leave none selected; it becomes "price". An interval the
// bar does not offer, such as "15m", becomes "1d". The comparison is case-sensitive because the
// draft holds small letters.
void AlertCenterView::normaliseForm() {
  ResearchStore &research = coordinator_.researchStore;
  if (research.alertDraftMetric() == "macd")
    research.alertDraftMetric.set("price");
  const std::string &interval = research.alertDraftInterval();
  if (interval != "1h" && interval != "1d" && interval != "1wk")
    research.alertDraftInterval.set("1d");
}

void AlertCenterView::refreshFromStores() {
  const AlertCenterSnapshot &snapshot = coordinator_.researchStore.alertCenter();
  // The copy of the last snapshot shown spares the rows while the user types, since a draft change
  // leaves the snapshot equal. It is empty at first, so the first call fills both lists even from
  // an empty snapshot. The parts below also depend on other store values and run every time.
  if (!shownSnapshot_ || *shownSnapshot_ != snapshot) {
    refreshRules(snapshot);
    refreshHistory(snapshot);
    shownSnapshot_ = snapshot;
  }
  refreshHero(snapshot);
  refreshForm();
  refreshWatchlistMenu();
}

void AlertCenterView::refreshRules(const AlertCenterSnapshot &snapshot) {
  rulesList_->present(snapshot.alerts, snapshot.checks);
  rulesEmpty_->setVisible(snapshot.alerts.empty());
  rulesTitle_->subtitleLabel()->setText(QString::number(snapshot.alerts.size()) + " configured");
}

void AlertCenterView::refreshHistory(const AlertCenterSnapshot &snapshot) {
  historyList_->present(snapshot.events, kShownHistoryEvents);
  historyEmpty_->setVisible(snapshot.events.empty());
}

void AlertCenterView::refreshHero(const AlertCenterSnapshot &snapshot) {
  // Statuses are matched exactly. A rule with any other status is in neither figure, so the two
  // may add up to less than the number configured.
  const std::size_t active = countWithStatus(snapshot.alerts, "active");
  const std::size_t triggered = countWithStatus(snapshot.alerts, "triggered");
  const DiagnosticStatus &notifications = coordinator_.settingsStore.notificationStatus();
  std::vector<StatusRail::Item> items = {
      {"Active", QString::number(active), AppPalette::success},
      {"Triggered", QString::number(triggered), AppPalette::ember},
      {"History", QString::number(snapshot.events.size()), AppPalette::ocean},
      {"Notifications", centerQt(statusHeadline(notifications.message)), severityColour(notifications.severity)},
  };
  // A message that equals its own headline has nothing more to tell, so the detail stays empty and
  // the label hidden. Otherwise the whole message is shown, headline included.
  const QString detail = statusHeadline(notifications.message) == notifications.message ? QString()
                                                                                          : centerQt(notifications.message);
  if (notificationDetail_->text() != detail) {
    notificationDetail_->setText(detail);
    styleLabel(notificationDetail_, notificationDetail_->font(), severityColour(notifications.severity));
  }
  notificationDetail_->setVisible(!detail.isEmpty());
  const auto sameItem = [](const StatusRail::Item &a, const StatusRail::Item &b) {
    return a.label == b.label && a.value == b.value && a.tint == b.tint;
  };
  // This form of std::equal compares lengths too, so the empty rail of the first call counts as
  // different and gets its items. Later calls leave the rail alone unless a label, value or tint
  // has changed.
  if (!std::equal(items.begin(), items.end(), rail_->items().begin(), rail_->items().end(), sameItem))
    rail_->setItems(std::move(items));

  const DiagnosticStatus &status = coordinator_.researchStore.alertMonitorStatus();
  monitorStatus_->setText(centerQt(status.message));
  styleLabel(monitorStatus_, systemFont(12, QFont::Normal), severityColour(status.severity));

  checkButton_->setText(isChecking_ ? QStringLiteral("Checking\u2026") : QStringLiteral("Check now"));
  // Enabled without an active rule too: the check then says there is nothing to check.
  checkButton_->setEnabled(!isChecking_);
}

void AlertCenterView::refreshForm() {
  const ResearchStore &research = coordinator_.researchStore;
  // Showing the store's values writes nothing back to it.
  const auto sync = [](PremiumTextField *field, const std::string &value) {
    // After a keystroke the store already holds what the field shows, so this returns early.
    // Setting the same text again would move the cursor to the end in the middle of an edit.
    const QString text = centerQt(value);
    if (field->text() == text)
      return;
    const QSignalBlocker quiet(field);
    field->setText(text);
  };
  sync(tickerField_, research.alertDraftTicker());
  sync(thresholdField_, research.alertDraftPrice());
  sync(noteField_, research.alertDraftNote());

  const std::string &metric = research.alertDraftMetric();
  for (const auto &[name, chip] : metricChips_)
    chip->setSelected(name == metric);
  // Hiding the picker leaves the stored interval as it is, so going from RSI to price and back
  // finds the same choice.
  intervalPicker_->setVisible(metric == "rsi");
  const QString interval = centerQt(upperCased(research.alertDraftInterval()));
  if (intervalBar_->selection() != interval) {
    const QSignalBlocker quiet(intervalBar_);
    intervalBar_->setSelection(interval);
  }

  const std::string &condition = research.alertDraftCondition();
  // Both buttons are silenced, as checking one clears the other and each would report a toggle.
  // The blockers last to the end of the function. A condition other than these two leaves the
  // buttons unchanged.
  const QSignalBlocker quietAbove(aboveOption_);
  const QSignalBlocker quietBelow(belowOption_);
  if (condition == "above" && !aboveOption_->isChecked())
    aboveOption_->setChecked(true);
  if (condition == "below" && !belowOption_->isChecked())
    belowOption_->setChecked(true);

  const QString title = centerQt(alertThresholdTitle(metric));
  // The caption is in capitals for looks only; the accessible names keep the normal case for
  // screen readers.
  thresholdField_->field()->caption()->setText(title.toUpper());
  thresholdField_->setAccessibleName(title);
  thresholdField_->lineEdit()->setAccessibleName(title);
  thresholdField_->lineEdit()->setPlaceholderText(centerQt(alertThresholdPlaceholder(metric)));
  // Tested on every refresh because the metric alone can change the answer: with a ticker given,
  // "130" is a valid price threshold but lies outside the RSI range of 0 to 100.
  const bool creatable = isAlertDraftValid(research.alertDraftTicker(), research.alertDraftPrice(), metric);
  // Disabling the focused button would hand focus to the next widget in the window's chain (the
  // sidebar); after a rule is made the next thing typed is a new threshold.
  if (!creatable && createButton_->hasFocus())
    thresholdField_->setFocus(Qt::OtherFocusReason);
  createButton_->setEnabled(creatable);
}

void AlertCenterView::refreshWatchlistMenu() {
  std::optional<Watchlist> current = coordinator_.researchStore.currentWatchlist();
  // A watchlist without tickers is treated like no watchlist, so the button never opens an empty
  // menu.
  if (current && current->tickers.empty())
    current.reset();
  // On the first call both values are empty and equal, but the button is not yet hidden; the
  // second test lets that call through to hide it. isHidden is asked instead of isVisible because
  // the latter is also false while the whole screen is out of sight.
  if (current == shownWatchlist_ && (current.has_value() == !watchlistMenu_->isHidden()))
    return;
  shownWatchlist_ = current;
  watchlistMenu_->setVisible(current.has_value());
  QMenu *menu = watchlistMenu_->menu();
  menu->clear();
  if (!current)
    return;
  setMenuNameLabel(*watchlistMenu_, QStringLiteral("From "), QString::fromStdString(current->name), kMenuNameWidth);
  // The ticker is captured by value because the watchlist copy ends with this function. A pick
  // writes the store, and refreshForm then puts it into the instrument field.
  for (const std::string &ticker : current->tickers)
    menu->addAction(mnemonicSafe(ticker), this, [this, ticker] { coordinator_.researchStore.alertDraftTicker.set(ticker); });
}

// The flag belongs to this view and no store reports it, so the hero is refreshed by hand before
// and after. The first refresh disables the button, which keeps a second click from starting
// another check meanwhile.
void AlertCenterView::checkNow() {
  isChecking_ = true;
  refreshHero(coordinator_.researchStore.alertCenter());
  QPointer<AlertCenterView> self(this);
  coordinator_.tasks().spawn(checkThenSettle(coordinator_, self, [self] {
    self->isChecking_ = false;
    self->refreshHero(self->coordinator_.researchStore.alertCenter());
  }));
}

// The chart page comes to the front without waiting for the ticker's task to finish.
void AlertCenterView::openChart(const PriceAlert &rule) {
  coordinator_.tasks().spawn(openChartTicker(coordinator_, rule.ticker));
  coordinator_.selectedSidebar.set(SidebarItem::charts);
}

void AlertCenterView::confirmDelete(const PriceAlert &rule) {
  // Kept as a copy: the box does not block, and the list may replace the row that supplied the
  // reference before the user answers.
  alertToDelete_ = rule;
  auto *box = new QMessageBox(this);
  box->setObjectName("alert_delete_confirmation");
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowTitle("Delete alert rule?");
  box->setText("Delete alert rule?");
  box->setInformativeText("Past triggers stay in the history.");
  box->setTextFormat(Qt::PlainText);
  QPushButton *confirm = box->addButton("Delete " + centerQt(rule.ticker) + " rule", QMessageBox::DestructiveRole);
  confirm->setObjectName("confirm_delete_alert");
  QPushButton *cancel = box->addButton("Cancel", QMessageBox::RejectRole);
  cancel->setObjectName("cancel_delete_alert");
  // Opens on the safe choice; the delete takes Space or a click.
  box->setDefaultButton(cancel);
  holdFromReturn(*confirm);
  // Any button other than the delete button only drops the held rule. After a confirmed delete the
  // rule stays held until the task has finished, so alertToDelete() still names it while the
  // delete runs.
  connect(box, &QMessageBox::buttonClicked, this, [this, confirm](QAbstractButton *clicked) {
    if (clicked != confirm || !alertToDelete_) {
      alertToDelete_.reset();
      return;
    }
    QPointer<AlertCenterView> self(this);
    coordinator_.tasks().spawn(
        deleteThenSettle(coordinator_, alertToDelete_->id, self, [self] { self->alertToDelete_.reset(); }));
  });
  // Also covers a box dismissed without a click on its buttons. Cancel may reach both handlers,
  // which does no harm since resetting an empty optional changes nothing.
  connect(box, &QDialog::rejected, this, [this] { alertToDelete_.reset(); });
  confirmation_ = box;
  // open() returns at once, so the answer comes only through the signals connected above. The
  // pointer is stored first and turns null by itself when the closed box is deleted.
  box->open();
}

} // namespace lv
