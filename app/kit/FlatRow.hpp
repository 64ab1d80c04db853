// A plain list row of the flat theme: selection bar, leading and trailing content, hover fill and hairline.
#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

namespace lv {

// Selection wins over hover: accent at 0.1, else s1 while hovered, else clear.
QColor flatRowBackground(bool selected, bool hovered);

// At least 40 tall; a click anywhere on it runs `onTap` when given. A selected row reports the
// selected state to assistive technologies.
class FlatRow : public QWidget {
  Q_OBJECT
public:
  FlatRow(QWidget *leading, QWidget *trailing, bool isSelected = false, std::function<void()> onTap = {},
          QWidget *parent = nullptr);
  bool isSelected() const { return selected_; }
  void setSelected(bool selected);
  bool isHovered() const { return hovered_; }

protected:
  void paintEvent(QPaintEvent *event) override;
  void enterEvent(QEnterEvent *event) override;
  void leaveEvent(QEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;

private:
  bool selected_;
  bool hovered_ = false;
  bool pressedInside_ = false;
  std::function<void()> onTap_;
};

} // namespace lv
