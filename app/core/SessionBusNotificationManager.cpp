// The desktop notification service on the session bus: org.freedesktop.Notifications over QtDBus.
#include "app/core/SessionBusNotificationManager.hpp"

#include "app/kit/AppIdentity.hpp"

#include "core/foundation/Log.hpp"
#include "core/foundation/Text.hpp"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <utility>

namespace lv {

namespace {

// Two blocking exchanges with the notification service: one asks whether a server answers, the
// other hands it an alert. Each takes a connection from `bus_`, checks that it is connected, and
// sends its calls through callNotificationServer, which gives every call the same time limit. A
// reply is then sorted into an answer, silence, no server at all, or another error, and each
// outcome becomes text for the caller. Delivery asks for the server's capabilities before sending
// the alert, because they decide whether the body has to be escaped.
constexpr const char *kNotifyService = "org.freedesktop.Notifications";
constexpr const char *kNotifyPath = "/org/freedesktop/Notifications";
constexpr const char *kNotifyInterface = "org.freedesktop.Notifications";
constexpr const char *kNotAServer = "org.freedesktop.DBus.Error.ServiceUnknown";

const Logger &notificationLogger() {
  static const Logger logger("NotificationManager");
  return logger;
}

// QDBus::Block holds the calling thread without running its event loop, so nothing else is handled
// there until the reply or the limit. The limit is passed in milliseconds as an int: ten seconds
// become 10000.
QDBusMessage callNotificationServer(const QDBusConnection &bus, std::chrono::milliseconds limit, const char *method,
                                    const QVariantList &arguments = {}) {
  QDBusMessage message = QDBusMessage::createMethodCall(kNotifyService, kNotifyPath, kNotifyInterface, method);
  message.setArguments(arguments);
  return bus.call(message, QDBus::Block, static_cast<int>(limit.count()));
}

// Any type other than a reply counts as an error, so an invalid message is never read for its
// arguments.
bool isErrorReply(const QDBusMessage &reply) { return reply.type() != QDBusMessage::ReplyMessage; }

// No answer within the limit, as opposed to an answer that is an error.
bool serverWasSilent(const QDBusMessage &reply) {
  if (!isErrorReply(reply))
    return false;
  // QDBusError turns the error name into its enum value; three of those values stand for an answer
  // that did not come in time.
  const QDBusError::ErrorType type = QDBusError(reply).type();
  return type == QDBusError::NoReply || type == QDBusError::Timeout || type == QDBusError::TimedOut;
}

constexpr const char *kSilentServer = "the desktop notification service did not answer in time";

// Takes the first text that is not empty: the error's message, then its name, then a fixed
// sentence, so a status never ends after its colon.
std::string replyErrorText(const QDBusMessage &reply) {
  const QString message = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
  return message.isEmpty() ? std::string("the notification service gave no answer") : message.toStdString();
}

// The body-markup subset of desktop notifications: only these three characters are special.
QString escapedNotificationMarkup(const QString &text) {
  // One pass over the source text: the ampersand an entity brings in is not looked at again, as it
  // could be with one replacement after another.
  QString escaped;
  escaped.reserve(text.size());
  for (const QChar c : text) {
    if (c == u'&')
      escaped += QStringLiteral("&amp;");
    else if (c == u'<')
      escaped += QStringLiteral("&lt;");
    else if (c == u'>')
      escaped += QStringLiteral("&gt;");
    else
      escaped += c;
  }
  return escaped;
}

QString plainUtf8(const std::string &text) { return QString::fromStdString(repairedUtf8(text)); }

} // namespace

// An empty `bus` is replaced here because calling an empty std::function throws; the methods can
// therefore call `bus_` unchecked.
SessionBusNotificationManager::SessionBusNotificationManager(Bus bus, std::chrono::milliseconds answerLimit)
    : bus_(bus ? std::move(bus) : Bus([] { return QDBusConnection::sessionBus(); })), answerLimit_(answerLimit) {}

DiagnosticStatus SessionBusNotificationManager::requestAuthorization() {
  const QDBusConnection bus = bus_();
  if (!bus.isConnected()) {
    // The connection may carry no error text, hence the fixed sentence in its place.
    const QString reason = bus.lastError().message();
    return {DiagnosticSeverity::warning,
            "Notifications unavailable: " +
                (reason.isEmpty() ? std::string("no desktop session bus is reachable.") : reason.toStdString())};
  }
  const QDBusMessage reply = callNotificationServer(bus, answerLimit_, "GetServerInformation");
  if (isErrorReply(reply)) {
    if (serverWasSilent(reply))
      return {DiagnosticSeverity::warning, std::string("Notifications unavailable: ") + kSilentServer + "."};
    if (reply.errorName() == QLatin1String(kNotAServer))
      return {DiagnosticSeverity::warning, "Notifications unavailable: no desktop notification service is running."};
    return {DiagnosticSeverity::warning, "Notifications unavailable: " + replyErrorText(reply)};
  }
  return {DiagnosticSeverity::success, "Notifications authorized"};
}

std::string SessionBusNotificationManager::deliverAlert(const std::string &title, const std::string &body) {
  const QDBusConnection bus = bus_();
  if (!bus.isConnected())
    return "not delivered: notifications need a desktop session bus";

  // Any other error than the two handled below is let through: the alert still goes out, with its
  // body unescaped. As the limit holds for each call, a delivery that makes both can take nearly
  // twice `answerLimit`.
  const QDBusMessage capabilities = callNotificationServer(bus, answerLimit_, "GetCapabilities");
  if (isErrorReply(capabilities) && capabilities.errorName() == QLatin1String(kNotAServer))
    return "not delivered: no desktop notification service is running";
  // One silent call is enough: the next would wait as long again.
  if (serverWasSilent(capabilities))
    return std::string("not delivered: ") + kSilentServer;
  // A server that cannot list its capabilities gets the body as plain text.
  bool rendersMarkup = false;
  if (!isErrorReply(capabilities) && !capabilities.arguments().isEmpty())
    rendersMarkup = capabilities.arguments().constFirst().toStringList().contains(QStringLiteral("body-markup"));

  const QString summary = plainUtf8(title);
  // The bytes are repaired and decoded first and escaped afterwards. Escaping for a server without
  // body markup would show the entities themselves to the user.
  const QString text = rendersMarkup ? escapedNotificationMarkup(plainUtf8(body)) : plainUtf8(body);
  // The icon by its theme name and the desktop entry by its id, so the desktop groups the notification
  // with the program's windows.
  const QString id = QString::fromLatin1(kApplicationId);
  const QVariantMap hints{{QStringLiteral("desktop-entry"), id}};
  // The order and the D-Bus types of the arguments must match the Notify signature: 0u travels as
  // an unsigned integer, -1 as a signed one.
  const QVariantList arguments = {QStringLiteral("Lumbrevault"), QVariant::fromValue(0u), id, summary, text,
                                  QStringList(), hints, QVariant::fromValue(-1)};
  const QDBusMessage reply = callNotificationServer(bus, answerLimit_, "Notify", arguments);
  if (isErrorReply(reply)) {
    if (reply.errorName() == QLatin1String(kNotAServer))
      return "not delivered: no desktop notification service is running";
    const std::string message = serverWasSilent(reply) ? std::string(kSilentServer) : replyErrorText(reply);
    notificationLogger().error("Failed to deliver alert: " + message);
    return "not delivered: " + message;
  }
  return std::string(kAlertAcceptedStatus);
}

} // namespace lv
