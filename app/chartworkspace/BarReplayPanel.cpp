// The bar replay panel: its layout, its controls over the chart store's replay, and the trade rows.
#include "app/chartworkspace/BarReplayPanel.hpp"

#include "app/chartworkspace/ChartIconButton.hpp"
#include "app/chartworkspace/ChartLevelRows.hpp"
#include "app/chartworkspace/ChartStatusLine.hpp"
#include "app/chartworkspace/ChartToolsValues.hpp"
#include "app/core/AppCoordinator.hpp"
#include "app/core/ChartStore.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/DegradedBanner.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/LabeledMetric.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/PremiumTextField.hpp"
#include "app/kit/ReturnPress.hpp"
#include "core/charts/ChartReplayError.hpp"
#include "core/foundation/Fmt.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace lv {

namespace {

// The store's line ends in the cursor candle's date as the provider wrote it (an ISO stamp for most
// daily bars); it is shown as every other date on this screen is.
DiagnosticStatus shownReplayStatus(const ChartStore &chart) {
  // A copy is taken, so rewriting the date below changes only what this panel shows and leaves the
  // store's own status as it was.
  DiagnosticStatus status = chart.replayStatus();
  if (!chart.replayModeEnabled())
    return status;
  // The last displayed candle is the one whose date the store's line is expected to end in. With
  // no candles there is no date to look for, and back() on an empty vector would be undefined, so
  // the line is returned as it came.
  const std::vector<MarketCandle> shown = chart.displayedChartCandles();
  if (shown.empty())
    return status;
  // The separator belongs to the searched text, so only a whole trailing date part can match. A
  // message ending in " · 2024-03-05T00:00:00Z" matches a candle with exactly that date string; a
  // message that ends any other way is shown untouched.
  const std::string written = " \u00B7 " + shown.back().date;
  if (status.message.ends_with(written))
    status.message.replace(status.message.size() - written.size(), written.size(),
                           " \u00B7 " + Fmt::shortDate(shown.back().date));
  return status;
}

// The row is made without a parent. The caller must add it to another layout, which then takes
// ownership of it.
QHBoxLayout *replayRow(int spacing = 8) {
  auto *row = new QHBoxLayout();
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(spacing);
  return row;
}

PremiumButton *replayGhostButton(const QString &text, const QString &symbol, const char *name, QWidget *parent) {
  auto *button = new PremiumButton(text, PremiumGhostButtonStyle{}, parent);
  button->setSymbol(symbol);
  button->setObjectName(QString::fromLatin1(name));
  return button;
}

// One replay trade: side, quantity and ticker over the entry, and the result at the end.
class ReplayTradeRow final : public ChartListRow {
public:
  // A row is fixed once built: it has no way to update its texts, so refreshTrades() replaces the
  // rows when a trade or the unrealized result changes.
  ReplayTradeRow(const ChartReplayTrade &trade, double unrealized, QWidget *parent) : ChartListRow(parent) {
    setObjectName(QStringLiteral("replay_trade_row"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(8);
    // The arrow and its colour tell the side, not the outcome. A short in profit has the ember
    // down arrow next to a result in the success colour.
    const bool isLong = trade.side == ChartReplayTrade::Side::long_;
    row->addWidget(new SymbolView(isLong ? QStringLiteral("arrow.up.right.circle.fill") : QStringLiteral("arrow.down.right.circle.fill"),
                                  14, isLong ? AppPalette::success : AppPalette::ember, SymbolWeight::regular, this));
    auto *texts = new QVBoxLayout();
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    texts->addWidget(makeLabel(replayTradeHeadline(trade), monospacedFont(11, QFont::Medium), AppPalette::ice, this));
    texts->addWidget(makeLabel(replayTradeEntryLine(trade), monospacedFont(9, QFont::Medium), AppPalette::mutedText, this));
    row->addLayout(texts);
    row->addStretch(1);
    const double value = replayTradeResult(trade, unrealized);
    // Zero counts as success here, so a trade that is exactly flat is not drawn in the danger
    // colour.
    result_ = makeLabel(signedResultText(value), monospacedFont(10, QFont::Medium),
                        value >= 0 ? AppPalette::success : AppPalette::danger, this);
    result_->setObjectName(QStringLiteral("replay_trade_result"));
    row->addWidget(result_);
  }

private:
  QLabel *result_;
};

} // namespace

// The order matters: buildControls() lays out inside controls_, and refresh() uses the widgets
// buildControls() creates, which are null until then.
BarReplayPanel::BarReplayPanel(AppCoordinator &coordinator, QWidget *parent) : QWidget(parent), coordinator_(coordinator) {
  setObjectName(QStringLiteral("chart_replay_panel"));
  auto *stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(10);
  stack->addWidget(makeLabel(QStringLiteral("Bar Replay"), tracked(AppType::sectionLabel(), 1), AppPalette::mutedText, this));
  replayStatus_ = new ChartStatusLine(QStringLiteral("Replay"), this);
  replayStatus_->setObjectName(QStringLiteral("chart_replay_status"));
  stack->addWidget(replayStatus_);
  unavailable_ = new DegradedBanner(QStringLiteral("Replay unavailable"),
                                    QStringLiteral("At least two loaded candles are required. Lumbrevault will not "
                                                   "fabricate historical bars."),
                                    DiagnosticSeverity::warning, std::nullopt, {}, this);
  unavailable_->setObjectName(QStringLiteral("chart_replay_unavailable"));
  stack->addWidget(unavailable_);
  // All the controls share one holder, so refresh() can swap them for the unavailable banner with
  // a single visibility change.
  controls_ = new QWidget(this);
  stack->addWidget(controls_);
  buildControls();
  refresh();
}

// Runs once, from the constructor. The handlers capture the chart reference, which stays bound to
// the coordinator's store after this function returns, so the coordinator must outlive the panel.
// No handler here calls refresh(); they only change the store, and the new state is shown at the
// next refresh().
void BarReplayPanel::buildControls() {
  ChartStore &chart = coordinator_.chartStore;
  auto *stack = new QVBoxLayout(controls_);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(10);

  auto *transport = replayRow();
  // Builds one transport button and appends it to the row, so the order of the calls below is the
  // order on screen. The label is passed twice to the button, and the button is returned for
  // callers that need to keep it.
  const auto iconButton = [&](const char *symbol, const char *label, const char *name, auto action) {
    auto *button = new ChartIconButton(QString::fromLatin1(symbol), 28, 16, AppPalette::ocean, QString::fromLatin1(label),
                                       QString::fromLatin1(label), controls_);
    button->setObjectName(QString::fromLatin1(name));
    connect(button, &QAbstractButton::clicked, this, action);
    transport->addWidget(button);
    return button;
  };
  // Starting a replay can throw, and an exception must not escape a slot into Qt's event loop, so
  // the refusal becomes a toast.
  iconButton("backward.end.fill", "Restart replay", "replay_restart", [this] {
    try {
      coordinator_.chartStore.startReplay(0);
    } catch (const ChartReplayError &error) {
      coordinator_.showToast(error.what(), ToastType::warning);
    }
  });
  iconButton("backward.frame.fill", "Step back", "replay_step_back", [&chart] { chart.stepReplayBackward(); });
  // This is the one transport button that is kept, because refresh() switches its symbol and label
  // between play and pause.
  play_ = iconButton("play.fill", "Play replay", "replay_play_pause", [&chart] { chart.toggleReplayPlayback(); });
  iconButton("forward.frame.fill", "Step forward", "replay_step_forward", [&chart] { chart.stepReplayForward(); });
  iconButton("dot.radiowaves.left.and.right", "Return to live", "replay_return_live", [&chart] { chart.returnReplayToLive(); });
  transport->addStretch(1);
  stack->addLayout(transport);

  slider_ = new QSlider(Qt::Horizontal, controls_);
  slider_->setObjectName(QStringLiteral("chart_replay_slider"));
  slider_->setSingleStep(1);
  // Qt's default page step is 10; with 1, a click in the groove or a Page key moves a single
  // position, as the arrow keys do.
  slider_->setPageStep(1);
  // valueChanged covers dragging, keys and clicks alike, but it also fires for changes made in
  // code, which is why refresh() blocks the slider's signals while it sets the position.
  connect(slider_, &QSlider::valueChanged, this,
          [&chart](int value) { chart.seekReplay(replayIndexForSlider(value)); });
  stack->addWidget(slider_);

  auto *timeRow = replayRow();
  date_ = makeLabel(QString(), monospacedFont(10, QFont::Medium), AppPalette::mutedText, controls_);
  date_->setObjectName(QStringLiteral("chart_replay_date"));
  timeRow->addWidget(date_);
  timeRow->addStretch(1);
  speed_ = new QToolButton(controls_);
  speed_->setObjectName(QStringLiteral("chart_replay_speed"));
  // The button has no action of its own, so a click opens the menu straight away.
  speed_->setPopupMode(QToolButton::InstantPopup);
  speed_->setStyleSheet(QStringLiteral("QToolButton#chart_replay_speed { background-color: %1; border: none;"
                                       " border-radius: 8px; padding: 0px; }"
                                       " QToolButton#chart_replay_speed::menu-indicator { image: none; width: 0px; }")
                            .arg(AppSurface::s1.name(QColor::HexArgb)));
  // The button's face is a layout of its own with a text and a chevron, and the style sheet above
  // hides Qt's menu indicator so that there are not two arrows.
  auto *face = new QHBoxLayout(speed_);
  face->setContentsMargins(9, 6, 9, 6);
  face->setSpacing(4);
  speedText_ = makeLabel(QString(), monospacedFont(11, QFont::Medium), AppPalette::ice, speed_);
  // The labels lie on top of the button; letting the mouse through means a click on the text or
  // the chevron still opens the menu.
  speedText_->setAttribute(Qt::WA_TransparentForMouseEvents);
  face->addWidget(speedText_);
  auto *chevron = new SymbolView(QStringLiteral("chevron.down"), 9, AppPalette::ice, SymbolWeight::regular, speed_);
  chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
  face->addWidget(chevron);
  // setMenu() does not take ownership, so the button is made the menu's parent to have it deleted
  // along with the button.
  speedItems_ = new QMenu(speed_);
  for (int speed : kReplayMenuSpeeds) {
    QAction *item = speedItems_->addAction(QStringLiteral("%1x").arg(speed));
    item->setObjectName(QStringLiteral("%1x").arg(speed));
    connect(item, &QAction::triggered, this, [this, speed] { setSpeed(speed); });
  }
  speed_->setMenu(speedItems_);
  timeRow->addWidget(speed_);
  stack->addLayout(timeRow);

  tradeStatus_ = new ChartStatusLine(QStringLiteral("Replay Simulator"), controls_);
  tradeStatus_->setObjectName(QStringLiteral("chart_replay_trade_status"));
  stack->addWidget(tradeStatus_);

  auto *orderRow = replayRow();
  quantity_ = new PremiumTextField(QStringLiteral("Qty"), QStringLiteral("10"), {}, std::nullopt, std::nullopt, controls_);
  quantity_->setObjectName(QStringLiteral("replay_trade_quantity"));
  // The text goes to the store exactly as typed, even when empty or not a number; nothing is
  // parsed here. The comparison ends the round trip with refresh(), which writes the store's text
  // back into the field.
  connect(quantity_, &PremiumTextField::textChanged, this, [&chart](const QString &text) {
    const std::string typed = text.toStdString();
    if (chart.replayTradeQuantity() != typed)
      chart.replayTradeQuantity.set(typed);
  });
  orderRow->addWidget(quantity_, 1);
  auto *sides = new QVBoxLayout();
  sides->setSpacing(6);
  auto *buy = replayGhostButton(QStringLiteral("Long"), QStringLiteral("arrow.up.right"), "replay_trade_long", controls_);
  connect(buy, &QAbstractButton::clicked, this, [this] { placeTrade(true); });
  sides->addWidget(buy);
  auto *sell = replayGhostButton(QStringLiteral("Short"), QStringLiteral("arrow.down.right"), "replay_trade_short", controls_);
  connect(sell, &QAbstractButton::clicked, this, [this] { placeTrade(false); });
  sides->addWidget(sell);
  orderRow->addLayout(sides);
  stack->addLayout(orderRow);

  auto *positionRow = replayRow();
  auto *close = replayGhostButton(QStringLiteral("Close"), QStringLiteral("xmark.circle"), "replay_trade_close", controls_);
  connect(close, &QAbstractButton::clicked, this, [this] { closeTrade(); });
  positionRow->addWidget(close);
  auto *reset = replayGhostButton(QStringLiteral("Reset"), QStringLiteral("arrow.counterclockwise"), "replay_trade_reset", controls_);
  // Reset deletes every replay trade.
  holdFromReturn(*reset);
  // Only the trades and their status line are reset. The replay position, the speed and the typed
  // quantity stay as they are.
  connect(reset, &QAbstractButton::clicked, this, [&chart] {
    chart.replayTrades.set({});
    chart.replayTradeStatus.set({DiagnosticSeverity::info, "Replay simulator reset"});
  });
  positionRow->addWidget(reset);
  positionRow->addStretch(1);
  stack->addLayout(positionRow);

  const char *metricNames[] = {"replay_metric_closed", "replay_metric_open", "replay_metric_total", "replay_metric_win"};
  const char *metricLabels[] = {"Closed", "Open", "Total", "Win"};
  // Lays the four metrics out as two rows of two: pair 0 takes indexes 0 and 1 (Closed, Open),
  // pair 1 takes 2 and 3 (Total, Win). refresh() fills metrics_ by these positions, so the order
  // of the arrays must match it.
  for (int pair = 0; pair < 2; ++pair) {
    auto *row = replayRow();
    for (int index = pair * 2; index < pair * 2 + 2; ++index) {
      auto *metric = new LabeledMetric(QString::fromLatin1(metricLabels[index]), QString(), true, controls_);
      metric->setObjectName(QString::fromLatin1(metricNames[index]));
      metrics_.push_back(metric);
      row->addWidget(metric, 1);
    }
    stack->addLayout(row);
  }

  noTrades_ = makeLabel(QStringLiteral("No replay trades yet."), systemFont(11, QFont::Normal), AppPalette::mutedText, controls_);
  noTrades_->setObjectName(QStringLiteral("replay_no_trades"));
  stack->addWidget(noTrades_);
  // Left empty here; refreshTrades() fills it and keeps the rows in tradeRows_.
  tradeList_ = new QVBoxLayout();
  tradeList_->setContentsMargins(0, 0, 0, 0);
  tradeList_->setSpacing(8);
  stack->addLayout(tradeList_);
}

void BarReplayPanel::refresh() {
  ChartStore &chart = coordinator_.chartStore;
  replayStatus_->show(shownReplayStatus(chart));
  // The count is of the loaded candles, not the displayed ones, because the slider must span the
  // whole series even while the replay shows only part of it.
  const int count = static_cast<int>(chart.chartCandles().size());
  const bool available = count >= 2;
  unavailable_->setVisible(!available);
  // When there are too few candles the function stops after this, so the hidden controls keep
  // their old values until a later refresh finds at least two.
  controls_->setVisible(available);
  if (!available)
    return;

  const bool playing = chart.replayIsPlaying();
  play_->setSymbol(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"),
                   playing ? QStringLiteral("Pause replay") : QStringLiteral("Play replay"));
  {
    // Both calls below can emit valueChanged: shrinking the range from 0-99 to 0-49 with the
    // handle at 99 moves it to 49. Unblocked, that would seek the replay just because the panel
    // was redrawn.
    const QSignalBlocker quiet(slider_);
    slider_->setRange(0, std::max(0, count - 1));
    // Set after the range, since a slider clamps its value to the range it has. When the candles
    // grow from 50 to 120, a cursor of 100 set first would end up at 49.
    slider_->setValue(chart.clampedReplayCursor());
  }
  const std::vector<MarketCandle> shown = chart.displayedChartCandles();
  const QString date = shown.empty() ? QString() : QString::fromStdString(Fmt::shortDate(shown.back().date));
  if (date_->text() != date)
    date_->setText(date);
  const QString speed = QStringLiteral("%1x").arg(chart.replaySpeed());
  if (speedText_->text() != speed) {
    speedText_->setText(speed);
    // The minimum size is taken from the face layout, so the button has room for its text and
    // chevron. It is worked out again only when the text changes, as "10x" needs more room than
    // "1x".
    speed_->setMinimumSize(speed_->layout()->sizeHint());
  }
  tradeStatus_->show(chart.replayTradeStatus());
  const QString quantity = QString::fromStdString(chart.replayTradeQuantity());
  // The textChanged this causes finds the store already holding the same text, so it goes no
  // further.
  if (quantity_->text() != quantity)
    quantity_->setText(quantity);

  const double closed = chart.replayClosedPnL();
  const double open = chart.replayUnrealizedPnL();
  const std::optional<double> winRate = chart.replayWinRate();
  metrics_[0]->setValue(QString::fromStdString(Fmt::signedDecimal(closed, 2)));
  metrics_[1]->setValue(QString::fromStdString(Fmt::signedDecimal(open, 2)));
  // Total is the closed and open results added before rounding: 120.50 closed and -20.25 open give
  // 100.25.
  metrics_[2]->setValue(QString::fromStdString(Fmt::signedDecimal(closed + open, 2)));
  // A missing win rate is worded as "No trades", which keeps it apart from a real rate of zero.
  metrics_[3]->setValue(winRate ? QString::fromStdString(Fmt::percent(*winRate, 0)) : QStringLiteral("No trades"));
  refreshTrades();
}

// Shows the last four trades at most, and rebuilds the rows only when what they show has changed,
// so an ordinary tick leaves the widgets alone.
void BarReplayPanel::refreshTrades() {
  ChartStore &chart = coordinator_.chartStore;
  const std::vector<ChartReplayTrade> &trades = chart.replayTrades();
  const double unrealized = chart.replayUnrealizedPnL();
  noTrades_->setVisible(trades.empty());
  // With six trades this is 2, so indexes 2 to 5 are shown; with four or fewer it is 0. The size
  // check comes first because the subtraction is unsigned and would wrap around.
  const std::size_t first = trades.size() > 4 ? trades.size() - 4 : 0;
  std::vector<ChartReplayTrade> recent(trades.begin() + static_cast<std::ptrdiff_t>(first), trades.end());
  // The unrealized result is compared too, because it is handed to each row and can move with the
  // replay while the trades themselves stay equal.
  if (recent == shownTrades_ && unrealized == shownUnrealized_ && tradeRows_.size() == recent.size())
    return;
  shownTrades_ = recent;
  shownUnrealized_ = unrealized;
  for (QWidget *row : tradeRows_) {
    // deleteLater() leaves the old row alive until control returns to the event loop. Hiding it
    // now takes it out of the layout at once, so old and new rows are never seen together.
    row->hide();
    row->deleteLater();
  }
  tradeRows_.clear();
  for (const ChartReplayTrade &trade : recent) {
    auto *row = new ReplayTradeRow(trade, unrealized, controls_);
    tradeList_->addWidget(row);
    tradeRows_.push_back(row);
  }
}

// Only the side is passed on; the quantity has already reached the store through the field's
// handler. A ChartReplayTradeError is shown as a warning and returns early, so the success toast
// appears only after the store accepted the trade.
void BarReplayPanel::placeTrade(bool isLong) {
  const auto side = isLong ? ChartReplayTrade::Side::long_ : ChartReplayTrade::Side::short_;
  try {
    coordinator_.chartStore.placeReplayTrade(side);
  } catch (const ChartReplayTradeError &error) {
    coordinator_.showToast(error.what(), ToastType::warning);
    return;
  }
  coordinator_.showToast(replaySideTitle(side) + " replay trade opened", ToastType::success);
}

// Works as placeTrade() does: a refusal from the store ends in a warning toast, and the success
// toast is reached only when nothing was thrown.
void BarReplayPanel::closeTrade() {
  try {
    coordinator_.chartStore.closeReplayTrade();
  } catch (const ChartReplayTradeError &error) {
    coordinator_.showToast(error.what(), ToastType::warning);
    return;
  }
  coordinator_.showToast("Replay trade closed", ToastType::success);
}

// Leaves the button's text alone. refresh() writes it from the store, so after a refusal it shows
// the speed the store holds and not the item that was picked.
void BarReplayPanel::setSpeed(int speed) {
  try {
    coordinator_.chartStore.setReplaySpeed(speed);
  } catch (const ChartReplayError &error) {
    coordinator_.showToast(error.what(), ToastType::warning);
  }
}

} // namespace lv
