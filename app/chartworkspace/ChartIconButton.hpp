// A plain symbol button of the Charts screen's panels: no text, the whole square takes clicks.
#pragma once

#include <QAbstractButton>
#include <QColor>

namespace lv {

// `help` is the hover text (the caller's own words, never outside text); the accessible name
// is `label`, or `help` when no label is given.
class ChartIconButton final : public QAbstractButton {
  Q_OBJECT
public:
  ChartIconButton(const QString &systemName, int frame, int symbolSize, const QColor &color, const QString &help,
                  const QString &label = {}, QWidget *parent = nullptr);
  // Redraws only when the symbol or label differ.
  void setSymbol(const QString &systemName, const QString &label);
  const QString &systemName() const { return systemName_; }
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QString systemName_;
  int frame_;
  int symbolSize_;
  QColor color_;
};

} // namespace lv
