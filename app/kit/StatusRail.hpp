// A row of small labelled readouts heading a screen or card, each value in its own colour.
#pragma once

#include <QColor>
#include <QUuid>
#include <QWidget>

#include <vector>

namespace lv {

class FittingLabel;

// Cells share the row's width equally; a value too long for its cell shrinks to 0.8 of its
// size and is then truncated; labels are upper-cased and never shrink. No background or padding.
class StatusRail : public QWidget {
  Q_OBJECT
public:
  struct Item {
    Item(QString label, QString value, QColor tint);
    QUuid id;
    QString label;
    QString value;
    QColor tint;
  };

  explicit StatusRail(std::vector<Item> items = {}, QWidget *parent = nullptr);
  void setItems(std::vector<Item> items);
  const std::vector<Item> &items() const { return items_; }
  // The value label of each cell, in item order.
  std::vector<FittingLabel *> valueLabels() const;

private:
  std::vector<Item> items_;
};

inline constexpr qreal kRailValueMinimumScale = 0.8;

} // namespace lv
