// The small icon buttons of the drawing toolbar, its editor and its object tree, and the plain-text
// helpers they share.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QIcon>

namespace lv {

// The symbol of the table as an icon in one colour.
QIcon symbolIcon(const QString &systemName, int pixelSize, const QColor &color);

// A borderless 24 × 24 icon in its tint; the label is both the tooltip and the accessible name.
class DrawingActionButton : public QAbstractButton {
  Q_OBJECT
public:
  DrawingActionButton(const QString &systemName, const QString &label, const QColor &tint, QWidget *parent = nullptr);

  void setSymbol(const QString &systemName);
  void setLabel(const QString &label);
  const QString &symbolName() const { return systemName_; }
  const QString &label() const { return label_; }

  QSize sizeHint() const override { return {24, 24}; }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QString systemName_;
  QString label_;
  QColor tint_;
};

} // namespace lv
