// The evidence drawer's widgets: hero, lineage strip and the source grid that makes each card only
// once its cell scrolls into view.
#include "app/research/EvidenceDrawerView.hpp"

#include "app/kit/AmbientBackdrop.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/DegradedBanner.hpp"
#include "app/kit/InsightTag.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/LabeledMetric.hpp"
#include "app/kit/StageSectionTitle.hpp"
#include "app/kit/SurfacePanel.hpp"
#include "app/research/DeskValues.hpp"
#include "app/research/EvidenceDrawerCard.hpp"
#include "core/foundation/Fmt.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace lv {

namespace {

// Shows one recommendation as a scrolling drawer of three sections: a summary, a fixed lineage
// strip and a grid of source cards. The sections are built in the constructor, but each grid slot
// in cards_ stays null until its row comes into view. layoutGrid works out columns_ and rowTops_,
// and buildVisibleCards reads them to decide which cards to make, so the layout has to run first.
// New cards bring real heights, which call for another layout. Showing, resizing and scrolling
// drive this cycle.
constexpr int kDrawerMinColumn = 260;
// Used both between columns and between rows.
constexpr int kDrawerGap = 14;
// Stands in for the height of a row without any built card, so it affects the scroll range but not
// the height of a row that has one.
constexpr int kDrawerRowEstimate = 420;

QString drawerQt(const std::string &text) { return QString::fromStdString(text); }

class DrawerPipelineTile final : public QWidget {
public:
  DrawerPipelineTile(const QString &title, const QString &detail, const QColor &tint, QWidget *parent)
      : QWidget(parent), tint_(tint) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    auto *dot = new QWidget(this);
    dot->setFixedSize(10, 10);
    // A radius of 5 on a 10 by 10 widget makes the square a circle.
    dot->setStyleSheet(QStringLiteral("background:%1;border-radius:5px;").arg(tint.name()));
    head->addWidget(dot);
    head->addWidget(makeLabel(title, systemFont(15, QFont::DemiBold), AppPalette::ice, this));
    head->addStretch(1);
    column->addLayout(head);
    auto *text = makeLabel(detail, systemFont(12, QFont::Normal), AppPalette::mutedText, this);
    text->setWordWrap(true);
    column->addWidget(text);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset keeps the whole one-pixel outline inside the tile.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(path, white(0.06));
    painter.setPen(QPen(withOpacity(tint_, 0.3), 1));
    painter.drawPath(path);
  }

private:
  QColor tint_;
};

} // namespace

// Recommendation and opener are moved into the drawer because cards are made long after
// construction: each is built from recommendation_ and keeps a reference to opener_.
EvidenceDrawerView::EvidenceDrawerView(Recommendation recommendation, QWidget *parent, LinkOpener opener)
    : QWidget(parent), recommendation_(std::move(recommendation)), opener_(std::move(opener)) {
  setObjectName(QStringLiteral("evidence_drawer"));
  setMinimumSize(700, 500);
  setMaximumSize(1100, 800);
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto *backdrop = new AmbientBackdrop(0.16, this);
  outer->addWidget(backdrop);
  auto *backdropLayout = new QVBoxLayout(backdrop);
  backdropLayout->setContentsMargins(0, 0, 0, 0);

  scroll_ = new QScrollArea(backdrop);
  // The body follows the width of the viewport, and that is how a resized drawer reaches the grid
  // and changes its number of columns.
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The bar is hidden but still exists: its value holds the scroll position, and its signal below
  // triggers the building of cards.
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
  auto *body = new QWidget;
  body->setAttribute(Qt::WA_TranslucentBackground);
  auto *column = new QVBoxLayout(body);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(20);
  column->addWidget(buildHero());
  column->addWidget(buildPipeline());
  column->addWidget(buildSources());
  column->addStretch(1);
  scroll_->setWidget(body);
  scroll_->viewport()->setAutoFillBackground(false);
  backdropLayout->addWidget(scroll_);
  // Scrolling alone moves no cell, so only the check for newly visible rows runs here; it does its
  // own layout when it builds something.
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { buildVisibleCards(); });
}

QSize EvidenceDrawerView::sizeHint() const { return {860, 620}; }

// Labels are made without a parent here; the layouts hand them to content once they are nested in
// its column.
QWidget *EvidenceDrawerView::buildHero() {
  auto *content = new QWidget;
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);

  auto *top = new QHBoxLayout;
  auto *texts = new QVBoxLayout;
  texts->setSpacing(8);
  texts->addWidget(makeLabel(drawerQt(recommendation_.ticker), systemFont(44, QFont::DemiBold), AppPalette::ice));
  auto *reasoning = makeLabel(drawerQt(recommendation_.reasoning), systemFont(18, QFont::DemiBold), AppPalette::ice);
  reasoning->setWordWrap(true);
  texts->addWidget(reasoning);
  auto *catalyst = makeLabel(drawerQt(recommendation_.catalyst), systemFont(14, QFont::Normal), AppPalette::mutedText);
  catalyst->setWordWrap(true);
  catalyst->setMaximumWidth(620);
  texts->addWidget(catalyst);
  top->addLayout(texts, 1);
  auto *tags = new QVBoxLayout;
  tags->setSpacing(8);
  tags->setAlignment(Qt::AlignTop | Qt::AlignRight);
  auto *action = new InsightTag(cardActionName(recommendation_.action), drawerActionTint(recommendation_.action));
  action->setObjectName(QStringLiteral("drawer_action"));
  tags->addWidget(action, 0, Qt::AlignRight);
  tags->addWidget(new InsightTag(drawerQt(recommendation_.assetClass).toUpper(), AppPalette::ocean), 0, Qt::AlignRight);
  tags->addWidget(new InsightTag(marketTagText(recommendation_.marketTag), AppPalette::ember), 0, Qt::AlignRight);
  top->addLayout(tags);
  column->addLayout(top);

  auto *metrics = new QHBoxLayout;
  metrics->setSpacing(12);
  // Each tile gets an object name, so it can be found by name without a member for it.
  const auto metric = [&](const char *name, const QString &label, const QString &value) {
    auto *tile = new LabeledMetric(label, value, false);
    tile->setObjectName(QLatin1String(name));
    metrics->addWidget(tile);
  };
  metric("drawer_confidence", QStringLiteral("Confidence"),
         drawerQt(Fmt::percentValue(static_cast<double>(recommendation_.confidence), 0)));
  metric("drawer_price", QStringLiteral("Price"), drawerQt(Fmt::currency(recommendation_.currentPrice, 2)));
  metric("drawer_delta", QStringLiteral("Delta"), drawerQt(recommendation_.signedDeltaLabel()));
  metric("drawer_sources", QStringLiteral("Sources"), QString::number(recommendation_.evidence.size()));
  metrics->addStretch(1);
  column->addLayout(metrics);

  const QString hint = drawerScrollHint(recommendation_.evidence.size());
  // The hint is empty for up to three sources, and then no label takes up space.
  if (!hint.isEmpty()) {
    auto *label = makeLabel(hint, systemFont(11, QFont::Normal), AppPalette::mutedText);
    label->setObjectName(QStringLiteral("drawer_scroll_hint"));
    column->addWidget(label);
  }
  return glassPanel(content);
}

// These texts are fixed and do not depend on the recommendation; what happened to a given source
// is told by its own card.
QWidget *EvidenceDrawerView::buildPipeline() {
  auto *content = new QWidget;
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);
  column->addWidget(new StageSectionTitle(QStringLiteral("Lineage"), QStringLiteral("Browser trace to thesis")));
  auto *row = new QHBoxLayout;
  row->setSpacing(12);
  row->addWidget(new DrawerPipelineTile(
      QStringLiteral("Collect"),
      QStringLiteral("Browser automation gathers pages and snippets when the scraper is available; each source "
                     "card below discloses its own capture state."),
      AppPalette::ocean, content));
  row->addWidget(new DrawerPipelineTile(
      QStringLiteral("Extract"), QStringLiteral("Signals are condensed into short evidence artifacts and catalyst notes."),
      AppPalette::ember, content));
  row->addWidget(new DrawerPipelineTile(
      QStringLiteral("Synthesize"),
      QStringLiteral("The run-level analyst stack turns source traces into a thesis and action."), AppPalette::success,
      content));
  column->addLayout(row);
  return glassPanel(content);
}

QWidget *EvidenceDrawerView::buildSources() {
  auto *section = new QWidget;
  auto *column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);
  column->addWidget(new StageSectionTitle(QStringLiteral("Sources"), QStringLiteral("Primary evidence cards")));
  // Returns before the grid host is made. layoutGrid and buildVisibleCards both test for the host,
  // so a drawer without evidence skips all grid work.
  if (recommendation_.evidence.empty()) {
    auto *banner = new DegradedBanner(QStringLiteral("No evidence attached"),
                                      QStringLiteral("This recommendation has no linked sources. Treat it as degraded "
                                                     "research output until evidence is collected."),
                                      DiagnosticSeverity::warning);
    banner->setObjectName(QStringLiteral("drawer_no_evidence"));
    column->addWidget(banner);
    return section;
  }
  gridHost_ = new QWidget(section);
  // One empty slot per evidence item, in the same order, so an index means the same in both lists.
  cards_.assign(recommendation_.evidence.size(), nullptr);
  // The host's width is settled by the layouts around it, so its own resize events are watched
  // instead of relying on the drawer's alone.
  gridHost_->installEventFilter(this);
  column->addWidget(gridHost_);
  return section;
}

void EvidenceDrawerView::layoutGrid() {
  if (!gridHost_)
    return;
  // At least 1, so the arithmetic below also holds before the host has a real width.
  const int width = std::max(1, gridHost_->width());
  // n columns have only n - 1 gaps, so one gap is added to the width before dividing. At 808 wide,
  // 822 / 274 gives 3 columns of exactly 260; at 807 it gives 2. A narrower host still gets one
  // column.
  columns_ = std::max(1, (width + kDrawerGap) / (kDrawerMinColumn + kDrawerGap));
  const int columnWidth = (width - (columns_ - 1) * kDrawerGap) / columns_;
  // Rows not built yet hold an estimated height, so the scroll range is right before any card exists.
  const std::size_t perRow = static_cast<std::size_t>(columns_);
  // Rounds up: 7 cards at 3 per row give (7 + 2) / 3 = 3 rows.
  const std::size_t rows = (cards_.size() + perRow - 1) / perRow;
  // One entry more than there are rows: the last holds the total height, so the end of any row can
  // be read from the entry after it.
  rowTops_.assign(rows + 1, 0);
  int y = 0;
  for (std::size_t r = 0; r < rows; ++r) {
    rowTops_[r] = y;
    // A row is as tall as its tallest built card at this column width, or the estimate when it has
    // none.
    int height = 0;
    for (std::size_t i = r * perRow; i < std::min(cards_.size(), (r + 1) * perRow); ++i)
      if (cards_[i])
        height = std::max(height, cards_[i]->hasHeightForWidth() ? cards_[i]->heightForWidth(columnWidth)
                                                                 : cards_[i]->sizeHint().height());
    height = height > 0 ? height : kDrawerRowEstimate;
    // A second pass, because the row's height is known only after all its cards have been
    // measured. Cards of a row share that height and so end level.
    for (std::size_t i = r * perRow; i < std::min(cards_.size(), (r + 1) * perRow); ++i)
      if (cards_[i])
        cards_[i]->setGeometry(static_cast<int>(i % perRow) * (columnWidth + kDrawerGap), y, columnWidth, height);
    // No gap follows the last row. Three unbuilt rows get the tops 0, 434 and 868 and a total of
    // 1288.
    y += height + (r + 1 < rows ? kDrawerGap : 0);
  }
  rowTops_[rows] = y;
  // This resizes the host and so comes back through eventFilter, which ignores changes of height
  // alone; otherwise each layout would queue the next.
  gridHost_->setFixedHeight(y);
}

void EvidenceDrawerView::buildVisibleCards() {
  // rowTops_ has fewer than two entries until layoutGrid has placed at least one row.
  if (!gridHost_ || rowTops_.size() < 2)
    return;
  const int top = scroll_->verticalScrollBar()->value();
  // The scroll value counts from the top of the body, while rowTops_ counts from the top of the
  // grid, so the grid's offset in the body is subtracted.
  const int hostTop = gridHost_->mapTo(scroll_->widget(), QPoint(0, 0)).y();
  const int visibleTop = top - hostTop;
  // With the scroll at 500, the grid at 600 and a viewport 620 high, the visible range is -100 to
  // 520: rows at 0 and 434 are built and one at 868 is not.
  const int visibleBottom = visibleTop + scroll_->viewport()->height();
  const std::size_t perRow = static_cast<std::size_t>(columns_);
  bool built = false;
  for (std::size_t r = 0; r + 1 < rowTops_.size(); ++r) {
    // Rows are in ascending order, so those above the view are skipped and the first one below it
    // ends the loop.
    if (rowTops_[r + 1] < visibleTop)
      continue;
    if (rowTops_[r] > visibleBottom)
      break;
    for (std::size_t i = r * perRow; i < std::min(cards_.size(), (r + 1) * perRow); ++i) {
      // A built card is kept when it scrolls out of view, so each card is made at most once.
      if (cards_[i])
        continue;
      cards_[i] = new DrawerSourceCard(recommendation_.evidence[i], opener_, gridHost_);
      // Qt leaves a child hidden when it is added to a parent that is already visible, so it has
      // to be shown explicitly.
      cards_[i]->show();
      built = true;
    }
  }
  // Done after the loop, so rowTops_ stays unchanged while it is being read. The new cards'
  // heights replace estimates and can shift all the rows below.
  if (built)
    layoutGrid();
}

// Null means either an index past the end or a card that has not been built yet.
DrawerSourceCard *EvidenceDrawerView::card(std::size_t index) const {
  return index < cards_.size() ? cards_[index] : nullptr;
}

std::size_t EvidenceDrawerView::builtCardCount() const {
  return static_cast<std::size_t>(std::count_if(cards_.begin(), cards_.end(), [](auto *c) { return c != nullptr; }));
}

bool EvidenceDrawerView::eventFilter(QObject *watched, QEvent *event) {
  // The cells have their places only once the grid's host is laid out.
  if (watched == gridHost_ && event->type() == QEvent::Resize) {
    auto *resize = static_cast<QResizeEvent *>(event);
    // Only the width affects the columns. The work is queued so that it runs after the current
    // resize has been handled, not in the middle of it.
    if (resize->size().width() != resize->oldSize().width())
      QMetaObject::invokeMethod(this, [this] { layoutGrid(); buildVisibleCards(); }, Qt::QueuedConnection);
  }
  // The event is only observed; the host still receives it.
  return QWidget::eventFilter(watched, event);
}

void EvidenceDrawerView::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // The layout comes first because the build step reads the columns and row tops it sets. If the
  // host gets its new width only later, eventFilter repeats both steps.
  layoutGrid();
  buildVisibleCards();
}

void EvidenceDrawerView::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // Gives the first screenful of cards without waiting for a scroll or a resize. On a later show,
  // cards already built are kept and only placed again.
  layoutGrid();
  buildVisibleCards();
}

} // namespace lv
