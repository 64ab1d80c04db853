// A labelled horizontal gauge: label and value on one row over a thin track filled to a ratio.
#include "app/kit/DataBar.hpp"

#include "app/kit/KitText.hpp"
#include "app/kit/SurfacePainter.hpp"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace lv {

double clampedDataBarRatio(double ratio) {
  if (ratio > 1)
    return 1;
  if (ratio >= 0 && ratio <= 1)
    return ratio;
  return 0;
}

std::optional<long long> dataBarPercent(double ratio) {
  const double rounded = std::round(ratio * 100);
  // 2^63 is exact in a double; anything at or past it (or not finite) has no long long.
  constexpr double limit = 9223372036854775808.0;
  if (!std::isfinite(rounded) || rounded >= limit || rounded < -limit)
    return std::nullopt;
  return static_cast<long long>(rounded);
}

QString dataBarSpokenValue(double ratio) {
  const std::optional<long long> percent = dataBarPercent(ratio);
  if (!percent)
    return {};
  return QString::number(*percent) + QCoreApplication::translate("DataBar", " percent");
}

DataBar::DataBar(const QString &label, const QString &value, double ratio, const QColor &tint,
                 const QColor &valueColor, QWidget *parent)
    : QWidget(parent), labelSource_(label), valueSource_(value), ratio_(ratio), tint_(tint) {
  ensureKitAccessibility();
  auto *stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(6);
  auto *row = new QHBoxLayout;
  label_ = makeLabel(label, systemFont(13, QFont::Normal), AppPalette::ice, this);
  // A monospaced face gives every digit the same width, so the text keeps its width as it changes.
  value_ = makeLabel(value, monospacedFont(12, QFont::Medium), valueColor, this);
  row->addWidget(label_);
  row->addStretch(1);
  row->addWidget(value_);
  stack->addLayout(row);
  track_ = new QWidget(this);
  track_->setFixedHeight(kDataBarTrackHeight);
  track_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  stack->addWidget(track_);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  refreshAccessibleName();
}

void DataBar::setValue(const QString &value) {
  valueSource_ = value;
  value_->setText(value);
  refreshAccessibleName();
}

void DataBar::setRatio(double ratio) {
  ratio_ = ratio;
  update();
  QAccessibleValueChangeEvent event(this, dataBarSpokenValue(ratio_));
  QAccessible::updateAccessibility(&event);
}

void DataBar::refreshAccessibleName() { setAccessibleName(labelSource_ + QStringLiteral(": ") + valueSource_); }

QRectF DataBar::trackRect() const { return QRectF(track_->geometry()); }

qreal DataBar::fillWidth() const { return trackRect().width() * clampedDataBarRatio(ratio_); }

void DataBar::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  const QRectF track = trackRect();
  SurfaceLook look;
  look.cornerRadius = 3;
  look.fill = white(0.05);
  paintSurface(painter, track, look);
  const qreal filled = fillWidth();
  if (filled <= 0)
    return;
  look.fill = tint_;
  paintSurface(painter, QRectF(track.left(), track.top(), filled, track.height()), look);
}

} // namespace lv
