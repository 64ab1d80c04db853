// A stand-in org.freedesktop.Notifications server on the session bus, for the notification tests.
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <vector>

namespace lv::testing {

// What one Notify call carried.
struct ReceivedNotification {
  QString appName;
  uint replacesId = 0;
  QString appIcon;
  QString summary;
  QString body;
  QStringList actions;
  QVariantMap hints;
  int expireTimeout = 0;
};

// The exported object. Its slots run on the server's own thread, so a client blocked on the GUI
// thread still gets its answer.
class NotificationStubObject final : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
  QStringList capabilities{QStringLiteral("body")};
  std::optional<QString> failNotifyWith; // an org.freedesktop.DBus.Error.Failed reply with this text
  std::vector<ReceivedNotification> received;
  mutable QMutex mutex;

public slots:
  QStringList GetCapabilities();
  uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
              const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout);
  QString GetServerInformation(QString &vendor, QString &version, QString &specVersion);

private:
  uint nextId_ = 1;
};

// Owns the name org.freedesktop.Notifications on a connection and a thread of its own while it lives.
class NotificationStub {
public:
  NotificationStub();
  ~NotificationStub();
  NotificationStub(const NotificationStub &) = delete;
  NotificationStub &operator=(const NotificationStub &) = delete;

  bool isRegistered() const { return registered_; }
  void setCapabilities(QStringList capabilities);
  void failNotifyWith(QString message);
  std::vector<ReceivedNotification> received() const;

private:
  QThread thread_;
  NotificationStubObject *object_ = nullptr;
  QDBusConnection connection_;
  bool registered_ = false;
};

} // namespace lv::testing
