// Counts the events of one type a widget receives (relayout requests, paints), installed as its
// event filter.
#pragma once

#include <QEvent>
#include <QObject>

namespace lv::testing {

template <QEvent::Type Counted> class EventCounter : public QObject {
public:
  int count = 0;
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == Counted)
      ++count;
    return false;
  }
};

using LayoutRequestCounter = EventCounter<QEvent::LayoutRequest>;
using PaintCounter = EventCounter<QEvent::Paint>;

} // namespace lv::testing
