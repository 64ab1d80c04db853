// The desk's price chart panel.
#include "app/research/DashboardChartPanel.hpp"

#include "app/charts/CandlestickChartView.hpp"
#include "app/core/AppCoordinator.hpp"
#include "app/core/AppCoordinatorChart.hpp"
#include "app/core/ChartStore.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/MenuArrowRoom.hpp"
#include "app/kit/StageSectionTitle.hpp"
#include "app/kit/SurfacePanel.hpp"

#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace lv {

namespace {

// Shows the candles of the chart store's selected ticker under a header with a ticker menu and an
// interval menu. A menu choice writes the store and spawns a chart refresh; the store's change
// signal then runs refresh, which updates the labels, the ticker options and the chart. Copies of
// the last options and chart inputs let frequent announcements pass without rebuilding anything.
constexpr double kDeskChartHeight = 260;

// The menu is a child of the button and starts empty; the caller fills it. InstantPopup opens it
// on a press, so the button needs no click handler.
QToolButton *borderlessMenuButton(const QString &name, QWidget *parent) {
  auto *button = new QToolButton(parent);
  button->setObjectName(name);
  button->setPopupMode(QToolButton::InstantPopup);
  button->setAutoRaise(true);
  button->setFont(systemFont(13, QFont::DemiBold));
  QPalette colours = button->palette();
  colours.setColor(QPalette::ButtonText, AppPalette::ice);
  button->setPalette(colours);
  button->setMenu(new QMenu(button));
  leaveRoomForMenuArrow(*button);
  return button;
}

} // namespace

const std::vector<std::string> &deskChartIntervals() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const std::vector<std::string> intervals{"5m", "1h", "1d", "1wk"};
  return intervals;
}

CandlestickChartInputs deskChartInputs(std::vector<MarketCandle> candles) {
  CandlestickChartInputs inputs;
  inputs.candles = std::move(candles);
  inputs.indicators = {ChartIndicator::sma20, ChartIndicator::sma50, ChartIndicator::sma200};
  inputs.height = kDeskChartHeight;
  inputs.scaleOptions = {ChartScale::linear, ChartScale::log};
  return inputs;
}

DashboardChartPanel::DashboardChartPanel(ChartStore &chartStore, AppCoordinator &viewModel, QWidget *parent)
    : QWidget(parent), chartStore_(chartStore), viewModel_(viewModel) {
  setObjectName(QStringLiteral("desk_chart_panel"));
  auto *content = new QWidget();
  auto *stack = new QVBoxLayout(content);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(12);

  auto *header = new QHBoxLayout();
  header->addWidget(new StageSectionTitle(QStringLiteral("Price Chart"), QStringLiteral("Primary ticker workspace"), content),
                    0, Qt::AlignVCenter);
  header->addStretch(1);
  ticker_ = borderlessMenuButton(QStringLiteral("desk_chart_ticker"), content);
  tickerItems_ = ticker_->menu();
  // The options also follow the research context, which can change without a chart store announcement.
  connect(tickerItems_, &QMenu::aboutToShow, this, [this] { refreshTickerItems(); });
  header->addWidget(ticker_, 0, Qt::AlignVCenter);
  interval_ = borderlessMenuButton(QStringLiteral("desk_chart_interval"), content);
  // These choices are fixed, so their actions are made once, unlike the ticker actions, which
  // follow the store.
  for (const std::string &interval : deskChartIntervals()) {
    QAction *action = interval_->menu()->addAction(mnemonicSafe(QString::fromStdString(interval).toUpper()));
    // The name keeps the raw interval while the label is in capitals: 1wk is shown as 1WK. The
    // handler captures its own copy of the raw value, which is what the store receives.
    action->setObjectName(QString::fromStdString(interval));
    connect(action, &QAction::triggered, this, [this, interval] { chooseInterval(interval); });
  }
  header->addWidget(interval_, 0, Qt::AlignVCenter);
  stack->addLayout(header);

  chart_ = new CandlestickChartView(*viewModel_.dependencies().wallClock, std::nullopt, content);
  chart_->setObjectName(QStringLiteral("desk_chart"));
  stack->addWidget(chart_);

  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  SurfacePanel *surface = glassPanel(content);
  surface->setParent(this);
  outer->addWidget(surface);

  connect(&chartStore_, &ObservableStore::changed, this, [this] { refresh(); });
  // The first labels, options and candles are read here, since the signal only tells of later
  // changes.
  refresh();
}

void DashboardChartPanel::chooseTicker(const std::string &ticker) {
  // The store's write rebuilds the ticker tape, also for the ticker already selected.
  chartStore_.selectedChartTicker.set(ticker);
  // Spawned after the write, so the refresh finds the new ticker in the store.
  viewModel_.tasks().spawn(refreshChartData(viewModel_, ChartRefreshReason::userRequested));
}

void DashboardChartPanel::chooseInterval(const std::string &interval) {
  // There is no check for the interval already selected, so choosing it again still starts a
  // refresh.
  chartStore_.selectedChartInterval.set(interval);
  viewModel_.tasks().spawn(refreshChartData(viewModel_, ChartRefreshReason::userRequested));
}

void DashboardChartPanel::refresh() {
  const QString ticker = mnemonicSafe(chartStore_.selectedChartTicker());
  // Both sides have been through mnemonicSafe, so the comparison is between texts in the form the
  // button holds.
  if (ticker_->text() != ticker)
    ticker_->setText(ticker);
  const QString interval = mnemonicSafe(QString::fromStdString(chartStore_.selectedChartInterval()).toUpper());
  if (interval_->text() != interval)
    interval_->setText(interval);
  refreshTickerItems();

  // Quotes and other chart state announce often; the other inputs are constant, so the candles
  // alone decide whether the inputs differ by value.
  // During bar replay the desk shows the replayed bars only, as the chart screen does.
  CandlestickChartInputs inputs = deskChartInputs(chartStore_.displayedChartCandles());
  // built_ makes the first call hand over inputs whatever the default shownInputs_ holds, even
  // when there are no candles yet.
  if (built_ && inputs == shownInputs_)
    return;
  // Copied before the move below, which leaves inputs without a usable value for the next
  // comparison.
  shownInputs_ = inputs;
  built_ = true;
  chart_->setInputs(std::move(inputs));
  ++chartBuilds_;
}

void DashboardChartPanel::refreshTickerItems() {
  std::vector<std::string> options = chartStore_.chartTickerOptions();
  // This runs on each store change and each opening of the menu, so an unchanged list must keep
  // its actions. An empty first list also ends here, with the menu already empty.
  if (options == shownOptions_)
    return;
  shownOptions_ = std::move(options);
  // Deleted later: the action being triggered may be among them.
  for (QAction *action : tickerItems_->actions()) {
    // Taken out of the menu at once, so old entries do not show beside the new ones while they
    // wait for deletion.
    tickerItems_->removeAction(action);
    action->deleteLater();
  }
  for (const std::string &option : shownOptions_) {
    QAction *action = tickerItems_->addAction(mnemonicSafe(option));
    action->setObjectName(QString::fromStdString(option));
    // Captures a copy of the ticker, because shownOptions_ may be replaced while the action still
    // exists.
    connect(action, &QAction::triggered, this, [this, option] { chooseTicker(option); });
  }
}

} // namespace lv
