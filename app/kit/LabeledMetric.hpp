// A metric tile: an upper-case label over a monospaced value on a faint rounded fill.
#pragma once

#include <QWidget>

class QLabel;

namespace lv {

// Padding 16 (12 when `compact`), times the density factor of the nearest scope, re-applied at
// once when the density changes. Value 18 points (14 when `compact`). One accessible element
// named "label: value".
class LabeledMetric : public QWidget {
  Q_OBJECT
public:
  LabeledMetric(const QString &label, const QString &value, bool compact = false, QWidget *parent = nullptr);
  void setValue(const QString &value);
  QLabel *labelText() const { return label_; }
  QLabel *valueText() const { return value_; }
  // The padding in force, before rounding to whole pixels.
  qreal padding() const { return padding_; }

protected:
  bool event(QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

private:
  void applyDensity();

  QString labelSource_;
  bool compact_;
  QLabel *label_;
  QLabel *value_;
  qreal padding_ = 0;
};

} // namespace lv
