// Work that waits for the event loop to have served what the user did meanwhile.
#include "app/kit/IdleTurn.hpp"

#include <QAbstractEventDispatcher>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <utility>

namespace lv {

void runOnIdleTurn(QObject &context, std::function<void()> work) {
  QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(context.thread());
  if (!dispatcher) {
    QTimer::singleShot(0, &context, std::move(work));
    return;
  }
  struct Turn {
    int waitsLeft = 2;
    QMetaObject::Connection connection;
    std::function<void()> work;
  };
  auto turn = std::make_shared<Turn>();
  turn->work = std::move(work);
  QPointer<QObject> held(&context);
  turn->connection = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &context, [turn, held] {
    if (--turn->waitsLeft > 0)
      return;
    QObject::disconnect(turn->connection);
    // Not from inside the signal: the pass that follows serves what is posted (a paint) first.
    if (held)
      QTimer::singleShot(0, held.data(), std::move(turn->work));
  });
}

} // namespace lv
