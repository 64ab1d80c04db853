// The one object the chart page can reach through the web channel: a single invokable `post`.
#pragma once

#include <QJsonValue>
#include <QObject>

#include <functional>

namespace lv {

class ChartPageReceiver final : public QObject {
  Q_OBJECT

public:
  explicit ChartPageReceiver(std::function<void(const QJsonValue &)> deliver, QObject *parent = nullptr)
      : QObject(parent), deliver_(std::move(deliver)) {}

  // Any value the page passes arrives here unchanged; the bridge decides what it is worth.
  Q_INVOKABLE void post(const QJsonValue &message) { deliver_(message); }

private:
  std::function<void(const QJsonValue &)> deliver_;
};

} // namespace lv
