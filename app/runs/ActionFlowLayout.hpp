// A row of controls that wraps onto further lines when the width runs out, keeping their order.
#pragma once

#include <QLayout>
#include <QList>

namespace lv {

// Items keep their size hints; a line is as tall as its tallest item, which centres the others.
// Narrower than the widest item, that item still gets a line of its own at its own width. The
// minimum height is that of the lines at the width last given, so a parent asks for the lines the
// row really needs, not for those of the narrowest width it could ever have (a height-for-width
// item would make a window's minimum as tall as one button per line).
class ActionFlowLayout final : public QLayout {
public:
  explicit ActionFlowLayout(int spacing, QWidget *parent = nullptr);
  ~ActionFlowLayout() override;

  void addItem(QLayoutItem *item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem *itemAt(int index) const override { return items_.value(index); }
  QLayoutItem *takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  // The height of the lines at this width.
  int linesHeight(int width) const { return arrange(QRect(0, 0, width, 0), false); }
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect &rect) override;

private:
  // Places (or with `apply` false only measures) the items in `rect`; returns the height used.
  int arrange(const QRect &rect, bool apply) const;

  QList<QLayoutItem *> items_;
  int gap_;
  int shownHeight_ = -1; // the lines' height at the last width given; none before the first

};

} // namespace lv
