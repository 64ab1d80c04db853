// The saved-backtest screen: exit actions, the hero with its tiles and frozen-inputs banner, the chart
// panel and a trade log of at most 30 rows sorted by date, ticker or P&L.
#include "app/backtest/BacktestDetailView.hpp"

#include "app/backtest/BacktestChartView.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/InsightTag.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/KitTimer.hpp"
#include "app/kit/LabeledMetric.hpp"
#include "app/kit/OptionChip.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/PremiumStatusBanner.hpp"
#include "app/kit/ReturnPress.hpp"
#include "app/kit/StageSectionTitle.hpp"
#include "app/kit/SurfacePanel.hpp"
#include "app/kit/WrappingRowLayout.hpp"
#include "core/foundation/Fmt.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace lv {

namespace {

// Lays out one saved backtest as a scrolling column: optional exit buttons, a hero panel, the
// chart panel and a sortable trade log. The constructor builds everything once from its own copy
// of the summary; after that a press on a sort chip replaces only the trade log, through pressSort
// and rebuildTradeTable. Free functions turn trades and the snapshot into plain texts and flags,
// which the widget code then colours. On each viewport resize the side margins are fitted to the
// width left beside the content.
QString detailText(const std::string &text) { return QString::fromStdString(text); }

// One trade row's faint rounded fill.
class BacktestTradeRowCard : public QWidget {
public:
  using QWidget::QWidget;

protected:
  // Five percent white: 0.05 × 255 = 12.75, rounded to an alpha of 13. The child labels paint on
  // top of it.
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(shape, QColor(255, 255, 255, qRound(0.05 * 255)));
  }
};

// Equal widths in every row make the date and ticker line up as columns, although each row has its
// own layout.
QLabel *fixedWidthLabel(const QString &text, const QFont &font, const QColor &color, int width, QWidget *parent) {
  QLabel *label = makeLabel(text, font, color, parent);
  label->setFixedWidth(width);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  return label;
}

// Formatting and the gain or loss decisions come ready from backtestTradeRowTexts; only fonts,
// colours and placement are chosen here. The trade's id ends up in the object name, so rows can be
// told apart.
QWidget *tradeRow(const BacktestTrade &trade, QWidget *parent) {
  const BacktestTradeRowTexts texts = backtestTradeRowTexts(trade);
  auto *card = new BacktestTradeRowCard(parent);
  card->setObjectName(QStringLiteral("backtest_trade_") + detailText(trade.id));
  // The figures carry on in a second line where the pane is narrower than the row.
  auto *row = new WrappingRowLayout(12, 6, card);
  row->setContentsMargins(12, 12, 12, 12);
  const QFont mono = monospacedFont(11, QFont::Medium);
  row->addWidget(fixedWidthLabel(texts.date, mono, AppPalette::mutedText, 96, card));
  row->addWidget(fixedWidthLabel(texts.ticker, systemFont(13, QFont::DemiBold), AppPalette::ice, 70, card));
  row->addWidget(new InsightTag(texts.side, texts.sideIsLong ? AppPalette::success : AppPalette::danger,
                                TagStyle::solid, card));
  row->addWidget(makeLabel(texts.quantity, systemFont(12, QFont::Normal), AppPalette::mutedText, card));
  row->addWidget(makeLabel(texts.pnl, mono, texts.pnlGain ? AppPalette::success : AppPalette::danger, card));
  // The return stands at the row's right end.
  QLabel *returnPct = makeLabel(texts.returnPct, mono, texts.returnGain ? AppPalette::success : AppPalette::danger, card);
  returnPct->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  row->addFillingWidget(returnPct);
  return card;
}

// Serves as the chip's caption and, in lower case, as the end of its object name, such as
// "sort_trades_pnl".
QString sortTitle(BacktestTradeSort column) {
  switch (column) {
  case BacktestTradeSort::exitDate:
    return QStringLiteral("Date");
  case BacktestTradeSort::ticker:
    return QStringLiteral("Ticker");
  case BacktestTradeSort::pnl:
    return QStringLiteral("PnL");
  }
  return {};
}

} // namespace

// The presence of a stored snapshot decides between the two banners. `passed` later selects the
// success or the warning colour, and the object name differs too, so the two cases can be told
// apart without reading the text.
BacktestSnapshotBanner backtestSnapshotBanner(const BacktestSummary &backtest) {
  if (!backtest.frozenMarketSnapshot)
    return {QStringLiteral("Backtest inputs frozen \u00B7 NOT TESTED"),
            QStringLiteral("This legacy replay predates portable market snapshots. Run it again before relying on "
                           "exact reproducibility."),
            false, QStringLiteral("backtest_frozen_snapshot_missing")};
  const auto &snapshot = *backtest.frozenMarketSnapshot;
  // Only the first 12 characters of the digest are shown, followed by an ellipsis.
  return {QStringLiteral("Backtest inputs frozen \u00B7 PASS"),
          QString::number(snapshot.candleCount()) + QStringLiteral(" exact market rows \u00B7 SHA-256 ") +
              detailText(snapshot.contentSHA256).left(12) +
              QStringLiteral("\u2026 \u00B7 retained with this saved replay"),
          true, QStringLiteral("backtest_frozen_snapshot_pass")};
}

BacktestTradeRowTexts backtestTradeRowTexts(const BacktestTrade &trade) {
  BacktestTradeRowTexts texts;
  // A trade without an exit date shows its entry date instead.
  texts.date = detailText(trade.exitDate.empty() ? trade.entryDate : trade.exitDate);
  texts.ticker = detailText(trade.ticker);
  texts.side = detailText(trade.side).toUpper();
  // Compared with the stored lower-case spelling, not the upper-cased text; any other value is
  // coloured as a short.
  texts.sideIsLong = trade.side == "long";
  texts.quantity = detailText(Fmt::decimal(trade.quantity, 2)) + QStringLiteral(" sh");
  texts.pnl = detailText(Fmt::signedDecimal(trade.pnl, 2));
  // Zero counts as a gain, here and for the return below; NaN does not.
  texts.pnlGain = trade.pnl >= 0;
  texts.returnPct = detailText(Fmt::percentValue(trade.returnPct, 2));
  texts.returnGain = trade.returnPct >= 0;
  return texts;
}

namespace {

constexpr int kDetailMargin = 24;

} // namespace

// The margins are fitted before the base class handles the resize, so it works with the new
// values.
bool BacktestDetailView::viewportEvent(QEvent *event) {
  if (event->type() == QEvent::Resize)
    fitSideMargins();
  return QScrollArea::viewportEvent(event);
}

// Lets the side margins shrink before the content is cut off, which matters because the horizontal
// scroll bar is switched off. Resize events can arrive while the constructor is still running,
// hence the check for a page and a column.
void BacktestDetailView::fitSideMargins() {
  const QWidget *page = widget();
  if (!page || !column_)
    return;
  const QMargins margins = column_->contentsMargins();
  // Taking off the current margins leaves the content's own minimum width, so the result does not
  // depend on the previous fit.
  const int cards = page->minimumSizeHint().width() - margins.left() - margins.right();
  // Splits the spare width evenly, between 0 and 24. For content 400 wide, a viewport of 430 gives
  // 15 a side, 500 gives 50 cut to 24, and 390 gives -5 raised to 0.
  const int side = std::clamp((viewport()->width() - cards) / 2, 0, kDetailMargin);
  // Margins that already fit are not written again, which avoids a needless new layout.
  if (side != margins.left() || side != margins.right())
    column_->setContentsMargins(side, margins.top(), side, margins.bottom());
}

BacktestDetailView::BacktestDetailView(BacktestSummary backtest, std::optional<BacktestSummary> comparison,
                                       std::function<void()> onBackToRun, std::function<void()> onImportToPortfolio,
                                       QWidget *parent)
    : BacktestDetailView(std::move(backtest), std::move(comparison), std::move(onBackToRun),
                         std::move(onImportToPortfolio), systemKitTimer(), parent) {}

// The comparison is not kept by this screen; it is moved on to the chart panel. An empty callback
// means its button is not made.
BacktestDetailView::BacktestDetailView(BacktestSummary backtest, std::optional<BacktestSummary> comparison,
                                       std::function<void()> onBackToRun, std::function<void()> onImportToPortfolio,
                                       KitTimer &timer, QWidget *parent)
    : QScrollArea(parent), backtest_(std::move(backtest)), onBackToRun_(std::move(onBackToRun)),
      onImportToPortfolio_(std::move(onImportToPortfolio)) {
  setObjectName(QStringLiteral("backtest_detail_view"));
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Created without a parent: setWidget at the end hands it to the scroll area, once its layout is
  // filled.
  auto *content = new QWidget();
  content->setAutoFillBackground(false);
  column_ = new QVBoxLayout(content);
  column_->setContentsMargins(kDetailMargin, kDetailMargin, kDetailMargin, kDetailMargin);
  column_->setSpacing(16);

  // With neither callback the whole row is skipped, so the column starts with the hero.
  if (onBackToRun_ || onImportToPortfolio_) {
    auto *exits = new QHBoxLayout();
    exits->setSpacing(10);
    if (onBackToRun_) {
      auto *back = new PremiumButton(QStringLiteral("Back to Run"), PremiumGhostButtonStyle{}, content);
      back->setSymbol(QStringLiteral("chevron.left"));
      back->setObjectName(QStringLiteral("backtest_back_to_run"));
      connect(back, &QAbstractButton::clicked, this, [this] { onBackToRun_(); });
      exits->addWidget(back);
    }
    if (onImportToPortfolio_) {
      auto *import = new PremiumButton(QStringLiteral("Import To Portfolio"), PremiumGhostButtonStyle{}, content);
      import->setObjectName(QStringLiteral("backtest_import_to_portfolio"));
      holdFromReturn(*import);
      connect(import, &QAbstractButton::clicked, this, [this] { onImportToPortfolio_(); });
      exits->addWidget(import);
    }
    // Keeps the buttons at the left.
    exits->addStretch(1);
    column_->addLayout(exits);
  }

  auto *hero = new QWidget();
  auto *heroColumn = new QVBoxLayout(hero);
  heroColumn->setContentsMargins(0, 0, 0, 0);
  heroColumn->setSpacing(12);
  heroColumn->addWidget(
      new StageSectionTitle(QStringLiteral("Daily Simulation"), detailText(backtest_.strategyName), hero));
  // The tiles carry on in a second line where the pane is narrower than all of them.
  auto *tiles = new WrappingRowLayout(12, 12);
  for (const auto &tile : backtestDetailTiles(backtest_)) {
    auto *metric = new LabeledMetric(detailText(tile.label), detailText(tile.value), false, hero);
    // Lower case with underscores for spaces: a label "Hit Rate" would give
    // "backtest_detail_hit_rate".
    metric->setObjectName(QStringLiteral("backtest_detail_") + detailText(tile.label).toLower().replace(' ', '_'));
    tiles->addWidget(metric);
  }
  heroColumn->addLayout(tiles);
  // Explains the dashes, so that a missing figure is not taken for a zero.
  if (!backtest_.metrics) {
    QLabel *note = makeLabel(QStringLiteral("Profit factor and average trade are missing from this backtest result "
                                            "\u2014 shown as \u201C\u2014\u201D, not zero."),
                             systemFont(11, QFont::Normal), AppPalette::warning, hero);
    note->setObjectName(QStringLiteral("backtest_metrics_missing_note"));
    note->setWordWrap(true);
    heroColumn->addWidget(note);
  }
  // The tags and the summary note go together: without contributions neither appears.
  if (!backtest_.contributions.empty()) {
    auto *tags = new WrappingRowLayout(8, 8);
    // Every contribution gets a tag, unlike the chart panel's bars, which stop at six. The weight
    // is a fraction, so 0.125 reads "12.5%".
    for (const auto &contribution : backtest_.contributions)
      tags->addWidget(new InsightTag(detailText(contribution.ticker) + QLatin1Char(' ') +
                                         detailText(Fmt::percentValue(contribution.weight * 100, 1)),
                                     AppPalette::ocean, TagStyle::outline, hero));
    heroColumn->addLayout(tags);
    QLabel *note = makeLabel(detailText(backtest_.summaryNote), systemFont(11, QFont::Normal), AppPalette::mutedText,
                             hero);
    note->setObjectName(QStringLiteral("backtest_detail_summary_note"));
    note->setWordWrap(true);
    heroColumn->addWidget(note);
  }
  const BacktestSnapshotBanner snapshot = backtestSnapshotBanner(backtest_);
  auto *banner = new PremiumStatusBanner(snapshot.title, snapshot.subtitle,
                                         snapshot.passed ? AppPalette::success : AppPalette::warning, hero);
  banner->setObjectName(snapshot.objectName);
  heroColumn->addWidget(banner);
  column_->addWidget(glassPanel(hero));

  // The panel gets its own copy of the summary, because backtest_ is still needed for sorting the
  // trade log.
  chart_ = new BacktestChartView(backtest_, std::move(comparison), timer);
  column_->addWidget(glassPanel(chart_));
  // Needs column_ and chart_ in place, as the first table is positioned after the chart's panel.
  // It runs before the stretch is added, so that the spare height ends up below the log.
  rebuildTradeTable();
  column_->addStretch(1);
  setWidget(content);
}

// Pressing the current column flips its direction; another column starts descending. From PnL
// descending, a press on PnL gives ascending, and a press on Ticker then gives Ticker descending.
void BacktestDetailView::pressSort(BacktestTradeSort column) {
  if (column == sortColumn_) {
    ascending_ = !ascending_;
  } else {
    sortColumn_ = column;
    ascending_ = false;
  }
  rebuildTradeTable();
}

// Sorts the whole log before cutting it, so the rows shown are the first ones of all trades in the
// chosen order, not a reordering of a fixed subset. The stored log keeps its own order.
std::vector<BacktestTrade> BacktestDetailView::shownTrades() const {
  auto sorted = sortedBacktestTrades(backtest_.tradeLog, sortColumn_, ascending_);
  if (sorted.size() > kBacktestDetailTradeRows)
    sorted.resize(kBacktestDetailTradeRows);
  return sorted;
}

void BacktestDetailView::rebuildTradeTable() {
  // Only the trade log is rebuilt: the chart panel above keeps its caches and state.
  int at = -1;
  if (tradeTable_) {
    // Read before the old table is detached, since that takes it out of the layout. The new table
    // then goes in at the same index.
    at = column_->indexOf(tradeTable_);
    // A sort chip of this table may be the sender still on the stack: take it off screen now,
    // free it later.
    tradeTable_->hide();
    tradeTable_->setParent(nullptr);
    tradeTable_->deleteLater();
    // Cleared at once, so the member never points to a table that is waiting to be deleted.
    tradeTable_ = nullptr;
  }
  // Without trades there is no section at all, not even a title.
  if (backtest_.tradeLog.empty())
    return;
  auto *table = new QWidget();
  auto *stack = new QVBoxLayout(table);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(12);
  // Counts the full log: with 200 trades the title says 200 although only 30 rows follow.
  stack->addWidget(new StageSectionTitle(QStringLiteral("Trade Log"),
                                         QString::number(backtest_.tradeLog.size()) + QStringLiteral(" closed trades"),
                                         table));
  auto *sorts = new QHBoxLayout();
  sorts->setSpacing(10);
  for (const BacktestTradeSort column : {BacktestTradeSort::exitDate, BacktestTradeSort::ticker, BacktestTradeSort::pnl}) {
    // Only the chip of the current column is marked and carries "Asc" or "Desc". The chips are
    // remade with the table, so they follow sortColumn_ and ascending_ without being updated.
    const bool current = column == sortColumn_;
    std::optional<QString> subtitle;
    if (current)
      subtitle = ascending_ ? QStringLiteral("Asc") : QStringLiteral("Desc");
    auto *chip = new OptionChip(sortTitle(column), subtitle, current, AppPalette::ember, table);
    chip->setObjectName(QStringLiteral("sort_trades_") + sortTitle(column).toLower());
    // `column` is captured by value, because the loop variable is gone by the time of a click.
    connect(chip, &QAbstractButton::clicked, this, [this, column] { pressSort(column); });
    sorts->addWidget(chip, 0, Qt::AlignVCenter);
  }
  sorts->addStretch(1);
  stack->addLayout(sorts);
  for (const auto &trade : shownTrades())
    stack->addWidget(tradeRow(trade, table));
  tradeTable_ = glassPanel(table);
  tradeTable_->setObjectName(QStringLiteral("backtest_trade_log"));
  // First build only: the table goes right after the chart. The column holds the glass panel
  // around the chart, not the chart itself, so the lookup uses the chart's parent and relies on
  // that being the widget added to the column.
  if (at < 0)
    at = column_->indexOf(chart_->parentWidget()) + 1;
  column_->insertWidget(at, tradeTable_);
}

} // namespace lv
