// The holdings book: sort picker, header and painted rows.
#include "app/portfolio/PortfolioHoldingsBook.hpp"

#include "app/kit/AppTokens.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/ReturnPress.hpp"
#include "app/kit/SlidingTabBar.hpp"
#include "app/kit/StageSectionTitle.hpp"
#include "app/portfolio/PortfolioScreenModel.hpp"
#include "core/foundation/Fmt.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVBoxLayout>

namespace lv {

namespace {

// Draws the portfolio's positions as a list of painted rows under a fixed header, with a sort
// picker above and a hint in place of the table when there are none. HoldingsBook::reload takes
// the sorted holdings from the screen model, and HoldingsTableModel turns them into finished
// strings and colours once, so painting does no formatting. The header and the row delegate both
// get their columns from holdingCellRects, which keeps them aligned. A click or a new sort is
// written to the screen model and appears here with the next reload.
constexpr int kBookCellSpacing = 12;
constexpr int kBookRowPadding = 12;

QString bookText(const std::string &text) { return QString::fromStdString(text); }

// Draws one line in `rect`, shrinking to 0.8 of the font before eliding.
void drawBookCell(QPainter &painter, const QRect &rect, const QString &text, const QFont &font, const QColor &color,
                  Qt::Alignment alignment) {
  painter.setPen(color);
  const QFontMetricsF metrics(font);
  const qreal natural = metrics.horizontalAdvance(text);
  // The width is measured at full size first. The fit then says how far to scale the font and
  // whether the text must be elided as well.
  const LineFit fit = fitLine(natural, rect.width(), 0.8);
  QFont drawn = font;
  if (fit.scale < 1)
    drawn.setPointSizeF(font.pointSizeF() > 0 ? font.pointSizeF() * fit.scale : -1);
  // Qt reports -1 for the pixel size of a font set in points, so this branch serves fonts sized in
  // pixels. The result is cut to a whole pixel and kept at one or more: 13 pixels at a scale of
  // 0.9 give 11.7, drawn as 11.
  if (fit.scale < 1 && font.pixelSize() > 0)
    drawn.setPixelSize(std::max(1, static_cast<int>(font.pixelSize() * fit.scale)));
  painter.setFont(drawn);
  // Elision is measured with the shrunken font, because measuring with the original would cut off
  // more text than needed.
  const QString shown = fit.elided ? QFontMetrics(drawn).elidedText(text, Qt::ElideRight, rect.width()) : text;
  painter.drawText(rect, static_cast<int>(alignment | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
}

// The rounded card behind a row, drawn once per size and look: stroking an antialiased path for
// every visible row on every frame costs more than the row's text.
QPixmap rowBackground(QSize size, bool selected, const QPaintDevice *device) {
  const qreal ratio = device ? device->devicePixelRatioF() : 1.0;
  static QSize cachedSize;
  static qreal cachedRatio = 0;
  static std::array<QPixmap, 2> cached;
  // One size and one pixel ratio are remembered at a time, and both looks are redrawn together
  // when either changes. This works because the rows share a size; rows of differing sizes would
  // redraw the pair again and again.
  if (size != cachedSize || ratio != cachedRatio) {
    cachedSize = size;
    cachedRatio = ratio;
    for (int look = 0; look < 2; ++look) {
      // The pixmap is allocated in device pixels and then told its ratio, so the drawing below
      // stays in logical units. At a ratio of 2, a 700 by 50 row gets 1400 by 100 pixels and stays
      // sharp.
      QPixmap pixmap(size * ratio);
      pixmap.setDevicePixelRatio(ratio);
      pixmap.fill(Qt::transparent);
      QPainter painter(&pixmap);
      painter.setRenderHint(QPainter::Antialiasing, true);
      // The half-pixel inset puts the centre of the one-pixel outline in the middle of a pixel, so
      // it does not smear over two. The bottom also gives up kHoldingRowGap, which stays
      // transparent and forms the space between cards.
      const QRectF shape = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5 - kHoldingRowGap);
      QPainterPath path;
      path.addRoundedRect(shape, 8, 8);
      painter.fillPath(path, look == 1 ? withOpacity(AppPalette::ocean, 0.14) : AppSurface::s1);
      painter.setPen(QPen(look == 1 ? withOpacity(AppPalette::ocean, 0.45) : AppSurface::border, 1));
      painter.drawPath(path);
      cached[static_cast<std::size_t>(look)] = pixmap;
    }
  }
  return cached[selected ? 1 : 0];
}

// The order is shared by three places: these titles, the rectangles from holdingCellRects, and the
// cells, where the ticker comes first, the six numbers follow and the thesis is last. Moving a
// column means changing all of them.
const std::array<const char *, kHoldingColumns> kBookHeaders = {"Ticker", "Qty",        "Last",  "Value",
                                                                "Alloc",  "Day", "Unrealized", "Thesis"};

} // namespace

// Gives the full row width needed for a thesis column of the given width. Each fixed column brings
// one gap after it, the last of these standing before the thesis. With fixed columns of 100 and 60
// and a thesis of 200, that is 24 + 200 + 112 + 72 = 408.
int holdingRowWidth(int thesis) {
  int width = 2 * kBookRowPadding + thesis;
  for (const int column : kHoldingColumnWidths)
    width += column + kBookCellSpacing;
  return width;
}

// Expects a row with its padding already taken off. kHoldingColumnWidths must have one entry fewer
// than kHoldingColumns, since the last rectangle is not fixed but takes the remaining width.
std::array<QRect, kHoldingColumns> holdingCellRects(const QRect &row) {
  std::array<QRect, kHoldingColumns> rects;
  int x = row.left();
  for (std::size_t i = 0; i < kHoldingColumnWidths.size(); ++i) {
    rects[i] = QRect(x, row.top(), kHoldingColumnWidths[i], row.height());
    x += kHoldingColumnWidths[i] + kBookCellSpacing;
  }
  // QRect::right() is the last pixel inside, hence the + 1. A row starting at 12 and 700 wide has
  // right() at 711, so with x at 600 the thesis gets 112. When the fixed columns already fill the
  // row, the width stops at zero instead of going negative.
  rects.back() = QRect(x, row.top(), std::max(0, row.right() + 1 - x), row.height());
  return rects;
}

HoldingRowCells holdingRowCells(const PortfolioHolding &holding, const PortfolioSnapshot &snapshot) {
  HoldingRowCells cells;
  cells.ticker = bookText(holding.ticker);
  // numbers and tints are read side by side by index in paint, so both lists need the same length
  // and order: quantity, price, value, allocation, day, unrealized.
  cells.numbers = {bookText(Fmt::decimal(holding.quantity, 2)),
                   bookText(Fmt::currency(holding.currentPrice, 2)),
                   bookText(Fmt::currency(holding.marketValue, 0)),
                   bookText(Fmt::percent(allocationWeight(holding, snapshot), 0)),
                   bookText(dayCellText(holding)),
                   bookText(holding.pnlLabel())};
  cells.tints = {AppPalette::ice, AppPalette::ice, AppPalette::ice, AppPalette::ice, dayCellTint(holding),
                 pnlTint(holding.unrealizedPnL)};
  // A thesis of blanks is not empty and shows as stored.
  cells.thesis = holding.thesis.empty() ? QStringLiteral("No thesis attached") : bookText(holding.thesis);
  cells.thesisTint = holding.thesis.empty() ? AppPalette::ember : AppPalette::mutedText;
  return cells;
}

void HoldingsTableModel::setRows(const std::vector<PortfolioHolding> &sorted, const PortfolioSnapshot &snapshot) {
  // A full reset makes attached views forget their indexes. The highlight survives it because
  // selected_ holds a ticker and not a row number, so it also follows a holding that a new sort
  // has moved.
  beginResetModel();
  rows_.clear();
  rows_.reserve(sorted.size());
  for (const PortfolioHolding &holding : sorted)
    rows_.push_back(holdingRowCells(holding, snapshot));
  endResetModel();
}

void HoldingsTableModel::setSelectedTicker(const std::optional<std::string> &ticker) {
  std::optional<QString> next;
  if (ticker)
    next = bookText(*ticker);
  // An unchanged ticker ends here, so calling this on each reload costs no repaint.
  if (next == selected_)
    return;
  selected_ = next;
  // The change is announced for the whole list, which covers both the row losing the highlight and
  // the one gaining it without looking them up. With no rows there is no valid index to report,
  // but the ticker is still kept for rows that arrive later.
  if (!rows_.empty())
    emit dataChanged(index(0), index(rowCount() - 1), {selectedRole});
}

int HoldingsTableModel::rowCount(const QModelIndex &parent) const {
  // The list is flat, so a valid parent, meaning a row, has no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

bool HoldingsTableModel::isSelected(int row) const {
  // The row is not range-checked and must lie between 0 and rowCount() - 1. Rows sharing a ticker
  // would all count as selected.
  return selected_ && *selected_ == rows_[static_cast<std::size_t>(row)].ticker;
}

QVariant HoldingsTableModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= rowCount())
    return {};
  const HoldingRowCells &row = cells(index.row());
  switch (role) {
  // HoldingsBook reads the ticker back through the display role when a row is clicked, so this
  // must stay the bare ticker with no decoration.
  case Qt::DisplayRole:
  case Qt::AccessibleTextRole:
    return row.ticker;
  // The thesis is the user's own note and elides in a narrow row.
  case Qt::ToolTipRole:
    return plainToolTip(row.thesis);
  case identifierRole:
    return QStringLiteral("portfolio_holding_") + row.ticker;
  case selectedRole:
    return isSelected(index.row());
  default:
    return {};
  }
}

void HoldingRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
  // The cast is unchecked, so the delegate works only in a view attached directly to a
  // HoldingsTableModel. A sorting or filtering proxy in between would break it.
  const auto *model = static_cast<const HoldingsTableModel *>(index.model());
  const HoldingRowCells &cells = model->cells(index.row());
  const bool selected = model->isSelected(index.row());
  painter->save();
  painter->drawPixmap(option.rect.topLeft(), rowBackground(option.rect.size(), selected, painter->device()));

  // The bottom gives up the row gap besides the padding, which centres the text on the visible
  // card and not on the whole item.
  const QRect content = option.rect.adjusted(kBookRowPadding, kBookRowPadding, -kBookRowPadding,
                                             -kBookRowPadding - kHoldingRowGap);
  const std::array<QRect, kHoldingColumns> rects = holdingCellRects(content);
  static const QFont tickerFont = systemFont(13, QFont::DemiBold);
  static const QFont numberFont = monospacedFont(12, QFont::Medium);
  static const QFont thesisFont = systemFont(12, QFont::Normal);
  drawBookCell(*painter, rects[0], cells.ticker, tickerFont, AppPalette::ice, Qt::AlignLeft);
  // Column 0 is the ticker, so number i belongs in rectangle i + 1.
  for (std::size_t i = 0; i < cells.numbers.size(); ++i)
    drawBookCell(*painter, rects[i + 1], cells.numbers[i], numberFont, cells.tints[i], Qt::AlignRight);
  painter->setFont(thesisFont);
  painter->setPen(cells.thesisTint);
  const QRect thesisRect = rects.back();
  // Unlike the other cells, the thesis keeps its font size and goes straight to elision.
  painter->drawText(thesisRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    QFontMetrics(thesisFont).elidedText(cells.thesis, Qt::ElideRight, thesisRect.width()));
  painter->restore();
}

QSize HoldingRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const {
  // The answer ignores the index, which setUniformItemSizes in the view relies on: the view may
  // measure one row and use that size for all. The height includes the gap drawn as transparent in
  // rowBackground.
  return {kBookRowPadding * 2 + 700, kHoldingRowHeight + kHoldingRowGap};
}

HoldingsTableView::HoldingsTableView(QWidget *parent) : QListView(parent) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // No scroll bar is needed because fitRows makes the view as tall as its rows together.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setUniformItemSizes(true);
  // The highlight comes from the ticker in HoldingsTableModel, so Qt's own selection stays off and
  // cannot disagree with it.
  setSelectionMode(QAbstractItemView::NoSelection);
  setFocusPolicy(Qt::NoFocus);
  setMouseTracking(false);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  setItemDelegate(new HoldingRowDelegate(this));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize HoldingsTableView::sizeHint() const {
  const int rows = model() ? model()->rowCount() : 0;
  // The row height here must equal the delegate's, otherwise fitRows leaves a blank strip or cuts
  // off the last rows. Without a model the height is zero.
  return {kBookRowPadding * 2 + 700, rows * (kHoldingRowHeight + kHoldingRowGap)};
}

// The zero width lets the table shrink below its preferred width, while the height still covers
// every row.
QSize HoldingsTableView::minimumSizeHint() const { return {0, sizeHint().height()}; }

// The view does not follow its row count by itself, so this has to be called after each setRows.
void HoldingsTableView::fitRows() {
  setFixedHeight(sizeHint().height());
  updateGeometry();
}

HoldingsHeader::HoldingsHeader(QWidget *parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize HoldingsHeader::sizeHint() const { return {700, QFontMetrics(AppType::sectionLabel()).height() + 2}; }

void HoldingsHeader::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  const QFont font = tracked(AppType::sectionLabel(), 0.7);
  painter.setFont(font);
  painter.setPen(AppPalette::mutedText);
  // The same side padding as in the row delegate goes in here, which puts each title over its
  // column.
  const std::array<QRect, kHoldingColumns> rects =
      holdingCellRects(rect().adjusted(kBookRowPadding, 0, -kBookRowPadding, 0));
  for (std::size_t i = 0; i < kHoldingColumns; ++i) {
    const Qt::Alignment alignment = (i == 0 || i + 1 == kHoldingColumns) ? Qt::AlignLeft : Qt::AlignRight;
    painter.drawText(rects[i], static_cast<int>(alignment | Qt::AlignVCenter) | Qt::TextSingleLine,
                     QString::fromLatin1(kBookHeaders[i]).toUpper());
  }
}

HoldingsBook::HoldingsBook(PortfolioScreenModel &model, QWidget *parent) : QWidget(parent), model_(model) {
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);

  auto *titleRow = new QHBoxLayout;
  // The title takes what the picker leaves, so its subtitle keeps one line where there is room.
  titleRow->addWidget(new StageSectionTitle(QStringLiteral("Holdings"), QStringLiteral("Sortable position book"), this),
                      1);
  QStringList titles;
  for (const HoldingSort sort : kHoldingSorts)
    titles << bookText(std::string(segmentTitle(sort)));
  picker_ = new SlidingTabBar(titles, bookText(std::string(segmentTitle(model.sort))), AppPalette::ocean, this);
  picker_->setObjectName(QStringLiteral("portfolio_holdings_sort"));
  picker_->setAccessibleName(QStringLiteral("Sort holdings"));
  picker_->setFixedWidth(360);
  // The picker reports only a title, so the sort is found by comparing titles again. This needs a
  // distinct title for each sort.
  connect(picker_, &SlidingTabBar::selectionChanged, this, [this](const QString &title) {
    for (const HoldingSort sort : kHoldingSorts)
      if (bookText(std::string(segmentTitle(sort))) == title)
        model_.edit([sort](PortfolioScreenModel &m) { m.sort = sort; });
  });
  titleRow->addWidget(picker_);
  column->addLayout(titleRow);

  empty_ = new QWidget(this);
  auto *emptyColumn = new QVBoxLayout(empty_);
  emptyColumn->setContentsMargins(0, 0, 0, 0);
  emptyColumn->setSpacing(16);
  emptyColumn->addWidget(new IllustrationView(QStringLiteral("empty-portfolio"), QSize(180, 120), empty_));
  QLabel *hint = makeLabel(QStringLiteral("No positions yet. Use Add to portfolio on the right: record a holding you "
                                          "own, import a CSV file, or paper-trade at market."),
                           systemFont(13, QFont::Normal), AppPalette::mutedText, empty_);
  hint->setWordWrap(true);
  hint->setObjectName(QStringLiteral("portfolio_holdings_empty"));
  emptyColumn->addWidget(hint);
  emptyColumn->addStretch(1);

  tablePage_ = new QWidget(this);
  auto *tableColumn = new QVBoxLayout(tablePage_);
  tableColumn->setContentsMargins(0, 0, 0, 0);
  tableColumn->setSpacing(8);
  tableColumn->addWidget(new HoldingsHeader(tablePage_));
  table_ = new HoldingsTableModel(this);
  view_ = new HoldingsTableView(tablePage_);
  view_->setObjectName(QStringLiteral("portfolio_holdings_table"));
  // The model must be attached before the first reload, because fitRows asks the view's model for
  // the number of rows.
  view_->setModel(table_);
  clickOnReturn(*view_);
  // The ticker is copied out before the edit, so the edit does not depend on an index that a reset
  // of the rows would invalidate.
  connect(view_, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
    const std::string ticker = index.data(Qt::DisplayRole).toString().toStdString();
    model_.edit([ticker](PortfolioScreenModel &m) { m.selectedHoldingTicker = ticker; });
  });
  tableColumn->addWidget(view_);

  column->addWidget(empty_);
  column->addWidget(tablePage_);
  reload();
}

// isHidden reports what reload set on the widget itself. isVisible would also be false while the
// window or a parent is not yet shown.
bool HoldingsBook::showsEmptyState() const { return !empty_->isHidden(); }

void HoldingsBook::reload() {
  const PortfolioSnapshot &snapshot = model_.portfolio();
  const QString sortTitle = bookText(std::string(segmentTitle(model_.sort)));
  if (picker_->selection() != sortTitle)
    picker_->setSelection(sortTitle);
  // Rows are rebuilt only when the snapshot or the sort differs from what was last drawn. The
  // selection is not part of this test; it is passed on at the end of each call, after any new
  // rows are in place.
  if (!shownSnapshot_ || *shownSnapshot_ != snapshot || shownSort_ != model_.sort) {
    shownSnapshot_ = snapshot;
    shownSort_ = model_.sort;
    table_->setRows(model_.sortedHoldings(), snapshot);
    view_->fitRows();
    empty_->setVisible(snapshot.holdings.empty());
    tablePage_->setVisible(!snapshot.holdings.empty());
  }
  table_->setSelectedTicker(model_.selectedHoldingTicker);
}

} // namespace lv
