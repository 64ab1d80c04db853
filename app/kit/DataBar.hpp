// A labelled horizontal gauge: label and value on one row over a thin track filled to a ratio.
#pragma once

#include "app/kit/KitAccessible.hpp"

#include <QColor>
#include <QWidget>

#include <optional>

class QLabel;

namespace lv {

// 1 above 1, the ratio from 0 to 1, 0 below 0 or for not-a-number.
double clampedDataBarRatio(double ratio);
// The ratio as a whole percentage, rounded to the nearest and not clamped (1.5 is 150, −0.2 is
// −20); nothing when ratio × 100 is not finite or lies beyond the range of a 64-bit integer.
std::optional<long long> dataBarPercent(double ratio);
// "45 percent"; empty when there is no percentage to speak.
QString dataBarSpokenValue(double ratio);

inline constexpr int kDataBarTrackHeight = 6;

// One accessible element named "label: value" whose value is the spoken percentage.
class DataBar : public QWidget, public AccessibleElement {
  Q_OBJECT
public:
  DataBar(const QString &label, const QString &value, double ratio, const QColor &tint, const QColor &valueColor,
          QWidget *parent = nullptr);

  void setValue(const QString &value);
  void setRatio(double ratio);
  double ratio() const { return ratio_; }
  // The track in the bar's coordinates, and how much of its width is filled.
  QRectF trackRect() const;
  qreal fillWidth() const;
  QLabel *labelText() const { return label_; }
  QLabel *valueText() const { return value_; }

  QAccessible::Role accessibleRole() const override { return QAccessible::ProgressBar; }
  QString accessibleValue() const override { return dataBarSpokenValue(ratio_); }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  void refreshAccessibleName();

  QString labelSource_;
  QString valueSource_;
  double ratio_;
  QColor tint_;
  QLabel *label_;
  QLabel *value_;
  QWidget *track_;
};

} // namespace lv
