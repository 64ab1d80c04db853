// Fact rows drawn directly: layout is a running sum of row heights, painting touches only the exposed rows.
#include "app/selection/SelectionFactList.hpp"

#include "app/core/DesktopSeams.hpp"
#include "core/foundation/Fmt.hpp"

#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace lv {

namespace {

// Lays out and paints sourced facts as text rows inside a single widget. The constructor formats
// the facts once and gives each row its top offset, and rowAt() turns a y coordinate back into a
// row for painting and for clicks. Selection is a flag on the row, with anchor_ remembering where
// a Shift range starts. The line heights and gaps are used in rowHeight(), linkRect() and
// paintEvent(), so a change to the row layout has to be made in all three.
constexpr int kFactLineGap = 2;
constexpr int kFactRowGap = 6;

QString factValueText(const SelectionFact &fact) {
  return QString::fromStdString(fact.conceptName + ": " + Fmt::decimal(fact.value, 4) + " " + fact.unit);
}

} // namespace

// The facts are read only here and their text is copied into the rows, so the pointers must be
// non-null but needn't outlive the call.
SelectionFactList::SelectionFactList(const std::vector<const SelectionFact *> &facts, LinkOpener openLink,
                                     QWidget *parent)
    : QWidget(parent), openLink_(std::move(openLink)) {
  // Without focus on click, the copy and select-all keys would not reach keyPressEvent().
  setFocusPolicy(Qt::ClickFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Qt reports a point size of -1 for a font set in pixels, hence the fallback of 10, which gives
  // 8.5 points for values and links and 7.8 for dates.
  const qreal base = font().pointSizeF() > 0 ? font().pointSizeF() : 10;
  valueFont_ = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  valueFont_.setPointSizeF(base * 0.85);
  datesFont_ = font();
  datesFont_.setPointSizeF(base * 0.78);
  linkFont_ = font();
  linkFont_.setPointSizeF(base * 0.85);
  linkFont_.setUnderline(true);
  valueHeight_ = QFontMetrics(valueFont_).height();
  datesHeight_ = QFontMetrics(datesFont_).height();
  linkHeight_ = QFontMetrics(linkFont_).height();
  rows_.reserve(facts.size());
  for (const SelectionFact *fact : facts) {
    Row row;
    row.value = factValueText(*fact);
    row.dates = QString::fromStdString("Period " + fact->periodEnd + " \u00b7 published " + fact->publishedAt +
                                       " \u00b7 retrieved " + fact->retrievedAt);
    // Only web links reach the desktop; any other scheme shows the fact without one.
    const QUrl url(QString::fromStdString(fact->sourceURL), QUrl::StrictMode);
    if (isWebUrl(url)) {
      row.url = url;
      row.link = QString::fromStdString(fact->source + " \u00b7 original evidence");
    }
    // Takes the running height before this row is added. If the first row is 42 pixels high, the
    // second starts at 42 + 6 = 48.
    row.top = height_;
    height_ += rowHeight(row) + kFactRowGap;
    rows_.push_back(std::move(row));
  }
  // Takes off the gap after the last row; an empty list has none to remove.
  if (height_ > 0)
    height_ -= kFactRowGap;
  setFixedHeight(std::max(height_, 1));
}

int SelectionFactList::rowHeight(const Row &row) const {
  // With line heights of 14, 12 and 12, a row without a link is 14 + 2 + 12 = 28 pixels high, and
  // one with a link is 28 + 2 + 12 = 42.
  return valueHeight_ + kFactLineGap + datesHeight_ + (row.url ? kFactLineGap + linkHeight_ : 0);
}

QString SelectionFactList::rowText(int row) const {
  // at() throws for an index outside the list, here and in the other accessors that take a row.
  return rows_.at(static_cast<std::size_t>(row)).value + '\n' + rows_.at(static_cast<std::size_t>(row)).dates;
}

std::optional<QUrl> SelectionFactList::linkUrl(int row) const { return rows_.at(static_cast<std::size_t>(row)).url; }

QString SelectionFactList::linkText(int row) const { return rows_.at(static_cast<std::size_t>(row)).link; }

void SelectionFactList::activateLink(int row) {
  const Row &shown = rows_.at(static_cast<std::size_t>(row));
  // Does nothing for a row without a link or when no opener was given.
  if (shown.url && openLink_)
    openLink_(*shown.url);
}

QRect SelectionFactList::linkRect(int row) const {
  const Row &shown = rows_.at(static_cast<std::size_t>(row));
  if (!shown.url)
    return {};
  const int top = shown.top + valueHeight_ + kFactLineGap + datesHeight_ + kFactLineGap;
  // As wide as the link's text, not the widget, so a click to the right of it selects the row
  // instead.
  return {0, top, QFontMetrics(linkFont_).horizontalAdvance(shown.link), linkHeight_};
}

QString SelectionFactList::selectedText() const {
  QStringList parts;
  // Walks the rows in list order, so the copied text doesn't depend on the order of clicks.
  for (int row = 0; row < rowCount(); ++row)
    if (rows_[static_cast<std::size_t>(row)].selected)
      parts << rowText(row);
  return parts.join(QStringLiteral("\n\n"));
}

QSize SelectionFactList::sizeHint() const {
  // Measured on the longest texts only: the value line is monospaced, the dates line nearly fixed.
  if (width_ < 0) {
    const Row *longestValue = nullptr;
    const Row *longestDates = nullptr;
    for (const Row &row : rows_) {
      if (!longestValue || row.value.size() > longestValue->value.size())
        longestValue = &row;
      if (!longestDates || row.dates.size() > longestDates->dates.size())
        longestDates = &row;
    }
    // From here the width is cached. Rows' texts and fonts are set only in the constructor, so it
    // needs no second measuring, and an empty list settles at 0.
    width_ = 0;
    if (longestValue)
      width_ = std::max(QFontMetrics(valueFont_).horizontalAdvance(longestValue->value),
                        QFontMetrics(datesFont_).horizontalAdvance(longestDates->dates) + 8);
  }
  return {width_, std::max(height_, 1)};
}

// The zero width lets a layout make the list narrower than its longest text, while the height
// stays that of the rows.
QSize SelectionFactList::minimumSizeHint() const { return {0, std::max(height_, 1)}; }

int SelectionFactList::rowAt(int y) const {
  // Finds the first row that starts below y, so the candidate is the one before it; this relies on
  // tops in ascending order. With tops 0 and 48 and a first row 42 high, y = 50 gives row 1, while
  // y = 45 falls in the gap and gives -1.
  const auto after = std::upper_bound(rows_.begin(), rows_.end(), y, [](int at, const Row &row) { return at < row.top; });
  if (after == rows_.begin())
    return -1;
  const int index = static_cast<int>(after - rows_.begin()) - 1;
  return y < rows_[static_cast<std::size_t>(index)].top + rowHeight(rows_[static_cast<std::size_t>(index)]) ? index
                                                                                                              : -1;
}

void SelectionFactList::paintEvent(QPaintEvent *event) {
  QPainter painter(this);
  const QRect exposed = event->rect();
  const QColor text = palette().color(QPalette::WindowText);
  const QColor link = palette().color(QPalette::Link);
  int first = rowAt(exposed.top());
  // The exposed area starts in a gap or past the last row. Painting then begins at the next row
  // down, or the index equals the row count and the loop doesn't run.
  if (first < 0) {
    const auto after = std::upper_bound(rows_.begin(), rows_.end(), exposed.top(),
                                        [](int at, const Row &row) { return at < row.top; });
    first = static_cast<int>(after - rows_.begin());
  }
  for (std::size_t index = static_cast<std::size_t>(first); index < rows_.size(); ++index) {
    const Row &row = rows_[index];
    // Tops ascend, so no later row can be in view either.
    if (row.top > exposed.bottom())
      break;
    if (row.selected)
      painter.fillRect(QRect(0, row.top, width(), rowHeight(row)), palette().color(QPalette::Highlight));
    painter.setPen(row.selected ? palette().color(QPalette::HighlightedText) : text);
    painter.setFont(valueFont_);
    painter.drawText(QRect(0, row.top, width(), valueHeight_), Qt::AlignLeft | Qt::AlignVCenter, row.value);
    painter.setFont(datesFont_);
    const int datesTop = row.top + valueHeight_ + kFactLineGap;
    painter.drawText(QRect(0, datesTop, width(), datesHeight_), Qt::AlignLeft | Qt::AlignVCenter, row.dates);
    if (row.url) {
      painter.setPen(row.selected ? palette().color(QPalette::HighlightedText) : link);
      painter.setFont(linkFont_);
      painter.drawText(QRect(0, datesTop + datesHeight_ + kFactLineGap, width(), linkHeight_),
                       Qt::AlignLeft | Qt::AlignVCenter, row.link);
    }
  }
}

void SelectionFactList::mousePressEvent(QMouseEvent *event) {
  const QPoint at = event->position().toPoint();
  const int index = rowAt(at.y());
  // Clicks in a gap or with another button go to the base class and leave the selection as it is.
  if (index < 0 || event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  // Tested before selecting, so opening a link doesn't change which rows are selected.
  if (linkRect(index).contains(at)) {
    activateLink(index);
    return;
  }
  // Shift before any plain click finds the anchor at -1 and acts as a plain click.
  const bool extend = (event->modifiers() & Qt::ShiftModifier) && anchor_ >= 0;
  const int low = extend ? std::min(anchor_, index) : index;
  const int high = extend ? std::max(anchor_, index) : index;
  // Replaces the whole selection. With the anchor at 2, Shift-clicking 5 selects 2 to 5, and
  // Shift-clicking 0 after that selects 0 to 2, because Shift leaves the anchor in place.
  for (int other = 0; other < rowCount(); ++other)
    rows_[static_cast<std::size_t>(other)].selected = other >= low && other <= high;
  if (!extend)
    anchor_ = index;
  update();
}

void SelectionFactList::keyPressEvent(QKeyEvent *event) {
  if (event->matches(QKeySequence::Copy)) {
    QGuiApplication::clipboard()->setText(selectedText());
    return;
  }
  if (event->matches(QKeySequence::SelectAll)) {
    // The anchor stays where it was, so a later Shift-click still extends from the last plain
    // click.
    for (Row &row : rows_)
      row.selected = true;
    update();
    return;
  }
  QWidget::keyPressEvent(event);
}

} // namespace lv
