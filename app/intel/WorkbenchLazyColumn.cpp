// Rows built as they scroll into view, placed by a running sum of their heights.
#include "app/intel/WorkbenchLazyColumn.hpp"

#include <QEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>
#include <set>
#include <utility>

namespace lv {

// Keeps a running sum of row tops and creates widgets only for the rows that cross the viewport.
// New rows, a resize, a scroll or a changed size hint lead to layoutVisible(), which builds rows,
// measures them, corrects the tops and deletes what has left the view. Estimated heights stand in
// until then, so the scroll range shifts as rows get measured. Keys index measured_, so they must
// be non-negative and stay small.
WorkbenchLazyColumn::WorkbenchLazyColumn(Builder builder, Estimate estimate, int spacing, QWidget *parent)
    : QAbstractScrollArea(parent), builder_(std::move(builder)), estimate_(std::move(estimate)), spacing_(spacing) {
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  verticalScrollBar()->setSingleStep(24);
  offsets_ = {0};
}

void WorkbenchLazyColumn::setRows(std::vector<int> keys) {
  keys_ = std::move(keys);
  recomputeOffsets();
  layoutVisible();
}

// Leaves keys_ and offsets_ alone and builds nothing; a following setRows() brings the tops back
// to estimates and fills the view.
void WorkbenchLazyColumn::forgetRows() {
  for (auto &[key, widget] : built_)
    delete widget;
  built_.clear();
  measured_.clear();
}

std::vector<QWidget *> WorkbenchLazyColumn::builtRows() const {
  std::vector<std::pair<int, QWidget *>> placed;
  for (const auto &[key, widget] : built_)
    placed.emplace_back(widget->y(), widget);
  std::sort(placed.begin(), placed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  std::vector<QWidget *> widgets;
  for (const auto &[top, widget] : placed)
    widgets.push_back(widget);
  return widgets;
}

int WorkbenchLazyColumn::heightOf(int key) const {
  const auto index = static_cast<std::size_t>(key);
  if (index < measured_.size() && measured_[index] > 0)
    return measured_[index];
  return std::max(1, estimate_(key));
}

void WorkbenchLazyColumn::recomputeOffsets() {
  offsets_.assign(keys_.size() + 1, 0);
  std::int64_t top = 0;
  for (std::size_t row = 0; row < keys_.size(); ++row) {
    offsets_[row] = top;
    top += heightOf(keys_[row]) + spacing_;
  }
  // The last row has no gap after it: heights 30, 50 and 20 with spacing 10 give tops 0, 40 and
  // 100 and a total of 120.
  offsets_[keys_.size()] = keys_.empty() ? 0 : top - spacing_;
}

void WorkbenchLazyColumn::layoutVisible() {
  if (laying_)
    return;
  // setRange() below can move the scroll value, which calls scrollContentsBy() and so this method
  // again; the flag turns that nested call away.
  laying_ = true;
  const int width = viewport()->width();
  // Heights depend on the width through heightForWidth(), so a new width voids them;
  // measuredWidth_ starts at -1, so the first layout gets here too.
  if (width != measuredWidth_) {
    measured_.clear();
    measuredWidth_ = width;
    recomputeOffsets();
  }
  const int viewHeight = viewport()->height();
  std::set<int> visible;
  // Measuring rows changes the offsets below them, so settle in a few passes.
  for (int pass = 0; pass < 4; ++pass) {
    const std::int64_t top = verticalScrollBar()->value();
    // Finds the last row starting at or above the scroll value, leaving out the total at the end:
    // with tops 0, 40 and 100, value 45 stops at 100 and gives row 1.
    const auto first = std::upper_bound(offsets_.begin(), offsets_.end() - 1, top);
    std::size_t row = first == offsets_.begin() ? 0 : static_cast<std::size_t>(first - offsets_.begin() - 1);
    bool changed = false;
    visible.clear();
    for (; row < keys_.size() && offsets_[row] < top + viewHeight; ++row) {
      const int key = keys_[row];
      visible.insert(key);
      QWidget *&widget = built_[key];
      if (!widget) {
        widget = builder_(key, viewport());
        widget->setParent(viewport());
      }
      const int height = widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
      if (height != heightOf(key)) {
        const auto index = static_cast<std::size_t>(key);
        if (measured_.size() <= index)
          measured_.resize(index + 1, 0);
        measured_[index] = std::max(1, height);
        changed = true;
      }
    }
    if (!changed)
      break;
    recomputeOffsets();
    verticalScrollBar()->setRange(0, static_cast<int>(std::max<std::int64_t>(0, offsets_.back() - viewHeight)));
  }
  for (auto it = built_.begin(); it != built_.end();) {
    if (visible.count(it->first)) {
      ++it;
      continue;
    }
    delete it->second;
    it = built_.erase(it);
  }
  verticalScrollBar()->setRange(0, static_cast<int>(std::max<std::int64_t>(0, offsets_.back() - viewHeight)));
  verticalScrollBar()->setPageStep(viewHeight);
  // The new range may have clamped the value, so it is read again; a row without a widget is
  // skipped.
  const std::int64_t top = verticalScrollBar()->value();
  const auto first = std::upper_bound(offsets_.begin(), offsets_.end() - 1, top);
  std::size_t row = first == offsets_.begin() ? 0 : static_cast<std::size_t>(first - offsets_.begin() - 1);
  for (; row < keys_.size() && offsets_[row] < top + viewHeight; ++row) {
    const auto found = built_.find(keys_[row]);
    if (found == built_.end())
      continue;
    found->second->setGeometry(0, static_cast<int>(offsets_[row] - top), width, heightOf(keys_[row]));
    found->second->show();
  }
  laying_ = false;
}

void WorkbenchLazyColumn::resizeEvent(QResizeEvent *event) {
  QAbstractScrollArea::resizeEvent(event);
  layoutVisible();
}

void WorkbenchLazyColumn::scrollContentsBy(int, int) { layoutVisible(); }

// A row whose size hint changes can post a layout request to its parent, the viewport, and is
// measured again here.
bool WorkbenchLazyColumn::viewportEvent(QEvent *event) {
  if (event->type() == QEvent::LayoutRequest)
    layoutVisible();
  return QAbstractScrollArea::viewportEvent(event);
}

} // namespace lv
