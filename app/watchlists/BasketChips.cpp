// Small labelling pieces of the watchlists screen: a tinted tag, a ticker chip cloud and an adaptive grid.
#include "app/watchlists/BasketChips.hpp"

#include "app/kit/AppTokens.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/SurfacePainter.hpp"

#include <QPainter>

#include <algorithm>

namespace lv {

// Arranges short labels in equal columns and paints their tinted backgrounds. The grid does its
// measuring and placing in arrange(), which heightForWidth() runs without moving anything and
// setGeometry() runs for real, so the height asked for and the height used follow the same rules.
// The token cloud fills such a grid with one chip per string and rebuilds all chips when its items
// change. Tags and chips paint their background first and then let QLabel draw the text over it.
AdaptiveGridLayout::AdaptiveGridLayout(int minimumColumnWidth, int spacing, QWidget *parent)
    : QLayout(parent), minimumColumnWidth_(minimumColumnWidth) {
  setSpacing(spacing);
  setContentsMargins(0, 0, 0, 0);
}

AdaptiveGridLayout::~AdaptiveGridLayout() {
  // The layout owns its items, and takeAt(0) returns null once none are left, which ends the loop.
  // The widgets inside the items belong to their parent widget and are not deleted here.
  while (QLayoutItem *item = takeAt(0))
    delete item;
}

// n columns need n minimum widths and n - 1 gaps, so adding one gap to the width turns the
// question into a plain division. With a minimum of 84 and a gap of 8, a width of 300 gives 308 /
// 92 = 3. A width below the minimum still gives one column.
int AdaptiveGridLayout::columnsFor(int width) const {
  const int gap = spacing();
  return std::max(1, (width + gap) / (minimumColumnWidth_ + gap));
}

void AdaptiveGridLayout::addItem(QLayoutItem *item) { items_.push_back(item); }
int AdaptiveGridLayout::count() const { return static_cast<int>(items_.size()); }

QLayoutItem *AdaptiveGridLayout::itemAt(int index) const {
  if (index < 0 || index >= count())
    return nullptr;
  return items_[static_cast<std::size_t>(index)];
}

// The caller becomes the owner of the returned item. Later items move up one place, so taking
// index 0 repeatedly empties the layout in order.
QLayoutItem *AdaptiveGridLayout::takeAt(int index) {
  if (index < 0 || index >= count())
    return nullptr;
  QLayoutItem *item = items_[static_cast<std::size_t>(index)];
  items_.erase(items_.begin() + index);
  return item;
}

int AdaptiveGridLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

// Asks for one to three minimum columns, with two gaps added whatever the count. With 84 and 8,
// one item gives a width of 100 and three give 268, which columnsFor() turns back into one and
// three columns.
QSize AdaptiveGridLayout::sizeHint() const {
  const int width = minimumColumnWidth_ * std::max(1, std::min(count(), 3)) + spacing() * 2;
  return {width, heightForWidth(width)};
}

// At this width there is exactly one column, so the minimum height is that of all items stacked
// and can be more than a wider grid uses.
QSize AdaptiveGridLayout::minimumSize() const {
  return {minimumColumnWidth_, items_.empty() ? 0 : heightForWidth(minimumColumnWidth_)};
}

void AdaptiveGridLayout::setGeometry(const QRect &rect) {
  // The base class records the rectangle that geometry() reports, so this call has to stay.
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

// Walks the items one row at a time and returns the total height, moving them only when apply is
// set. Spare width is shared equally: 300 wide with three columns and a gap of 8 gives (300 - 16)
// / 3 = 94 per column, and the 2 pixels left over stay empty on the right.
int AdaptiveGridLayout::arrange(const QRect &rect, bool apply) const {
  if (items_.empty())
    return 0;
  const int gap = spacing();
  const int columns = columnsFor(rect.width());
  const int columnWidth = std::max(1, (rect.width() - gap * (columns - 1)) / columns);
  int y = rect.y();
  for (std::size_t first = 0; first < items_.size(); first += static_cast<std::size_t>(columns)) {
    const std::size_t last = std::min(items_.size(), first + static_cast<std::size_t>(columns));
    int rowHeight = 0;
    for (std::size_t i = first; i < last; ++i) {
      QLayoutItem *item = items_[i];
      const int height = item->hasHeightForWidth() ? item->heightForWidth(columnWidth) : item->sizeHint().height();
      // The whole row takes the height of its tallest item. The minimum height counts as well, in
      // case an item prefers less than it needs.
      rowHeight = std::max({rowHeight, height, item->minimumSize().height()});
    }
    if (apply)
      for (std::size_t i = first; i < last; ++i)
        items_[i]->setGeometry(
            QRect(rect.x() + static_cast<int>(i - first) * (columnWidth + gap), y, columnWidth, rowHeight));
    y += rowHeight + gap;
  }
  // The loop adds a gap after the last row too, so one is taken off; subtracting the top turns the
  // end position into a height.
  return y - gap - rect.y();
}

BasketTag::BasketTag(const QString &text, const QColor &tint, QWidget *parent) : QLabel(parent), tint_(tint) {
  // Set before the text so that QLabel does not read characters such as < as markup.
  setTextFormat(Qt::PlainText);
  setText(text);
  setFont(tracked(monospacedFont(11, QFont::Medium), 0.6));
  QPalette palette = this->palette();
  palette.setColor(QPalette::WindowText, tint);
  setPalette(palette);
  setContentsMargins(8, 4, 8, 4);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void BasketTag::paintEvent(QPaintEvent *event) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(continuousRoundedRect(QRectF(rect()), 6), withOpacity(tint_, 0.16));
  // QLabel opens its own painter on this widget, and Qt allows only one active painter per device,
  // so this one must end first.
  painter.end();
  QLabel::paintEvent(event);
}

namespace {

// Local to this file and without Q_OBJECT, which is why items() finds the chips by casting to
// QLabel.
class TokenChip final : public QLabel {
public:
  TokenChip(const QString &text, const QColor &tint, QWidget *parent) : QLabel(parent), tint_(tint) {
    setTextFormat(Qt::PlainText);
    setText(text);
    styleLabel(this, tracked(monospacedFont(12, QFont::Medium), 0.8), AppPalette::ice);
    setAlignment(Qt::AlignCenter);
    setContentsMargins(10, 6, 10, 6);
  }

protected:
  void paintEvent(QPaintEvent *event) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    SurfaceLook look;
    look.fill = withOpacity(tint_, 0.1);
    look.stroke = withOpacity(tint_, 0.32);
    look.cornerRadius = 8;
    paintSurface(painter, QRectF(rect()), look);
    painter.end();
    QLabel::paintEvent(event);
  }

private:
  QColor tint_;
};

} // namespace

BasketTokenCloud::BasketTokenCloud(const std::vector<std::string> &items, const QColor &tint, QWidget *parent)
    : QWidget(parent), tint_(tint), grid_(new AdaptiveGridLayout(84, 8, this)) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setItems(items);
}

void BasketTokenCloud::setItems(const std::vector<std::string> &items) {
  while (QLayoutItem *item = grid_->takeAt(0)) {
    // Deleting a layout item does not delete its widget. Without this line the old chip would
    // remain as a child of the cloud, outside the grid.
    delete item->widget();
    delete item;
  }
  for (const auto &text : items)
    grid_->addWidget(new TokenChip(QString::fromStdString(text), tint_, this));
  // takeAt() does not invalidate the layout, so the parent is told here that the size may have
  // changed. This matters most when the new list is empty and no chip is added.
  updateGeometry();
}

QStringList BasketTokenCloud::items() const {
  QStringList texts;
  for (int i = 0; i < grid_->count(); ++i)
    if (const auto *chip = qobject_cast<QLabel *>(grid_->itemAt(i)->widget()))
      texts.push_back(chip->text());
  return texts;
}

} // namespace lv
