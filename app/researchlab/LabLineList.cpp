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

constexpr int kLabLineSpacing = 2;
constexpr int kLabLineFlags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;

int wrappedLabHeight(const QFontMetrics &metrics, const QString &text, int width) {
  // Most lines fit on one row; measuring the advance is much cheaper than wrapping.
  if (!text.contains(QLatin1Char('\n')) && metrics.horizontalAdvance(text) <= width)
    return metrics.height();
  return metrics.boundingRect(QRect(0, 0, width, INT_MAX), kLabLineFlags, text).height();
}

} // namespace

LabLineList::LabLineList(QWidget *parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  changeEvent(nullptr);
}

void LabLineList::setLines(std::vector<LabLine> lines) {
  lines_ = std::move(lines);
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

void LabLineList::relayout() {
  const int width = std::max(40, this->width());
  if (width == laidOutWidth_)
    return;
  laidOutWidth_ = width;
  const QFontMetrics boldMetrics(bold_);
  const QFontMetrics bodyMetrics(font());
  const QFontMetrics captionMetrics(caption_);
  tops_.clear();
  tops_.reserve(lines_.size() + 1);
  int y = 0;
  for (const LabLine &line : lines_) {
    y += line.gapBefore;
    tops_.push_back(y);
    const QFontMetrics &metrics = line.style == LabLineStyle::bold   ? boldMetrics
                                  : line.style == LabLineStyle::body ? bodyMetrics
                                                                     : captionMetrics;
    y += wrappedLabHeight(metrics, line.text, width) + kLabLineSpacing;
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
  caption_.setPointSizeF((font().pointSizeF() > 0 ? font().pointSizeF() : 10) * 0.85);
  laidOutWidth_ = -1;
  relayout();
}

} // namespace lv
