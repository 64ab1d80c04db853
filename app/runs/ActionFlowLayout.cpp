// Wrapping the run actions over as many lines as the pane's width needs.
#include "app/runs/ActionFlowLayout.hpp"

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace lv {

// Places the non-empty items from left to right and starts a new line when the next one would pass
// the available width. setGeometry() places them, then compares the height the lines need with
// shownHeight_; on a change it stores the new height and asks the parent widget to lay out again.
// sizeHint() and minimumSize() report at least that stored height, so a first pass in too little
// room is followed by one with enough.
ActionFlowLayout::ActionFlowLayout(int spacing, QWidget *parent) : QLayout(parent), gap_(spacing) {
  setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items, and takeAt gives each one up until it returns null on an empty list.
// Deleting a widget's item does not delete the widget.
ActionFlowLayout::~ActionFlowLayout() {
  while (QLayoutItem *item = takeAt(0))
    delete item;
}

void ActionFlowLayout::addItem(QLayoutItem *item) { items_.push_back(item); }

QLayoutItem *ActionFlowLayout::takeAt(int index) {
  if (index < 0 || index >= items_.size())
    return nullptr;
  return items_.takeAt(index);
}

// The preferred width puts everything on one line: items 60 and 40 wide with a gap of 8 ask for
// 108, plus margins.
QSize ActionFlowLayout::sizeHint() const {
  int width = 0;
  int height = 0;
  int shown = 0;
  for (const QLayoutItem *item : items_) {
    if (item->isEmpty())
      continue;
    const QSize hint = item->sizeHint();
    width += hint.width() + (shown++ > 0 ? gap_ : 0);
    height = std::max(height, hint.height());
  }
  const QMargins margins = contentsMargins();
  // grownBy adds the margins to the result, so they are first taken off the stored height to avoid
  // counting them twice.
  return QSize(width, std::max(height, shownHeight_ - margins.top() - margins.bottom())).grownBy(margins);
}

// The widest single item sets the width, because each item can stand on a line of its own.
QSize ActionFlowLayout::minimumSize() const {
  QSize widest;
  for (const QLayoutItem *item : items_)
    if (!item->isEmpty())
      widest = widest.expandedTo(item->sizeHint());
  QSize minimum = widest.grownBy(contentsMargins());
  minimum.setHeight(std::max(minimum.height(), shownHeight_));
  return minimum;
}

void ActionFlowLayout::setGeometry(const QRect &rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
  const int needed = linesHeight(rect.width());
  // An unchanged height ends the cycle; without this return every layout pass would request
  // another.
  if (needed == shownHeight_)
    return;
  shownHeight_ = needed;
  // The parent lays out again, on a later turn, with the height these lines need.
  QPointer<QWidget> holder = parentWidget();
  QMetaObject::invokeMethod(
      holder, [holder] {
        if (holder)
          holder->updateGeometry();
      },
      Qt::QueuedConnection);
}

// Returns the height used, margins included; with `apply` false it only measures. In a width of
// 100 with a gap of 8, items 60, 30 and 40 wide break after the second: 60 + 8 + 30 is 98, and
// adding 8 + 40 makes 146.
int ActionFlowLayout::arrange(const QRect &rect, bool apply) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  int top = area.y();
  int lineStart = 0;
  // One line at a time: gather what fits, then place it centred on the line's height.
  while (lineStart < items_.size()) {
    int lineEnd = lineStart;
    int lineWidth = 0;
    int lineHeight = 0;
    for (; lineEnd < items_.size(); ++lineEnd) {
      const QLayoutItem *item = items_[lineEnd];
      if (item->isEmpty())
        continue;
      const QSize hint = item->sizeHint();
      const int needed = lineWidth + (lineWidth > 0 ? gap_ : 0) + hint.width();
      // An item wider than the area is still accepted as the first on its line. Without the
      // lineWidth test lineEnd would stay at lineStart and the outer loop would never end.
      if (lineWidth > 0 && needed > area.width())
        break;
      lineWidth = needed;
      lineHeight = std::max(lineHeight, hint.height());
    }
    if (apply) {
      int x = area.x();
      for (int index = lineStart; index < lineEnd; ++index) {
        QLayoutItem *item = items_[index];
        if (item->isEmpty())
          continue;
        const QSize hint = item->sizeHint();
        item->setGeometry(QRect(QPoint(x, top + (lineHeight - hint.height()) / 2), hint));
        x += hint.width() + gap_;
      }
    }
    // A stretch of empty items has no height and so adds no gap either.
    if (lineHeight > 0)
      top += lineHeight + gap_;
    lineStart = lineEnd;
  }
  // Takes off the gap added after the last line: two lines of 20 with a gap of 8 move `top` by 56,
  // but use 48.
  const int used = top - area.y() - (top > area.y() ? gap_ : 0);
  const QMargins margins = contentsMargins();
  return used + margins.top() + margins.bottom();
}

} // namespace lv
