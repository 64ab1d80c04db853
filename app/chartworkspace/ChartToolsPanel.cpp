// The tools column of the Charts screen: its items in order and the level and drawing operations.
#include "app/chartworkspace/ChartToolsPanel.hpp"

#include "app/chartworkspace/BarReplayPanel.hpp"
#include "app/chartworkspace/ChartLayoutsPanel.hpp"
#include "app/chartworkspace/ChartLevelRows.hpp"
#include "app/chartworkspace/ChartMenuField.hpp"
#include "app/chartworkspace/ChartStatusLine.hpp"
#include "app/chartworkspace/ChartToolsValues.hpp"
#include "app/chartworkspace/ChartViewState.hpp"
#include "app/core/AppCoordinator.hpp"
#include "app/core/AppCoordinatorChart.hpp"
#include "app/core/ChartStore.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/OptionChip.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/PremiumTextField.hpp"
#include "app/kit/ReturnPress.hpp"
#include "app/kit/StageSectionTitle.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace lv {

namespace {

// Builds the tools column once, in the constructor, and afterwards keeps it in step with the chart
// store. Clicks write to the store, to the screen's draft or to a task; refresh() reads the store
// back and updates the items, so the store decides what is shown. Level and drawing rows are the
// exception to updating in place: they are replaced when the lists they were built from differ.
// The add operations turn the store's errors into warning toasts.
QWidget *toolsDivider(QWidget *parent) {
  auto *line = new QWidget(parent);
  line->setFixedHeight(1);
  line->setAutoFillBackground(true);
  QPalette palette = line->palette();
  palette.setColor(QPalette::Window, withOpacity(AppPalette::steel, 0.25));
  line->setPalette(palette);
  return line;
}

QLabel *toolsGroupLabel(const QString &text, QWidget *parent) {
  return makeLabel(text, tracked(AppType::sectionLabel(), 1), AppPalette::mutedText, parent);
}

// Giving the holder to the constructor installs the layout on it. Each list has its own holder, so
// rows can come and go without disturbing the order of the column around them.
QVBoxLayout *toolsListStack(QWidget *holder) {
  auto *stack = new QVBoxLayout(holder);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(8);
  return stack;
}

// Rows may be the sender of the click that changed their list: they go on a later turn.
template <class Row> void dropRows(std::vector<Row *> &rows) {
  for (Row *row : rows) {
    // deleteLater leaves the row alive until the event loop runs again. Hiding it now keeps old
    // rows from showing beside their replacements.
    row->hide();
    row->deleteLater();
  }
  // The rows still exist at this point, but from here on the panel must not reach them.
  rows.clear();
}

} // namespace

// Coordinator and state are kept by reference and captured by the handlers, so both must outlive
// the panel. Items are added to the stack in the order they appear on screen.
ChartToolsPanel::ChartToolsPanel(AppCoordinator &coordinator, ChartViewState &state, QWidget *parent)
    : QWidget(parent), coordinator_(coordinator), state_(state) {
  setObjectName(QStringLiteral("chart_tools_panel"));
  ChartStore &chart = coordinator_.chartStore;
  auto *stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(14);
  stack->addWidget(new StageSectionTitle(QStringLiteral("Tools"), QStringLiteral("Indicators and levels"), this));

  // The chips follow the order of allChartIndicators(), and refresh() relies on that order to
  // match a chip with its indicator.
  for (ChartIndicator indicator : allChartIndicators()) {
    auto *chip = new OptionChip(QString::fromUtf8(title(indicator)), std::nullopt, false, indicatorChipTint(indicator), this);
    chip->setObjectName(QStringLiteral("chart_indicator_") + QString::fromUtf8(toRaw(indicator)));
    // chart is itself a reference to the coordinator's store, so capturing it by reference stays
    // valid after the constructor has returned.
    connect(chip, &QAbstractButton::clicked, this, [&chart, indicator] {
      chart.selectedChartIndicators.modify([indicator](std::set<ChartIndicator> &chosen) {
        // erase returns the number of entries removed. With RSI chosen, a click removes it and
        // gets 1; the next click gets 0 and inserts it again.
        if (!chosen.erase(indicator))
          chosen.insert(indicator);
      });
    });
    chips_.push_back(chip);
    stack->addWidget(chip);
  }
  stack->addWidget(toolsDivider(this));

  stack->addWidget(toolsGroupLabel(QStringLiteral("Drawing Levels"), this));
  levelField_ = new PremiumTextField(QStringLiteral("Price Level"), QStringLiteral("e.g. 180.50"),
                                     QString::fromStdString(state_.levelDraft), std::nullopt, std::nullopt, this);
  levelField_->setObjectName(QStringLiteral("chart_price_level_field"));
  // Each edit is copied into the draft, which is what addLevelFromDraft() reads. The draft belongs
  // to the screen's state, so the text can be put back into a newly built panel.
  connect(levelField_, &PremiumTextField::textChanged, this,
          [this](const QString &text) { state_.levelDraft = text.toStdString(); });
  stack->addWidget(levelField_);
  auto *levelButtons = new QHBoxLayout();
  levelButtons->setSpacing(10);
  auto *add = new PremiumButton(QStringLiteral("Add"), PremiumButtonStyle{AppPalette::success, AppPalette::ocean}, this);
  add->setSymbol(QStringLiteral("plus"));
  add->setObjectName(QStringLiteral("add_price_level"));
  connect(add, &QAbstractButton::clicked, this, [this] { addLevelFromDraft(); });
  submitOnReturn(*levelField_->lineEdit(), *add);
  levelButtons->addWidget(add);
  latest_ = new PremiumButton(QStringLiteral("H/L/C"), PremiumGhostButtonStyle{}, this);
  latest_->setSymbol(QStringLiteral("square.stack.3d.up"));
  latest_->setObjectName(QStringLiteral("add_latest_levels"));
  latest_->setToolTip(QStringLiteral("Add latest high, low, and close levels"));
  connect(latest_, &QAbstractButton::clicked, this, [this] {
    // The latest bar shown: during replay the cursor's, never one still to come.
    const std::vector<MarketCandle> candles = coordinator_.chartStore.displayedChartCandles();
    // The button's visibility depends on chartCandles(), a different list from the displayed
    // candles, so this one needs its own check: back() on an empty vector is undefined.
    if (!candles.empty())
      addLatestLevels(candles.back());
  });
  levelButtons->addWidget(latest_);
  auto *clear = new PremiumButton(QString(), PremiumGhostButtonStyle{}, this);
  clear->setSymbol(QStringLiteral("trash"));
  clear->setAccessibleName(QStringLiteral("Clear"));
  clear->setToolTip(QStringLiteral("Clear all drawn levels"));
  clear->setObjectName(QStringLiteral("clear_price_levels"));
  holdFromReturn(*clear);
  // Empties the stored levels at once, with no question and no toast; the rows go when
  // refreshLevels() next sees the empty list.
  connect(clear, &QAbstractButton::clicked, this, [&chart] { chart.chartSupportLevels.set({}); });
  levelButtons->addWidget(clear);
  levelButtons->addStretch(1);
  stack->addLayout(levelButtons);
  levelList_ = new QWidget(this);
  levelList_->setObjectName(QStringLiteral("chart_level_list"));
  levelStack_ = toolsListStack(levelList_);
  stack->addWidget(levelList_);

  drawingTools_ = new ChartStatusLine(QStringLiteral("Drawing Tools"), this);
  drawingTools_->setObjectName(QStringLiteral("chart_drawing_tools"));
  stack->addWidget(drawingTools_);
  auto *drawingButtons = new QHBoxLayout();
  drawingButtons->setSpacing(10);
  auto *trend = new PremiumButton(QStringLiteral("Trend"), PremiumGhostButtonStyle{}, this);
  trend->setSymbol(QStringLiteral("chart.line.uptrend.xyaxis"));
  trend->setObjectName(QStringLiteral("add_close_trendline"));
  connect(trend, &QAbstractButton::clicked, this, [this] { addCloseTrendLine(); });
  drawingButtons->addWidget(trend);
  auto *fib = new PremiumButton(QStringLiteral("Fib"), PremiumGhostButtonStyle{}, this);
  fib->setSymbol(QStringLiteral("ruler"));
  fib->setObjectName(QStringLiteral("add_recent_fibonacci"));
  connect(fib, &QAbstractButton::clicked, this, [this] { addRecentFibonacci(); });
  drawingButtons->addWidget(fib);
  drawingButtons->addStretch(1);
  stack->addLayout(drawingButtons);
  drawingList_ = new QWidget(this);
  drawingList_->setObjectName(QStringLiteral("chart_drawing_list"));
  drawingStack_ = toolsListStack(drawingList_);
  stack->addWidget(drawingList_);

  replay_ = new BarReplayPanel(coordinator_, this);
  stack->addWidget(replay_);
  liveTape_ = new ChartStatusLine(QStringLiteral("Live tape"), this);
  liveTape_->setObjectName(QStringLiteral("chart_live_tape"));
  stack->addWidget(liveTape_);
  stack->addWidget(toolsDivider(this));

  stack->addWidget(toolsGroupLabel(QStringLiteral("Workspace"), this));
  markers_ = new QCheckBox(QStringLiteral("Show recommendation markers"), this);
  markers_->setObjectName(QStringLiteral("chart_show_recommendation_markers"));
  // toggled also fires when code changes the box, so the handler compares first and writes to the
  // store only on a real difference.
  connect(markers_, &QCheckBox::toggled, this, [&chart](bool on) {
    if (chart.showRecommendationMarkers() != on)
      chart.showRecommendationMarkers.set(on);
  });
  stack->addWidget(markers_);
  // The symbol is stored before the task is spawned, so the comparison refresh finds the new
  // choice in the store. The options start empty and are supplied by refresh().
  compare_ = new ChartMenuField(QStringLiteral("Compare"), QString(), {}, [this](const QString &symbol) {
    coordinator_.chartStore.benchmarkOverlay.set(symbol.toStdString());
    coordinator_.tasks().spawn(refreshComparisonData(coordinator_, ChartRefreshReason::userRequested));
  }, this);
  compare_->setObjectName(QStringLiteral("chart_compare_menu"));
  stack->addWidget(compare_);
  compareStatus_ = new ChartStatusLine(QStringLiteral("Compare"), this);
  compareStatus_->setObjectName(QStringLiteral("chart_compare_status"));
  stack->addWidget(compareStatus_);
  layouts_ = new ChartLayoutsPanel(coordinator_, state_, this);
  stack->addWidget(layouts_);
  // Has to come last: refresh() dereferences the item pointers assigned above, and it gives the
  // items their first values.
  refresh();
}

// Copies the store's present values into the items and may be called at any time after
// construction. Where writing a value could disturb the user or call a handler, it is compared
// first.
void ChartToolsPanel::refresh() {
  ChartStore &chart = coordinator_.chartStore;
  const auto &chosen = chart.selectedChartIndicators();
  const auto indicators = allChartIndicators();
  for (std::size_t index = 0; index < chips_.size(); ++index)
    chips_[index]->setSelected(chosen.contains(indicators[index]));

  const QString draft = QString::fromStdString(state_.levelDraft);
  // While the user types, field and draft hold the same text and the field is left alone. Setting
  // it again on each refresh could move the cursor.
  if (levelField_->text() != draft)
    levelField_->setText(draft);
  latest_->setVisible(!chart.chartCandles().empty());
  refreshLevels();
  drawingTools_->show(drawingToolsSubtitle(chart), AppPalette::ocean);
  refreshDrawings();
  replay_->refresh();
  liveTape_->show(chart.streamingStatus());

  if (markers_->isChecked() != chart.showRecommendationMarkers()) {
    // Without the blocker, setChecked would emit toggled and run the store's write handler for a
    // change that came from the store.
    const QSignalBlocker quiet(markers_);
    markers_->setChecked(chart.showRecommendationMarkers());
  }
  QStringList options;
  for (const std::string &symbol : chart.comparisonTickerOptions())
    options.push_back(QString::fromStdString(symbol));
  compare_->setOptions(options);
  compare_->setValue(QString::fromStdString(chart.benchmarkOverlay()));
  compareStatus_->show(chart.displayedComparisonStatus());
  layouts_->refresh();
}

// Keeps the rows as long as the levels are the same numbers in the same order, and only refreshes
// their contents. Any other list drops them all and builds one row per level.
void ChartToolsPanel::refreshLevels() {
  const std::vector<double> levels = coordinator_.chartStore.displayedSupportLevels();
  // Set before the early return, so an empty list takes no space in the column whichever path
  // follows.
  levelList_->setVisible(!levels.empty());
  // The comparison is exact, not rounded: 180.5 and 180.501 count as different levels. On the
  // first call with no levels both sides are empty, and there is nothing to build.
  if (levels == shownLevels_ && levelRows_.size() == levels.size()) {
    for (ChartLevelRow *row : levelRows_)
      row->refresh();
    return;
  }
  shownLevels_ = levels;
  dropRows(levelRows_);
  for (double level : levels) {
    auto *row = new ChartLevelRow(coordinator_, level, levelList_);
    levelStack_->addWidget(row);
    levelRows_.push_back(row);
  }
}

// Rebuilds the rows when either list has changed. Unlike the level rows, unchanged drawing rows
// are not refreshed, because their texts come from the very values compared here.
void ChartToolsPanel::refreshDrawings() {
  ChartStore &chart = coordinator_.chartStore;
  const std::vector<ChartTrendLine> lines = chart.displayedTrendLines();
  const std::vector<FibonacciRetracement> retracements = chart.displayedFibonacciRetracements();
  drawingList_->setVisible(!lines.empty() || !retracements.empty());
  // drawingsBuilt_ sends the first call through the build even when both lists are empty and equal
  // to the still empty remembered ones.
  if (drawingsBuilt_ && lines == shownLines_ && retracements == shownRetracements_)
    return;
  drawingsBuilt_ = true;
  shownLines_ = lines;
  shownRetracements_ = retracements;
  dropRows(drawingRows_);
  for (const ChartTrendLine &line : lines) {
    // The remove handler holds a copy of the id. The line it came from sits in a local vector that
    // is gone long before a click.
    auto *row = new ChartDrawingRow(QString::fromStdString(line.label), trendLineSubtitle(line),
                                    QStringLiteral("chart.line.uptrend.xyaxis"),
                                    [&chart, id = line.id] { chart.removeTrendLine(id); }, drawingList_);
    drawingStack_->addWidget(row);
    drawingRows_.push_back(row);
  }
  for (const FibonacciRetracement &retracement : retracements) {
    // Retracements go after the trend lines in the same stack and vector: with two lines and one
    // retracement, the retracement is drawingRows_[2].
    auto *row = new ChartDrawingRow(QString::fromStdString(retracement.label), retracementSubtitle(retracement),
                                    QStringLiteral("ruler"),
                                    [&chart, id = retracement.id] { chart.removeFibonacciRetracement(id); }, drawingList_);
    drawingStack_->addWidget(row);
    drawingRows_.push_back(row);
  }
}

// Works from the draft rather than the field. Text that does not parse and a level the store
// refuses both end in a warning, and both leave the draft as it was so the user can correct it.
void ChartToolsPanel::addLevelFromDraft() {
  const std::optional<double> level = priceLevelFromText(state_.levelDraft);
  if (!level) {
    coordinator_.showToast("Enter a valid price level", ToastType::warning);
    return;
  }
  try {
    coordinator_.chartStore.addSupportLevel(*level);
  } catch (const ChartLevelError &error) {
    coordinator_.showToast(error.what(), ToastType::warning);
    return;
  }
  // Draft and field are separate copies of the text, so both are emptied, and only after the store
  // has accepted the level.
  state_.levelDraft.clear();
  levelField_->setText(QString());
}

// Judges the result by how much the stored list grew, since the store may refuse some of the
// candle's levels and accept others. Going from 2 to 4 levels reports two added and says nothing
// of a refusal; the first refusal is shown only when the list did not grow. With no growth and no
// refusal there is no toast.
void ChartToolsPanel::addLatestLevels(const MarketCandle &candle) {
  ChartStore &chart = coordinator_.chartStore;
  const std::size_t before = chart.chartSupportLevels().size();
  const std::vector<ChartLevelError> refused = chart.addQuickLevels(candle);
  const std::size_t after = chart.chartSupportLevels().size();
  if (after > before) {
    // The counts are unsigned; the check above keeps the subtraction from wrapping round.
    coordinator_.showToast(addedLevelsMessage(after - before), ToastType::success);
    return;
  }
  if (!refused.empty())
    coordinator_.showToast(refused.front().what(), ToastType::warning);
}

// The success toast is reached only if the store did not throw. Errors other than
// ChartDrawingError are not caught here and pass on to the caller.
void ChartToolsPanel::addCloseTrendLine() {
  try {
    coordinator_.chartStore.addCloseTrendLine();
  } catch (const ChartDrawingError &error) {
    coordinator_.showToast(error.what(), ToastType::warning);
    return;
  }
  coordinator_.showToast("Trendline added", ToastType::success);
}

void ChartToolsPanel::addRecentFibonacci() {
  try {
    // A ChartDrawingError from the store becomes a warning toast, and the early return keeps the
    // success toast from following it.
    coordinator_.chartStore.addRecentRangeFibonacci(30);
  } catch (const ChartDrawingError &error) {
    coordinator_.showToast(error.what(), ToastType::warning);
    return;
  }
  coordinator_.showToast("Fibonacci retracement added", ToastType::success);
}

} // namespace lv
