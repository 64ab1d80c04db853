// A compact row of text tabs in a rounded track; the pill behind the selected tab slides to a newly chosen one.
#include "app/kit/SlidingTabBar.hpp"

#include "app/kit/AppTokens.hpp"
#include "app/kit/FocusRing.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QSet>

#include <algorithm>

namespace lv {

namespace {

constexpr int kTabPaddingX = 14;
constexpr int kTabPaddingY = 8;

QRectF lerpRect(const QRectF &a, const QRectF &b, qreal t) {
  return {a.x() + (b.x() - a.x()) * t, a.y() + (b.y() - a.y()) * t, a.width() + (b.width() - a.width()) * t,
          a.height() + (b.height() - a.height()) * t};
}

} // namespace

SlidingTab::SlidingTab(const QString &text, QWidget *parent)
    : SelectableButton(false, parent), textColor_(AppPalette::mutedText) {
  ensureKitAccessibility();
  setText(text);
  setAccessibleName(text);
  setFont(systemFont(13, QFont::DemiBold));
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SlidingTab::setTextColor(const QColor &color) {
  if (color == textColor_)
    return;
  textColor_ = color;
  update();
}

QSize SlidingTab::sizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(text()) + 2 * kTabPaddingX, metrics.height() + 2 * kTabPaddingY};
}

QSize SlidingTab::minimumSizeHint() const { return sizeHint(); }


void SlidingTab::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setFont(font());
  painter.setPen(textColor_);
  painter.drawText(rect(), Qt::AlignCenter, text());
  paintFocusRing(painter, *this, 8);
}

SlidingTabBar::SlidingTabBar(const QStringList &items, const QString &selection, const QColor &tint, QWidget *parent)
    : QWidget(parent), tint_(tint), motion_(kTabSpring, 1) {
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(4, 4, 4, 4);
  row->setSpacing(2);
  QSet<QString> seen;
  for (const QString &item : items) {
    if (seen.contains(item))
      continue;
    seen.insert(item);
    auto *tab = new SlidingTab(item, this);
    connect(tab, &QAbstractButton::clicked, this, [this, item] {
      if (item == selection_)
        return;
      select(item, true);
      emit selectionChanged(selection_);
    });
    row->addWidget(tab);
    tabs_.push_back(tab);
  }
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(&motion_, &SpringAnimator::changed, this, [this] { applyMotion(); });
  select(selection, false);
}

QStringList SlidingTabBar::items() const {
  QStringList texts;
  for (const SlidingTab *tab : tabs_)
    texts.push_back(tab->text());
  return texts;
}

int SlidingTabBar::indexOf(const QString &text) const {
  for (std::size_t i = 0; i < tabs_.size(); ++i)
    if (tabs_[i]->text() == text)
      return static_cast<int>(i);
  return -1;
}

void SlidingTabBar::setSelection(const QString &selection) { select(selection, false); }

void SlidingTabBar::select(const QString &selection, bool animated) {
  selection_ = selection;
  const int target = indexOf(selection);
  for (std::size_t i = 0; i < tabs_.size(); ++i)
    tabs_[i]->setSelected(static_cast<int>(i) == target);
  // The pill starts from where it is drawn now (mid-slide included), or appears in place when
  // there was none.
  const std::optional<QRectF> shown = pillRect();
  from_ = to_ >= 0 ? to_ : target;
  to_ = target;
  if (animated && from_ != to_ && shown) {
    fromRect_ = *shown;
    motion_.jumpTo(0);
    motion_.animateTo(1);
  } else {
    from_ = to_;
    motion_.jumpTo(1);
  }
}

std::optional<QRectF> SlidingTabBar::pillRect() const {
  if (to_ < 0)
    return std::nullopt;
  const QRectF target = tabs_[static_cast<std::size_t>(to_)]->geometry();
  if (from_ < 0 || from_ == to_)
    return target;
  return lerpRect(fromRect_, target, motion_.value());
}

void SlidingTabBar::applyMotion() {
  const qreal t = std::clamp<qreal>(motion_.value(), 0, 1);
  for (std::size_t i = 0; i < tabs_.size(); ++i) {
    const int index = static_cast<int>(i);
    QColor color = AppPalette::mutedText;
    if (index == to_ && index == from_)
      color = AppPalette::ice;
    else if (index == to_)
      color = blendColors(AppPalette::mutedText, AppPalette::ice, t);
    else if (index == from_)
      color = blendColors(AppPalette::ice, AppPalette::mutedText, t);
    tabs_[i]->setTextColor(color);
  }
  update();
}

void SlidingTabBar::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  update();
}

void SlidingTabBar::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  SurfaceLook track;
  track.cornerRadius = 12;
  track.fill = white(0.05);
  track.stroke = white(0.1);
  paintSurface(painter, rect(), track);
  if (const std::optional<QRectF> pill = pillRect()) {
    SurfaceLook look;
    look.cornerRadius = 8;
    look.fill = withOpacity(tint_, 0.18);
    look.stroke = withOpacity(tint_, 0.55);
    paintSurface(painter, *pill, look);
  }
}

} // namespace lv
