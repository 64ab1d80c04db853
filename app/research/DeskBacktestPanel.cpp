// The desk's backtest and alerts panels.
#include "app/research/DeskBacktestPanel.hpp"

#include "app/backtest/BacktestChartView.hpp"
#include "app/core/AppCoordinator.hpp"
#include "app/core/AppCoordinatorStrategy.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/DegradedBanner.hpp"
#include "app/kit/FocusRing.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/Motion.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/PremiumStatusBanner.hpp"
#include "app/kit/PremiumTextField.hpp"
#include "app/kit/ReturnPress.hpp"
#include "app/kit/StageSectionTitle.hpp"
#include "app/kit/SurfacePainter.hpp"
#include "app/kit/SurfacePanel.hpp"
#include "core/backtest/BacktestRunRequest.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace lv {

namespace {

// Runs a strategy validation or portfolio replay from the desk and shows its outcome, and beside
// that lists a few alerts as cards. In the backtest panel, refresh copies the research store's
// draft and running state into the controls, then refreshResult chooses between a failure banner,
// a not-tested banner and the chart. The chart is not built until reveal has been called. refresh,
// reveal and setAlerts return 1 when they did the costly work of building or refilling and 0 when
// they did not.
constexpr std::size_t kAlertCardsShown = 4;

// The order here is the order of the menu entries.
const PortfolioRebalanceFrequency kFrequencies[] = {PortfolioRebalanceFrequency::buyAndHold,
                                                    PortfolioRebalanceFrequency::monthly,
                                                    PortfolioRebalanceFrequency::quarterly,
                                                    PortfolioRebalanceFrequency::daily};

QString frequencyLabel(PortfolioRebalanceFrequency frequency) {
  return QString::fromUtf8(rebalanceFrequencyLabel(frequency));
}

// A null holder gives a free layout that the caller nests with addLayout, as the result slot and
// the alert cards do.
QVBoxLayout *panelStack(QWidget *holder, int spacing) {
  auto *stack = new QVBoxLayout(holder);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(spacing);
  return stack;
}

// Wraps `content` in the glass panel inside `owner`, which then stands for the panel in layouts.
void onGlassPanel(QWidget *owner, QWidget *content) {
  auto *outer = new QVBoxLayout(owner);
  outer->setContentsMargins(0, 0, 0, 0);
  SurfacePanel *surface = glassPanel(content);
  surface->setParent(owner);
  outer->addWidget(surface);
}

// A rounded fill behind its children.
class FilledChip final : public QWidget {
public:
  FilledChip(QColor fill, qreal radius, QWidget *parent) : QWidget(parent), fill_(std::move(fill)), radius_(radius) {}

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(continuousRoundedRect(QRectF(rect()), radius_), fill_);
  }

private:
  QColor fill_;
  qreal radius_;
};

QWidget *alertCard(const AlertItem &alert, QWidget *parent) {
  auto *card = new FilledChip(withOpacity(AppPalette::steel, 0.15), 12, parent);
  card->setObjectName(QStringLiteral("desk_alert_card"));
  // The id travels with the card as a dynamic property, so a card can be matched to its alert
  // without comparing texts.
  card->setProperty("alertID", QString::fromStdString(alert.id));
  QVBoxLayout *column = panelStack(card, 4);
  // Replaces the zero margins panelStack has just set, to keep the text off the edge of the fill.
  column->setContentsMargins(14, 14, 14, 14);
  QLabel *title = makeLabel(QString::fromStdString(alert.title), systemFont(14, QFont::DemiBold), AppPalette::ice, card);
  title->setObjectName(QStringLiteral("desk_alert_title"));
  QLabel *body =
      makeLabel(QString::fromStdString(alert.body), systemFont(12, QFont::Normal), withOpacity(AppPalette::ice, 0.65), card);
  body->setObjectName(QStringLiteral("desk_alert_body"));
  body->setWordWrap(true);
  column->addWidget(title);
  column->addWidget(body);
  return card;
}

} // namespace

bool isBlankAllocation(const std::string &allocation) {
  // Spaces alone count as blank, so such a draft gets the strategy title and a disabled rebalance
  // menu.
  return QString::fromStdString(allocation).trimmed().isEmpty();
}

QString backtestRunTitle(bool running, const std::string &allocation) {
  // A run in progress decides the title before the draft does. When idle, an empty draft gives Run
  // Strategy Validation and AAPL=80, BND=20 gives Run Portfolio Replay.
  if (running)
    return QStringLiteral("Validation Running");
  return isBlankAllocation(allocation) ? QStringLiteral("Run Strategy Validation") : QStringLiteral("Run Portfolio Replay");
}

RebalanceMenuButton::RebalanceMenuButton(QWidget *parent) : QToolButton(parent) {
  setObjectName(QStringLiteral("backtest_rebalance_frequency"));
  setAccessibleName(QStringLiteral("Rebalance"));
  setPopupMode(QToolButton::InstantPopup);
  setAutoRaise(true);
  // Reached by Tab only: a click opens the menu without taking the focus from the field being
  // edited.
  setFocusPolicy(Qt::TabFocus);
  QVBoxLayout *column = panelStack(this, 6);
  column->addWidget(makeLabel(QStringLiteral("Rebalance"), AppType::sectionLabel(), AppPalette::mutedText, this));
  auto *chip = new FilledChip(white(0.08), 8, this);
  auto *row = new QHBoxLayout(chip);
  row->setContentsMargins(12, 11, 12, 11);
  row->setSpacing(8);
  value_ = makeLabel(QString(), systemFont(13, QFont::DemiBold), AppPalette::ice, chip);
  value_->setObjectName(QStringLiteral("backtest_rebalance_value"));
  row->addWidget(value_);
  row->addWidget(new SymbolView(QStringLiteral("chevron.down"), 11, AppPalette::mutedText, SymbolWeight::semibold, chip));
  column->addWidget(chip);
  // The children only draw; the button takes every press.
  for (QWidget *child : findChildren<QWidget *>())
    child->setAttribute(Qt::WA_TransparentForMouseEvents);

  auto *menu = new QMenu(this);
  // An entry only emits the chosen frequency. The value on the chip changes when the owner answers
  // with setFrequency, so it shows the stored choice.
  for (PortfolioRebalanceFrequency frequency : kFrequencies) {
    QAction *action = menu->addAction(mnemonicSafe(frequencyLabel(frequency)));
    connect(action, &QAction::triggered, this, [this, frequency] { emit frequencyChosen(frequency); });
  }
  setMenu(menu);
}

void RebalanceMenuButton::setFrequency(PortfolioRebalanceFrequency frequency) {
  const QString label = frequencyLabel(frequency);
  if (value_->text() == label)
    return;
  value_->setText(label);
  // The size hint comes from the inner layout, so a label of another length changes it. The
  // surrounding layout has to be told to ask again.
  updateGeometry();
}

// The tool button's own hint would measure its text and icon, which are not set here; the visible
// content is in the child layout.
QSize RebalanceMenuButton::sizeHint() const { return layout()->sizeHint(); }

void RebalanceMenuButton::paintEvent(QPaintEvent *) {
  // Borderless: the chip and the caption are the whole look, with the ring while focused.
  QPainter painter(this);
  paintFocusRing(painter, *this, 8);
}

DeskBacktestPanel::DeskBacktestPanel(AppCoordinator &coordinator, QWidget *parent)
    : QWidget(parent), coordinator_(coordinator) {
  setObjectName(QStringLiteral("desk_backtest_panel"));
  auto *content = new QWidget();
  QVBoxLayout *stack = panelStack(content, 12);
  stack->addWidget(new StageSectionTitle(QStringLiteral("Backtest"),
                                         QStringLiteral("Strategy or whole-portfolio allocation replay"), content));

  auto *inputs = new QHBoxLayout();
  inputs->setSpacing(10);
  // The field is created with the stored draft and connected afterwards, so filling it at the
  // start does not count as an edit.
  const ResearchStore &research = coordinator_.researchStore;
  allocation_ = new PremiumTextField(QStringLiteral("Target allocation (optional)"), QStringLiteral("AAPL=80, BND=20"),
                                     QString::fromStdString(research.backtestAllocationInput()), QStringLiteral("percent"),
                                     std::nullopt, content);
  allocation_->setObjectName(QStringLiteral("backtest_target_allocation"));
  connect(allocation_, &PremiumTextField::textChanged, this, [this](const QString &text) {
    std::string value = text.toStdString();
    // Our own write-back of the stored text is no edit.
    if (value != coordinator_.backtestAllocationInput())
      coordinator_.setBacktestAllocationInput(std::move(value));
  });
  inputs->addWidget(allocation_, 1, Qt::AlignBottom);
  rebalance_ = new RebalanceMenuButton(content);
  // Only the store is written here; the chip takes the new value on the next refresh.
  connect(rebalance_, &RebalanceMenuButton::frequencyChosen, this, [this](PortfolioRebalanceFrequency frequency) {
    // The store's write persists the draft.
    coordinator_.researchStore.backtestRebalanceFrequency.set(frequency);
  });
  inputs->addWidget(rebalance_, 0, Qt::AlignBottom);
  stack->addLayout(inputs);

  QLabel *help = makeLabel(QStringLiteral("Leave allocation empty for the strategy replay. A custom allocation must name every "
                                          "ticker and total 100%; it is compared with the same basket held without "
                                          "rebalancing or costs."),
                           systemFont(11, QFont::Normal), AppPalette::mutedText, content);
  help->setWordWrap(true);
  stack->addWidget(help);

  auto *runRow = new QHBoxLayout();
  runRow->setSpacing(10);
  // Made without a title, which the refresh at the end of the constructor sets from the running
  // state and the draft.
  run_ = new PremiumButton(QString(), PremiumButtonStyle{AppPalette::accent, AppPalette::ocean}, content);
  run_->setObjectName(QStringLiteral("run_strategy_validation"));
  holdFromReturn(*run_);
  // refresh touches the opacity only when the enabled state flips. A panel built while idle never
  // flips, so the full value is set here.
  setDrawnOpacity(*run_, 1.0);
  // The run is spawned as a task and the click returns at once. The button is disabled by refresh
  // when the store reports the run, not by this handler.
  connect(run_, &QAbstractButton::clicked, this,
          [this] { coordinator_.tasks().spawn(runStrategyValidation(coordinator_)); });
  runRow->addWidget(run_, 0, Qt::AlignVCenter);
  runRow->addStretch(1);
  stack->addLayout(runRow);

  // Holds the failure banner on top and below it the not-tested banner or the chart, each added
  // when first needed.
  resultSlot_ = panelStack(nullptr, 0);
  stack->addLayout(resultSlot_);
  onGlassPanel(this, content);
  // Runs last, because it uses the controls and the result slot made above.
  refresh();
}

// Each control is compared with its target before it is written, so frequent calls cause no
// needless repaints or signals. The return value is that of refreshResult.
int DeskBacktestPanel::refresh() {
  const ResearchStore &research = coordinator_.researchStore;
  const std::string &allocation = research.backtestAllocationInput();
  // A field being typed in keeps its text and cursor; it catches up once focus leaves and the store changes.
  const bool typing = allocation_->isFocused() || allocation_->lineEdit()->hasFocus();
  // Focus on the field or on the line edit inside it counts as typing, since either may hold it.
  if (!typing && allocation_->text().toStdString() != allocation)
    allocation_->setText(QString::fromStdString(allocation));

  rebalance_->setFrequency(research.backtestRebalanceFrequency());
  const bool blank = isBlankAllocation(allocation);
  // The enabled state should be the opposite of blank, so equal values mean it is out of date.
  // With a draft typed in, blank is false; a menu still disabled is also false, and so it gets
  // enabled.
  if (rebalance_->isEnabled() == blank)
    rebalance_->setEnabled(!blank);

  const bool running = research.isBacktestRunning();
  const QString title = backtestRunTitle(running, allocation);
  if (run_->text() != title)
    run_->setText(title);
  // The same test against running: an enabled button during a run is true on both sides and gets
  // disabled and dimmed to 0.5. In the idle, enabled state the values differ and nothing is done.
  if (run_->isEnabled() == running) {
    run_->setEnabled(!running);
    setDrawnOpacity(*run_, running ? 0.5 : 1.0);
  }
  return refreshResult();
}

// Lets the chart be built from now on and shows the result the store holds at this moment. Later
// calls return 0 without work.
int DeskBacktestPanel::reveal() {
  if (revealed_)
    return 0;
  revealed_ = true;
  return refreshResult();
}

void DeskBacktestPanel::refreshFailure() {
  const ResearchStore &research = coordinator_.researchStore;
  const std::optional<std::string> &failure = research.backtestFailure();
  // A failure is held back while a new run is going, so the old banner goes away when the run
  // starts. The empty string stands for no failure.
  const QString message = failure && !research.isBacktestRunning() ? QString::fromStdString(*failure) : QString();
  // Keeps the banner through refreshes that bring the same message, instead of deleting and making
  // it each time.
  if (message == shownFailure_)
    return;
  shownFailure_ = message;
  delete failure_;
  failure_ = nullptr;
  if (message.isEmpty())
    return;
  failure_ = new DegradedBanner(QStringLiteral("Strategy validation \u00b7 FAILED"), message, DiagnosticSeverity::error,
                                std::nullopt, {}, this);
  failure_->setObjectName(QStringLiteral("backtest_failure"));
  // Index 0 keeps the failure above a chart from an earlier run, which stays visible below it.
  resultSlot_->insertWidget(0, failure_);
}

int DeskBacktestPanel::refreshResult() {
  // Must come first, because the branch without a chart below looks at failure_ to choose what to
  // show.
  refreshFailure();
  const BacktestSummary &last = coordinator_.researchStore.lastBacktest();
  // A result is drawn only if it has a name other than Not run and at least one point; a named
  // summary without points is treated as not tested.
  const bool charted = last.strategyName != "Not run" && !last.points.empty();
  if (!charted) {
    // A failed attempt says so itself; "not tested" would repeat it less well.
    if (failure_) {
      if (banner_)
        banner_->hide();
      if (chart_)
        chart_->hide();
      return 0;
    }
    if (chart_)
      chart_->hide();
    // Made on first need and from then on only hidden and shown.
    if (!banner_) {
      banner_ = new PremiumStatusBanner(QStringLiteral("Strategy validation \u00b7 NOT TESTED"),
                                        QStringLiteral("Run Strategy Validation to create measured historical and frozen OOS "
                                                       "results. Missing results are not displayed as zero performance."),
                                        AppPalette::warning, this);
      banner_->setObjectName(QStringLiteral("backtest_not_tested"));
      resultSlot_->addWidget(banner_);
    }
    banner_->show();
    return 0;
  }
  // Done before the reveal check, so a panel that has a result does not claim to be untested while
  // its chart is still to be built.
  if (banner_)
    banner_->hide();
  // The result is left undrawn for now; reveal comes back through this method.
  if (!revealed_)
    return 0;
  if (!chart_) {
    // The chart keeps its range, scale and caches from here on; later summaries are handed in by value.
    chart_ = new BacktestChartView(last, std::nullopt, this);
    chart_->setObjectName(QStringLiteral("desk_backtest_chart"));
    resultSlot_->addWidget(chart_);
    return 1;
  }
  // Shown before the inputs are compared: the chart may have been hidden by a summary without
  // points, and the same result as before must bring it back.
  chart_->show();
  // Equal inputs leave the chart untouched and report no work.
  if (chart_->hasInputs(last, std::nullopt))
    return 0;
  chart_->setInputs(last, std::nullopt);
  return 1;
}

DeskAlertsPanel::DeskAlertsPanel(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("desk_alerts_panel"));
  auto *content = new QWidget();
  QVBoxLayout *stack = panelStack(content, 12);
  stack->addWidget(new StageSectionTitle(QStringLiteral("Alerts"), QStringLiteral("Material changes"), content));
  empty_ = makeLabel(QStringLiteral("No structured alerts yet."), systemFont(13, QFont::Normal), AppPalette::mutedText, content);
  empty_->setObjectName(QStringLiteral("desk_alerts_empty"));
  stack->addWidget(empty_);
  // The free layout sits below the empty notice, so setAlerts can clear the cards without removing
  // the title or the notice.
  cards_ = panelStack(nullptr, 12);
  stack->addLayout(cards_);
  onGlassPanel(this, content);
}

int DeskAlertsPanel::setAlerts(const std::vector<AlertItem> &alerts) {
  // Cut to the first four before comparing. With six alerts min(6, 4) gives 4, so a change in the
  // fifth or sixth alone rebuilds nothing.
  std::vector<AlertItem> first(alerts.begin(), alerts.begin() + static_cast<std::ptrdiff_t>(
                                                                    std::min(alerts.size(), kAlertCardsShown)));
  // An empty first list equals the initial shown_, but it must still go on to set the notice's
  // visibility, so shownOnce_ is checked as well.
  if (shownOnce_ && first == shown_)
    return 0;
  // Read before shownOnce_ is set below: the first fill returns 0 and each later rebuild returns
  // 1.
  const bool rebuilt = shownOnce_.has_value();
  shownOnce_ = first;
  shown_ = std::move(first);
  while (QLayoutItem *item = cards_->takeAt(0)) {
    // Deleting a layout item does not delete its widget, so the card and its item are freed
    // separately.
    delete item->widget();
    delete item;
  }
  empty_->setVisible(shown_.empty());
  // The cards share the notice's parent, the panel's content widget. Aligned left, each keeps its
  // own width and is not stretched across the panel.
  for (const AlertItem &alert : shown_)
    cards_->addWidget(alertCard(alert, empty_->parentWidget()), 0, Qt::AlignLeft);
  return rebuilt ? 1 : 0;
}

} // namespace lv
