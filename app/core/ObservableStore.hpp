// Base of the observable stores: one changed() signal per write to a published field.
#pragma once

#include <QObject>

namespace lv {

// Stores live on the GUI thread; the coordinator forwards the changed() of every store but the chart's.
class ObservableStore : public QObject {
  Q_OBJECT

public:
  explicit ObservableStore(QObject *parent = nullptr) : QObject(parent) {}

  // Called by a published field once per write, after the new value is in place.
  void announceChange() { emit changed(); }

signals:
  void changed();
};

} // namespace lv
