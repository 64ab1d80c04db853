// The level rows with their alert action, the drawing rows and the frame they share.
#include "app/chartworkspace/ChartLevelRows.hpp"

#include "app/chartworkspace/ChartIconButton.hpp"
#include "app/chartworkspace/ChartToolsValues.hpp"
#include "app/core/AppCoordinator.hpp"
#include "app/core/AppCoordinatorAlerts.hpp"
#include "app/core/ChartStore.hpp"
#include "app/core/ResearchStore.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/ReturnPress.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <utility>

namespace lv {

namespace {

// Builds the list rows for price levels and drawings on a shared rounded background, and turns a
// level into a price alert. A level row keeps one price for life and re-reads only its direction
// in refresh(), through the same alertCondition() that fills the alert draft, so the word shown
// and the alert follow one rule. Its buttons act through the coordinator, while a drawing row
// knows nothing of its drawing and only calls the function it was given. Neither kind of row
// removes itself from the list.
QString capitalisedCondition(const std::string &condition) {
  QString text = QString::fromStdString(condition);
  if (!text.isEmpty())
    text[0] = text[0].toUpper();
  return text;
}

// The stack has no parent until the caller adds it to the row's layout; the labels already belong
// to the row.
QVBoxLayout *rowTextStack(QLabel *top, QLabel *bottom) {
  auto *stack = new QVBoxLayout();
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(2);
  stack->addWidget(top);
  stack->addWidget(bottom);
  return stack;
}

} // namespace

std::string alertCondition(const ChartStore &chart, double level) {
  const std::vector<MarketCandle> shown = chart.displayedChartCandles();
  return levelAlertCondition(level, shown);
}

Async<void> createAlertForLevel(AppCoordinator &coordinator, double level) {
  ChartStore &chart = coordinator.chartStore;
  // Checked before the draft is touched. In a replay the last displayed close is a past one, so a
  // level above it may well lie below the live price.
  if (chart.replayModeEnabled()) {
    coordinator.showToast("Return to live before creating price alerts from chart levels.", ToastType::warning);
    co_return;
  }
  ResearchStore &research = coordinator.researchStore;
  // The price and the note share this one text, so they cannot show the level with different
  // digits.
  const std::string price = alertDraftLevelText(level);
  research.alertDraftTicker.set(chart.selectedChartTicker());
  research.alertDraftMetric.set("price");
  research.alertDraftInterval.set(chart.selectedChartInterval());
  research.alertDraftCondition.set(alertCondition(chart, level));
  research.alertDraftPrice.set(price);
  research.alertDraftNote.set("Chart level " + price);
  // The creation step receives only the coordinator, so the draft has to be complete before it
  // starts.
  co_await createPriceAlert(coordinator);
}

ChartListRow::ChartListRow(QWidget *parent) : QWidget(parent) {}

void ChartListRow::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), 8, 8);
  painter.fillPath(shape, withOpacity(AppPalette::steel, 0.15));
}

ChartLevelRow::ChartLevelRow(AppCoordinator &coordinator, double level, QWidget *parent)
    : ChartListRow(parent), coordinator_(coordinator), level_(level) {
  // The shown text and the text used in object names are made separately; look widgets up by the
  // identifier, not by the label.
  const QString text = levelText(level);
  const QString identifier = levelIdentifierText(level);
  setObjectName(QStringLiteral("chart_level_row_") + identifier);
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(10, 8, 10, 8);
  row->setSpacing(8);
  price_ = makeLabel(text, monospacedFont(12, QFont::Medium), AppPalette::ice, this);
  direction_ = makeLabel(QString(), monospacedFont(9, QFont::Medium), AppPalette::mutedText, this);
  row->addLayout(rowTextStack(price_, direction_));
  row->addStretch(1);

  auto *alert = new ChartIconButton(QStringLiteral("bell.badge"), 24, 14, AppPalette::ember,
                                    QStringLiteral("Create a price alert at this level"), {}, this);
  alert->setObjectName(QStringLiteral("create_alert_for_level_") + identifier);
  // The task receives the coordinator and a copy of the level, so it does not depend on this row
  // while it runs.
  connect(alert, &QAbstractButton::clicked, this,
          [this] { coordinator_.tasks().spawn(createAlertForLevel(coordinator_, level_)); });
  row->addWidget(alert);
  auto *remove = new ChartIconButton(QStringLiteral("xmark"), 24, 12, AppPalette::mutedText,
                                     QStringLiteral("Remove level"), {}, this);
  remove->setObjectName(QStringLiteral("remove_level_") + identifier);
  holdFromReturn(*remove);
  connect(remove, &QAbstractButton::clicked, this, [&coordinator, level] { coordinator.chartStore.removeSupportLevel(level); });
  row->addWidget(remove);
  // The direction label was created empty; this fills it for the first time.
  refresh();
}

void ChartLevelRow::refresh() {
  const QString direction = capitalisedCondition(alertCondition(coordinator_.chartStore, level_));
  if (direction_->text() != direction)
    direction_->setText(direction);
}

ChartDrawingRow::ChartDrawingRow(const QString &title, const QString &subtitle, const QString &systemImage,
                                 std::function<void()> onDelete, QWidget *parent)
    : ChartListRow(parent) {
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(10, 8, 10, 8);
  row->setSpacing(8);
  row->addWidget(new SymbolView(systemImage, 12, AppPalette::ocean, SymbolWeight::regular, this));
  title_ = makeLabel(title, monospacedFont(12, QFont::Medium), AppPalette::ice, this);
  subtitle_ = makeLabel(subtitle, monospacedFont(9, QFont::Medium), AppPalette::mutedText, this);
  // With their width hints ignored, the labels take whatever room the row leaves, so a long title
  // is cut off rather than widening the column. The stretch of 1 given to their stack provides
  // that room.
  for (QLabel *label : {title_, subtitle_}) {
    label->setWordWrap(false);
    label->setMinimumWidth(0);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  }
  row->addLayout(rowTextStack(title_, subtitle_), 1);
  delete_ = new ChartIconButton(QStringLiteral("xmark"), 24, 12, AppPalette::mutedText, QStringLiteral("Remove drawing"),
                                {}, this);
  holdFromReturn(*delete_);
  // The callback is moved into the handler, which then owns it. Calling an empty std::function
  // would throw, so a row built without one simply does nothing on a click.
  connect(delete_, &QAbstractButton::clicked, this, [action = std::move(onDelete)] {
    if (action)
      action();
  });
  row->addWidget(delete_);
}

// Changes the texts in place, so the row keeps its button and callback while a drawing's
// description changes.
void ChartDrawingRow::setTexts(const QString &title, const QString &subtitle) {
  if (title_->text() != title)
    title_->setText(title);
  if (subtitle_->text() != subtitle)
    subtitle_->setText(subtitle);
}

} // namespace lv
