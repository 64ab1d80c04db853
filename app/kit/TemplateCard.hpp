// A clickable card of a fixed width on a faint rounded fill, as tall as its texts need, and the shelf
// that lays such cards out in rows that wrap to the width they are given.
#pragma once

#include <QAbstractButton>

class QVBoxLayout;

namespace lv {

class WrappingRowLayout;

// The caller fills `stack()` and then calls `finish()`: the card takes the height its content needs
// at its width (never less than `minimumHeight`), so no text of it loses lines to the frame.
class TemplateCard : public QAbstractButton {
  Q_OBJECT
public:
  TemplateCard(int width, int minimumHeight, QWidget *parent = nullptr);
  QVBoxLayout *stack() const { return stack_; }
  // Sets the height and lets clicks on the texts reach the card.
  void finish();

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QVBoxLayout *stack_;
  int minimumHeight_;
};

// Cards side by side while they fit, the rest on further rows; never wider than what holds it.
class TemplateShelf : public QWidget {
  Q_OBJECT
public:
  explicit TemplateShelf(QWidget *parent = nullptr);
  void addCard(TemplateCard *card);
  // Removes and deletes every card.
  void clear();
  int cardCount() const;

private:
  WrappingRowLayout *row_;
};

} // namespace lv
