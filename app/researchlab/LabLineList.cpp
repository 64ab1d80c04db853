// Wrapped lines laid out once per width and painted only where the paint event asks.
#include "app/researchlab/LabLineList.hpp"

#include <QEvent>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <climits>

namespace lv {

namespace {

// Each line's top is computed once per width and kept in tops_, which paintEvent() searches to
// draw just the exposed lines. New lines, a new width or a new font lead to relayout(), which
// takes heights from a per-style cache of text measurements. Setting laidOutWidth_ to -1 forces a
// new layout at an unchanged width. The drawing flags are shared by measuring and painting, so
// text wraps at the same places in both.
constexpr int kLabLineSpacing = 2;
constexpr int kLabLineFlags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;

} // namespace

LabLineList::LabLineList(QWidget *parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // The null event takes the font-change path without reaching the base class, so the derived
  // fonts and the first layout exist before any lines are set.
  changeEvent(nullptr);
}

void LabLineList::setLines(std::vector<LabLine> lines) {
  lines_ = std::move(lines);
  // Texts that left the list are dropped once the cache outgrows what is listed.
  for (QHash<QString, Measure> &cache : measures_)
    if (static_cast<std::size_t>(cache.size()) > 2 * lines_.size() + 64)
      cache.clear();
  laidOutWidth_ = -1;
  relayout();
  update();
}

QStringList LabLineList::texts() const {
  QStringList all;
  all.reserve(static_cast<qsizetype>(lines_.size()));
  for (const LabLine &line : lines_)
    all.push_back(line.text);
  return all;
}

const QFont &LabLineList::fontOf(LabLineStyle style) const {
  switch (style) {
  case LabLineStyle::bold:
    return bold_;
  case LabLineStyle::body:
    return font();
  case LabLineStyle::caption:
    return caption_;
  }
  return font();
}

// A text with an advance of 450 takes one row at width 500 but is wrapped at width 200. A text
// with a line break gets INT_MAX as its advance, so it goes to the wrapping branch whatever the
// width.
int LabLineList::heightOf(const LabLine &line, int width) {
  QHash<QString, Measure> &cache = measures_[static_cast<int>(line.style)];
  auto found = cache.find(line.text);
  const QFontMetrics metrics(fontOf(line.style));
  if (found == cache.end()) {
    Measure measure;
    measure.advance = line.text.contains(QLatin1Char('\n')) ? INT_MAX : metrics.horizontalAdvance(line.text);
    found = cache.insert(line.text, measure);
  }
  // Most lines fit on one row; only the others are wrapped, once per width.
  if (found->advance <= width)
    return metrics.height();
  if (found->wrappedWidth != width) {
    found->wrappedWidth = width;
    found->wrappedHeight = metrics.boundingRect(QRect(0, 0, width, INT_MAX), kLabLineFlags, line.text).height();
  }
  return found->wrappedHeight;
}

// With heights 15 and 30 and gaps 0 and 6, the tops are 0 and 0 + 15 + 2 + 6 = 23, and the closing
// total is 23 + 30 + 2 = 55. The floor of 40 must match the one in paintEvent().
void LabLineList::relayout() {
  const int width = std::max(40, this->width());
  if (width == laidOutWidth_)
    return;
  laidOutWidth_ = width;
  tops_.clear();
  tops_.reserve(lines_.size() + 1);
  int y = 0;
  for (const LabLine &line : lines_) {
    y += line.gapBefore;
    tops_.push_back(y);
    y += heightOf(line, width) + kLabLineSpacing;
  }
  tops_.push_back(y);
  if (height() != y || minimumHeight() != y)
    setFixedHeight(y);
  updateGeometry();
}

QSize LabLineList::sizeHint() const { return {200, tops_.empty() ? 0 : tops_.back()}; }

QSize LabLineList::minimumSizeHint() const { return {40, tops_.empty() ? 0 : tops_.back()}; }

void LabLineList::paintEvent(QPaintEvent *event) {
  if (lines_.empty())
    return;
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::WindowText));
  const QRect exposed = event->rect();
  // The first line whose next line starts below the exposed top.
  auto first = std::upper_bound(tops_.begin(), tops_.end() - 1, exposed.top());
  std::size_t index = first == tops_.begin() ? 0 : static_cast<std::size_t>(first - tops_.begin() - 1);
  const int width = std::max(40, this->width());
  for (; index < lines_.size() && tops_[index] <= exposed.bottom(); ++index) {
    const LabLine &line = lines_[index];
    painter.setFont(fontOf(line.style));
    const QRect box(0, tops_[index], width, tops_[index + 1] - tops_[index]);
    painter.drawText(box, kLabLineFlags, line.text);
  }
}

void LabLineList::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // A height change alone cannot alter wrapping, and relayout() itself changes the height.
  if (event->size().width() != event->oldSize().width())
    relayout();
}

void LabLineList::changeEvent(QEvent *event) {
  if (event != nullptr)
    QWidget::changeEvent(event);
  if (event != nullptr && event->type() != QEvent::FontChange)
    return;
  bold_ = font();
  bold_.setBold(true);
  caption_ = font();
  // pointSizeF() is not positive for a font sized in pixels, so 10 stands in and the caption
  // becomes 8.5 points. A 12 point font gives 10.2.
  caption_.setPointSizeF((font().pointSizeF() > 0 ? font().pointSizeF() : 10) * 0.85);
  // Cached advances and heights belong to the old fonts and would misplace lines if kept.
  for (QHash<QString, Measure> &cache : measures_)
    cache.clear();
  laidOutWidth_ = -1;
  relayout();
}

} // namespace lv
