// A grid of short tokens such as tickers, each in a tinted chip of monospaced text, in the caller's columns.
#include "app/kit/TokenCloud.hpp"

#include "app/kit/AppTokens.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/SurfacePainter.hpp"

#include <QPainter>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace lv {

GridColumn GridColumn::fixed(qreal width, qreal spacing) { return {Sizing::fixed, width, width, spacing}; }

GridColumn GridColumn::flexible(qreal minimum, qreal maximum, qreal spacing) {
  return {Sizing::flexible, minimum, maximum, spacing};
}

GridColumn GridColumn::adaptive(qreal minimum, qreal maximum, qreal spacing) {
  return {Sizing::adaptive, minimum, maximum, spacing};
}

std::vector<GridCell> resolveGridColumns(const std::vector<GridColumn> &columns, qreal width) {
  if (columns.empty())
    return {};
  // Width of each declared column; an adaptive one gets a share it splits afterwards.
  std::vector<qreal> shares(columns.size(), 0);
  std::vector<bool> settled(columns.size(), false);
  qreal remaining = width;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i + 1 < columns.size())
      remaining -= columns[i].spacing;
    if (columns[i].sizing == GridColumn::Sizing::fixed) {
      shares[i] = columns[i].minimum;
      settled[i] = true;
      remaining -= shares[i];
    }
  }
  // Share what is left equally; a column whose bound cuts its share is settled at the bound and
  // the rest is shared again, until every share lies within its bounds.
  while (true) {
    const auto open = static_cast<qreal>(std::count(settled.begin(), settled.end(), false));
    if (open == 0)
      break;
    const qreal share = std::max<qreal>(remaining, 0) / open;
    bool changed = false;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (settled[i])
        continue;
      const GridColumn &column = columns[i];
      // An adaptive run is bounded below by one column and not above.
      const qreal upper = column.sizing == GridColumn::Sizing::adaptive ? std::numeric_limits<qreal>::infinity()
                                                                        : column.maximum;
      const qreal bounded = std::clamp(share, column.minimum, std::max(column.minimum, upper));
      if (bounded != share) {
        shares[i] = bounded;
        settled[i] = true;
        remaining -= bounded;
        changed = true;
      }
    }
    if (changed)
      continue;
    for (std::size_t i = 0; i < columns.size(); ++i)
      if (!settled[i])
        shares[i] = share;
    break;
  }

  std::vector<GridCell> cells;
  qreal x = 0;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const GridColumn &column = columns[i];
    const bool last = i + 1 == columns.size();
    if (column.sizing != GridColumn::Sizing::adaptive) {
      cells.push_back({x, shares[i]});
      x += shares[i] + column.spacing;
      continue;
    }
    const qreal gap = column.spacing;
    const int count = std::max(1, static_cast<int>(std::floor((shares[i] + gap) / (column.minimum + gap))));
    const qreal each = std::min(column.maximum, (shares[i] - gap * (count - 1)) / count);
    for (int k = 0; k < count; ++k) {
      cells.push_back({x, std::max<qreal>(each, column.minimum)});
      x += cells.back().width + (k + 1 < count || !last ? gap : 0);
    }
  }
  return cells;
}

ColumnGridLayout::ColumnGridLayout(std::vector<GridColumn> columns, int rowSpacing, QWidget *parent)
    : QLayout(parent), columns_(std::move(columns)), rowSpacing_(rowSpacing) {
  setContentsMargins(0, 0, 0, 0);
}

ColumnGridLayout::~ColumnGridLayout() {
  while (QLayoutItem *item = takeAt(0))
    delete item;
}

void ColumnGridLayout::setColumns(std::vector<GridColumn> columns) {
  columns_ = std::move(columns);
  invalidate();
}

void ColumnGridLayout::addItem(QLayoutItem *item) { items_.push_back(item); }
int ColumnGridLayout::count() const { return static_cast<int>(items_.size()); }

QLayoutItem *ColumnGridLayout::itemAt(int index) const {
  if (index < 0 || index >= count())
    return nullptr;
  return items_[static_cast<std::size_t>(index)];
}

QLayoutItem *ColumnGridLayout::takeAt(int index) {
  if (index < 0 || index >= count())
    return nullptr;
  QLayoutItem *item = items_[static_cast<std::size_t>(index)];
  items_.erase(items_.begin() + index);
  return item;
}

int ColumnGridLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize ColumnGridLayout::sizeHint() const {
  // As wide as the columns at their least, laid out at that width.
  qreal width = 0;
  for (std::size_t i = 0; i < columns_.size(); ++i)
    width += columns_[i].minimum + (i + 1 < columns_.size() ? columns_[i].spacing : 0);
  for (const QLayoutItem *item : items_)
    width = std::max<qreal>(width, item->sizeHint().width());
  const int w = static_cast<int>(std::ceil(width));
  return {w, heightForWidth(w)};
}

QSize ColumnGridLayout::minimumSize() const {
  const QSize hint = sizeHint();
  return {0, items_.empty() ? 0 : hint.height()};
}

void ColumnGridLayout::setGeometry(const QRect &rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

int ColumnGridLayout::arrange(const QRect &rect, bool apply) const {
  const std::vector<GridCell> cells = resolveGridColumns(columns_, rect.width());
  if (items_.empty() || cells.empty())
    return 0;
  const std::size_t perRow = cells.size();
  int y = rect.y();
  for (std::size_t first = 0; first < items_.size(); first += perRow) {
    const std::size_t last = std::min(items_.size(), first + perRow);
    int rowHeight = 0;
    for (std::size_t i = first; i < last; ++i) {
      const QLayoutItem *item = items_[i];
      const int cellWidth = static_cast<int>(std::floor(cells[i - first].width));
      const int height = item->hasHeightForWidth() ? item->heightForWidth(cellWidth) : item->sizeHint().height();
      rowHeight = std::max({rowHeight, height, item->minimumSize().height()});
    }
    if (apply)
      for (std::size_t i = first; i < last; ++i) {
        const GridCell &cell = cells[i - first];
        items_[i]->setGeometry(QRect(rect.x() + static_cast<int>(std::round(cell.x)), y,
                                     static_cast<int>(std::floor(cell.width)), rowHeight));
      }
    y += rowHeight + rowSpacing_;
  }
  return y - rowSpacing_ - rect.y();
}

TokenChip::TokenChip(const QString &text, const QColor &tint, QWidget *parent) : QLabel(parent), tint_(tint) {
  styleLabel(this, tracked(monospacedFont(12, QFont::Medium), 0.8), AppPalette::ice);
  setText(text);
  setAlignment(Qt::AlignCenter);
  setContentsMargins(10, 6, 10, 6);
}

void TokenChip::paintEvent(QPaintEvent *event) {
  {
    QPainter painter(this);
    SurfaceLook look;
    look.cornerRadius = 8;
    look.fill = withOpacity(tint_, 0.1);
    look.stroke = withOpacity(tint_, 0.32);
    paintSurface(painter, rect(), look);
  }
  QLabel::paintEvent(event);
}

TokenCloud::TokenCloud(const QStringList &items, const QColor &tint, std::vector<GridColumn> columns, QWidget *parent)
    : QWidget(parent), tint_(tint), grid_(new ColumnGridLayout(std::move(columns), 8, this)) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setItems(items);
}

void TokenCloud::setItems(const QStringList &items) {
  QStringList shown;
  QSet<QString> seen;
  for (const QString &text : items) {
    if (seen.contains(text))
      continue;
    seen.insert(text);
    shown.push_back(text);
  }
  // The same chips after dropping repeats: nothing to make again, and no relayout of the page.
  if (shown == this->items())
    return;
  while (QLayoutItem *item = grid_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const QString &text : shown)
    grid_->addWidget(new TokenChip(text, tint_, this));
  updateGeometry();
}

QStringList TokenCloud::items() const {
  QStringList texts;
  for (const TokenChip *chip : chips())
    texts.push_back(chip->text());
  return texts;
}

std::vector<TokenChip *> TokenCloud::chips() const {
  std::vector<TokenChip *> found;
  for (int i = 0; i < grid_->count(); ++i)
    if (auto *chip = qobject_cast<TokenChip *>(grid_->itemAt(i)->widget()))
      found.push_back(chip);
  return found;
}

int TokenCloud::widestChip() const {
  int widest = 0;
  for (const TokenChip *chip : chips())
    widest = std::max(widest, chip->sizeHint().width());
  return widest;
}

} // namespace lv
