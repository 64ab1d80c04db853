// A drop-down whose shown choice is elided at the tail when the box is narrower than the text.
#pragma once

#include <QComboBox>

namespace lv {

// For pickers held to a maximum width: the closed box shows "Select annot…" instead of cutting the
// text off, and its tooltip then carries the whole choice. The open list is as wide as its longest
// choice needs but never wider than the window the box is in, where it elides its rows; give rows
// that may be cut a Qt::ToolTipRole.
class ElidingComboBox : public QComboBox {
  Q_OBJECT
public:
  explicit ElidingComboBox(QWidget *parent = nullptr);
  // Room for six characters (and the icon): the box shrinks that far before it stops.
  QSize minimumSizeHint() const override;
  // The current choice as the closed box draws it at its width.
  QString shownText() const;
  void showPopup() override;

protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  void refreshTip();
};

} // namespace lv
