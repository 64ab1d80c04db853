// A slot for one label that relays out the page only when the label's size changes.
#pragma once

#include <QSize>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

class QLabel;

namespace lv {

// Holds `label` (made its child) and answers the layout's size questions with the label's answers.
// A new text or font of the label posts its relayout request here, not to the page: the slot passes
// it on only when an answer it gave has changed (the size hints, or the height at a width it was
// asked), so a status line that keeps its size repaints without a relayout of the whole page.
// Hide or show the slot, not the label.
class SteadyLabelSlot final : public QWidget {
  Q_OBJECT
public:
  explicit SteadyLabelSlot(QLabel *label, QWidget *parent = nullptr);

  QLabel *label() const { return label_; }
  // Relayout requests passed on to the page since construction.
  int relayoutCount() const { return relayouts_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;

protected:
  bool event(QEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  // Passes the label's request on when an answer given to the layout moved.
  void passOnIfMoved();
  // Forgets the answers given and tells the layout to ask again.
  void passOn();
  // Keeps the first answer at each question since the last passOn(); a later, different answer
  // (asked before the label's request arrived) marks the slot as changed.
  void note(std::optional<QSize> &given, QSize now) const;

  QLabel *label_;
  mutable std::optional<QSize> givenHint_;
  mutable std::optional<QSize> givenMinimum_;
  mutable std::vector<std::pair<int, int>> givenHeights_;
  mutable bool changed_ = false;
  int relayouts_ = 0;
};

} // namespace lv
