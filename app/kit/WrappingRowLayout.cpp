// A row of items at their natural widths that carries on in a new line when the next item does not fit.
#include "app/kit/WrappingRowLayout.hpp"

#include <QWidget>

#include <algorithm>

namespace lv {

namespace {

// Breaks the visible items into lines for a given inner width and takes height, line count and
// positions from that one result. lines() asks breakWidth what each item claims, closes a line
// when the next claim does not fit, shares the leftover among filling items and only then measures
// heights. heightForWidth, lineCount and setGeometry each run it afresh, so they agree for equal
// widths and no cached lines can go stale. sizeHint stands apart: it describes a single unbroken
// row.
int itemHeight(const QLayoutItem &item, int width) {
  return item.hasHeightForWidth() ? item.heightForWidth(width) : item.sizeHint().height();
}

} // namespace

WrappingRowLayout::WrappingRowLayout(int spacing, int lineSpacing, QWidget *parent)
    : QLayout(parent), lineSpacing_(lineSpacing) {
  // The gap between items lives in QLayout and is read back through spacing(); only the gap
  // between lines has its own field.
  setSpacing(spacing);
  setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items until takeAt hands one out. The widgets behind them belong to their
// parent and are not deleted here.
WrappingRowLayout::~WrappingRowLayout() {
  for (const Entry &entry : entries_)
    delete entry.item;
}

void WrappingRowLayout::addFillingWidget(QWidget *widget) {
  addWidget(widget);
  // addWidget calls addItem, which appends, so the last entry is the one just added.
  entries_.back().fills = true;
}

void WrappingRowLayout::addItem(QLayoutItem *item) {
  entries_.push_back({item, false});
  invalidate();
}

int WrappingRowLayout::count() const { return static_cast<int>(entries_.size()); }

QLayoutItem *WrappingRowLayout::itemAt(int index) const {
  return index >= 0 && index < count() ? entries_[static_cast<std::size_t>(index)].item : nullptr;
}

QLayoutItem *WrappingRowLayout::takeAt(int index) {
  if (index < 0 || index >= count())
    return nullptr;
  QLayoutItem *item = entries_[static_cast<std::size_t>(index)].item;
  entries_.erase(entries_.begin() + index);
  invalidate();
  return item;
}

// The width an item claims when lines are broken: a filling item only its least.
int WrappingRowLayout::breakWidth(const Entry &entry, int innerWidth) const {
  const int least = entry.item->minimumSize().width();
  if (entry.fills)
    return least;
  // With minimum 40 and hint 300, a line of 200 gives a claim of 200. A line of 30 gives 40,
  // because the minimum wins even when it overruns the line.
  return std::max(least, std::min(entry.item->sizeHint().width(), innerWidth));
}

int WrappingRowLayout::lineHeight(const Line &line) {
  int height = 0;
  for (const Placed &placed : line)
    height = std::max(height, placed.height);
  return height;
}

// Hidden items take no room, so a line is made of the visible ones only.
std::vector<WrappingRowLayout::Line> WrappingRowLayout::lines(int innerWidth) const {
  std::vector<Line> result;
  Line line;
  int used = 0;
  for (std::size_t index = 0; index < entries_.size(); ++index) {
    const Entry &entry = entries_[index];
    if (entry.item->isEmpty())
      continue;
    const int width = breakWidth(entry, innerWidth);
    // An exact fit stays: 50 + 6 + 44 in a width of 100 shares a line, while 45 would wrap. An
    // item too wide for any line still gets one of its own, without an empty line before it.
    if (!line.empty() && used + spacing() + width > innerWidth) {
      result.push_back(std::move(line));
      // A moved-from vector has no guaranteed content, so it is cleared before reuse.
      line.clear();
      used = 0;
    }
    used += (line.empty() ? 0 : spacing()) + width;
    line.push_back({index, width, 0});
  }
  if (!line.empty())
    result.push_back(std::move(line));
  // What a line leaves goes to its filling items, in equal shares; then each item's height follows its width.
  for (Line &placedLine : result) {
    // Only non-empty lines are stored, so size() - 1 cannot wrap around.
    int taken = spacing() * static_cast<int>(placedLine.size() - 1);
    int filling = 0;
    for (const Placed &placed : placedLine) {
      taken += placed.width;
      filling += entries_[placed.entry].fills ? 1 : 0;
    }
    const int left = std::max(0, innerWidth - taken);
    int handed = 0;
    for (Placed &placed : placedLine) {
      if (filling > 0 && entries_[placed.entry].fills) {
        // The first filling item also takes the remainder, so no pixel is lost: 50 left over for
        // three items gives 18, 16 and 16.
        const int share = left / filling + (handed == 0 ? left % filling : 0);
        placed.width += share;
        ++handed;
      }
      // Measured after widening, since an item's height may depend on its final width.
      placed.height = itemHeight(*entries_[placed.entry].item, placed.width);
    }
  }
  return result;
}

int WrappingRowLayout::heightOf(const std::vector<Line> &lines) const {
  int height = 0;
  for (const Line &line : lines)
    height += lineHeight(line);
  // Without this check, size() - 1 on an empty list would wrap around.
  if (!lines.empty())
    height += lineSpacing_ * static_cast<int>(lines.size() - 1);
  const QMargins margins = contentsMargins();
  return height + margins.top() + margins.bottom();
}

int WrappingRowLayout::heightForWidth(int width) const {
  const QMargins margins = contentsMargins();
  return heightOf(lines(width - margins.left() - margins.right()));
}

int WrappingRowLayout::lineCount(int width) const {
  const QMargins margins = contentsMargins();
  return static_cast<int>(lines(width - margins.left() - margins.right()).size());
}

QSize WrappingRowLayout::sizeHint() const {
  int width = 0;
  int height = 0;
  bool first = true;
  for (const Entry &entry : entries_) {
    if (entry.item->isEmpty())
      continue;
    width += (first ? 0 : spacing()) + entry.item->sizeHint().width();
    height = std::max(height, entry.item->sizeHint().height());
    first = false;
  }
  const QMargins margins = contentsMargins();
  return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

// The widest minimum sets the width, and the height is what the lines need when squeezed to that
// width.
QSize WrappingRowLayout::minimumSize() const {
  int width = 0;
  for (const Entry &entry : entries_)
    if (!entry.item->isEmpty())
      width = std::max(width, entry.item->minimumSize().width());
  const QMargins margins = contentsMargins();
  width += margins.left() + margins.right();
  return {width, heightForWidth(width)};
}

void WrappingRowLayout::setGeometry(const QRect &rect) {
  QLayout::setGeometry(rect);
  const QRect inner = rect.marginsRemoved(contentsMargins());
  int y = inner.top();
  for (const Line &line : lines(inner.width())) {
    const int height = lineHeight(line);
    int x = inner.left();
    for (const Placed &placed : line) {
      const int itemTop = topAligned_ ? y : y + (height - placed.height) / 2;
      entries_[placed.entry].item->setGeometry(QRect(x, itemTop, placed.width, placed.height));
      x += placed.width + spacing();
    }
    y += height + lineSpacing_;
  }
}

} // namespace lv
