// A stand-in org.freedesktop.Notifications server on the session bus, for the notification tests.
#include "tests/support/NotificationStub.hpp"

#include <QMetaObject>
#include <QMutexLocker>

#include <utility>

namespace lv::testing {

namespace {
const QString kStubConnectionName = QStringLiteral("lv-notification-stub");
}

QStringList NotificationStubObject::GetCapabilities() {
  const QMutexLocker lock(&mutex);
  return capabilities;
}

uint NotificationStubObject::Notify(const QString &appName, uint replacesId, const QString &appIcon,
                                    const QString &summary, const QString &body, const QStringList &actions,
                                    const QVariantMap &hints, int expireTimeout) {
  const QMutexLocker lock(&mutex);
  if (failNotifyWith) {
    sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"), *failNotifyWith);
    return 0;
  }
  received.push_back({appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout});
  return nextId_++;
}

QString NotificationStubObject::GetServerInformation(QString &vendor, QString &version, QString &specVersion) {
  vendor = QStringLiteral("Lumbrevault tests");
  version = QStringLiteral("1");
  specVersion = QStringLiteral("1.2");
  return QStringLiteral("notification stub");
}

NotificationStub::NotificationStub()
    : connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, kStubConnectionName)) {
  object_ = new NotificationStubObject;
  object_->moveToThread(&thread_);
  QObject::connect(&thread_, &QThread::finished, object_, &QObject::deleteLater);
  thread_.start();
  registered_ = connection_.isConnected() &&
                connection_.registerObject(QStringLiteral("/org/freedesktop/Notifications"), object_,
                                           QDBusConnection::ExportAllSlots) &&
                connection_.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

NotificationStub::~NotificationStub() {
  connection_.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
  connection_.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
  QDBusConnection::disconnectFromBus(kStubConnectionName);
  thread_.quit();
  thread_.wait();
}

void NotificationStub::setCapabilities(QStringList capabilities) {
  const QMutexLocker lock(&object_->mutex);
  object_->capabilities = std::move(capabilities);
}

void NotificationStub::failNotifyWith(QString message) {
  const QMutexLocker lock(&object_->mutex);
  object_->failNotifyWith = std::move(message);
}

std::vector<ReceivedNotification> NotificationStub::received() const {
  const QMutexLocker lock(&object_->mutex);
  return object_->received;
}

} // namespace lv::testing
