// Counts the relayout requests a widget receives, installed as its event filter.
#pragma once

#include <QEvent>
#include <QObject>

namespace lv::testing {

class LayoutRequestCounter : public QObject {
public:
  int count = 0;
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == QEvent::LayoutRequest)
      ++count;
    return false;
  }
};

} // namespace lv::testing
