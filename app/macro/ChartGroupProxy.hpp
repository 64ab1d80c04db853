// The hover date shared by the cards of one small-multiple group.
#pragma once

#include "core/foundation/Dates.hpp"

#include <QObject>

#include <optional>

namespace lv {

class ChartGroupProxy : public QObject {
  Q_OBJECT
public:
  explicit ChartGroupProxy(QObject *parent = nullptr) : QObject(parent) {}

  const std::optional<Date> &hoverDate() const { return hoverDate_; }
  // Stores `date` and emits hoverChanged only when it differs from the stored one.
  void setHover(std::optional<Date> date);

signals:
  void hoverChanged();

private:
  std::optional<Date> hoverDate_;
};

} // namespace lv
