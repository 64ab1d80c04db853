// Sending payloads, scroll and sync requests to the chart page, and handling what the page posts.
#include "app/webchart/InteractiveChartBridge.hpp"

#include "app/webchart/ChartPageReceiver.hpp"
#include "app/webchart/InteractiveChartCut.hpp"
#include "core/foundation/Base64.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/StartupTrace.hpp"

#include <QDesktopServices>
#include <QJsonObject>
#include <QJsonValue>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <cmath>
#include <utility>

namespace lv {
namespace {

// runJavaScript reports no script errors: the call runs inside try/catch that answers "" or the message.
QString guardedScript(const QString &call) {
  // The call is spliced in as source text: f() becomes (function(){try{f();return '';}catch... so
  // a clean run answers the empty text. A thrown value with no text of its own, such as '', is
  // turned into 'Script error', because an empty answer would read as success in runScript.
  return QStringLiteral("(function(){try{") + call +
         QStringLiteral(";return '';}catch(e){var m=String((e&&e.message)||e);return m||'Script error';}})()");
}

// A message field that must read as a finite number; nothing for empty or other text.
std::optional<double> bridgeNumber(const std::map<QString, QString> &message, const QString &key) {
  const auto found = message.find(key);
  if (found == message.end() || found->second.trimmed().isEmpty())
    return std::nullopt;
  bool ok = false;
  const double value = found->second.toDouble(&ok);
  // QString reads "inf" and "nan" as numbers, so parsing alone is not enough: "12.5" gives 12.5,
  // while "abc" and "inf" both give nothing.
  if (!ok || !std::isfinite(value))
    return std::nullopt;
  return value;
}

// Keeps an absent field apart from an empty one: a key sent with "" comes back as an empty text,
// not as nothing.
std::optional<QString> bridgeField(const std::map<QString, QString> &message, const QString &key) {
  const auto found = message.find(key);
  if (found == message.end())
    return std::nullopt;
  return found->second;
}

} // namespace

// Of the four bindings only pageReady is tested before it is called. The other three must be set,
// since calling an empty std::function throws.
InteractiveChartBridge::InteractiveChartBridge(InteractiveChartBindings bindings, QObject *parent)
    : QObject(parent), bindings_(std::move(bindings)) {
  // The receiver is a child of the bridge and is deleted with it, which is why its callback can
  // hold a plain `this`.
  receiver_ = new ChartPageReceiver([this](const QJsonValue &body) { receive(body); }, this);
  receiver_->setObjectName(QStringLiteral("lumbrevault"));
}

void InteractiveChartBridge::attach(QWebEnginePage *page) { page_ = page; }

void InteractiveChartBridge::primeScrollRequest(int request) {
  // Only the first call counts; later ones leave the handled number as it is, so a real request is
  // not swallowed.
  if (!handledScrollRequest_)
    handledScrollRequest_ = request;
}

// Callers check page_ first, as it is dereferenced here without a test. onFailure must be
// callable, while onSuccess may be empty. The answer comes back asynchronously, possibly after the
// bridge is gone, hence the weak pointer.
void InteractiveChartBridge::runScript(const QString &call, std::function<void(const QString &)> onFailure,
                                       std::function<void()> onSuccess) {
  QPointer<InteractiveChartBridge> self(this);
  page_->runJavaScript(guardedScript(call), QWebEngineScript::MainWorld,
                       [self, onFailure = std::move(onFailure), onSuccess = std::move(onSuccess)](const QVariant &result) {
                         if (!self)
                           return;
                         // The guarded script answers with a string whether it succeeds or throws,
                         // so any other type, such as an invalid QVariant, means it did not run to
                         // its end and counts as a failure.
                         const QString error = result.typeId() == QMetaType::QString
                                                   ? result.toString()
                                                   : QStringLiteral("The page gave no answer.");
                         if (!error.isEmpty())
                           onFailure(error);
                         else if (onSuccess)
                           onSuccess();
                       });
}

bool InteractiveChartBridge::setPendingInputs(std::shared_ptr<const InteractiveChartInputs> inputs) {
  // Dropping an unsent render loses nothing: shown_ moves only when a script is sent, so the new
  // message is worked out from what the page was last given, not from the render dropped here.
  pending_.reset();
  // Only a page that is ready and will run the next script after the last one takes a cut.
  auto message = interactiveChartMessage(isReady_ && page_ ? shown_.get() : nullptr, *inputs);
  if (!message)
    return false;
  if (message->change == InteractiveChartChange::none)
    return true;
  // Base64 is ASCII.
  QString encoded = QString::fromLatin1(message->encoded.data(), static_cast<qsizetype>(message->encoded.size()));
  pending_ = PendingRender{std::move(encoded), message->change == InteractiveChartChange::cut, std::move(inputs)};
  return true;
}

void InteractiveChartBridge::renderIfReady() {
  if (!isReady_ || !page_ || !pending_)
    return;
  // Taken out and cleared before the script goes, so calling this again without new inputs sends
  // nothing.
  const PendingRender render = std::move(*pending_);
  pending_.reset();
  // Scripts run in order, so whatever is sent next is made from these inputs.
  shown_ = render.inputs;
  QPointer<InteractiveChartBridge> self(this);
  // The base64 alphabet has no quote or backslash, so the text can stand between single quotes
  // without escaping.
  const QString call =
      render.cut ? QStringLiteral("window.renderChartCut('") : QStringLiteral("window.renderChartPayload('");
  runScript(
      call + render.encoded + QStringLiteral("')"),
      [self](const QString &error) {
        if (!self)
          return;
        // What the page holds is unknown now: the next evaluation sends the whole payload.
        self->shown_.reset();
        // The error is set in a later turn of the event loop, not inside the script's callback.
        // With the bridge as the timer's context, the call is dropped if the bridge is destroyed
        // first.
        QTimer::singleShot(0, self, [self, error] {
          if (self)
            self->bindings_.setLoadError(QStringLiteral("Interactive chart render failed: ") + error);
        });
      },
      [] { traceStartupPhase("chart drawn"); });
}

void InteractiveChartBridge::scrollToPresentIfRequested(int request) {
  // Returning before the number is recorded keeps the request open: a later call with the same
  // number, once the page is ready, still scrolls.
  if (!isReady_ || !page_)
    return;
  // The number is compared for difference, not size. With 2 handled, 3 scrolls once and a second 3
  // does nothing. Until something is handled, 0 means that no scroll was asked for.
  if (request == handledScrollRequest_.value_or(0))
    return;
  handledScrollRequest_ = request;
  QPointer<InteractiveChartBridge> self(this);
  runScript(QStringLiteral("window.lumbrevaultScrollToPresent()"),
            [self](const QString &error) {
              QTimer::singleShot(0, self, [self, error] {
                if (self)
                  self->bindings_.setLoadError(QStringLiteral("Return to present failed: ") + error);
              });
            });
}

void InteractiveChartBridge::synchronize(const std::optional<ChartSyncEvent> &event) {
  // Leaving here, or below for want of a page, does not record the id, so the same event can be
  // offered again later.
  if (!isReady_ || !event)
    return;
  const QString id = QString::fromStdString(event->id);
  if (lastSyncID_ == id)
    return;
  if (!page_)
    return;
  // Recorded before encoding and sending, so an event that fails reports its error once and is not
  // tried again when the same id comes back.
  lastSyncID_ = id;
  std::string text;
  try {
    text = writeJsonCompact(toJson(*event));
  } catch (const JsonEncodeError &error) {
    bindings_.setLoadError(QString::fromUtf8(error.what()));
    return;
  }
  const QString encoded = QString::fromStdString(base64Encode(text));
  QPointer<InteractiveChartBridge> self(this);
  runScript(QStringLiteral("window.lumbrevaultSynchronize(JSON.parse(atob('") + encoded + QStringLiteral("')))"),
            [self](const QString &error) {
              if (self)
                self->bindings_.setLoadError(QStringLiteral("Workspace sync failed: ") + error);
            });
}

void InteractiveChartBridge::receive(const QJsonValue &body) {
  // Only a flat object of texts with a "type" is a message; anything else changes nothing.
  if (!body.isObject())
    return;
  const QJsonObject object = body.toObject();
  std::map<QString, QString> message;
  for (auto it = object.begin(); it != object.end(); ++it) {
    // One value that is not a string drops the whole message: a click with price 12 is ignored,
    // while price "12" passes. Numbers are parsed later by bridgeNumber.
    if (!it.value().isString())
      return;
    message.emplace(it.key(), it.value().toString());
  }
  if (!message.contains(QStringLiteral("type")))
    return;
  QPointer<InteractiveChartBridge> self(this);
  // Queued so that the callbacks and bindings do not run inside the page's own call to post.
  QTimer::singleShot(0, this, [self, message = std::move(message)] {
    if (self)
      self->handle(message);
  });
}

// Relies on receive having checked for "type", since at() throws on a missing key. A type not
// listed below has no effect.
void InteractiveChartBridge::handle(const std::map<QString, QString> &message) {
  const QString type = message.at(QStringLiteral("type"));
  if (type == QLatin1String("ready")) {
    isReady_ = true;
    // A page that reports ready clears the error line left by an earlier failure.
    bindings_.setLoadError(std::nullopt);
    if (bindings_.pageReady)
      bindings_.pageReady();
    // Inputs set while the page was still loading have waited in pending_ and go out now.
    renderIfReady();
    return;
  }
  if (type == QLatin1String("viewport")) {
    // A missing field compares unequal to "true", so it reads as not being at the present.
    const bool atPresent = bridgeField(message, QStringLiteral("atPresent")) == QStringLiteral("true");
    // Written only when it differs, so repeated viewport messages do not set the binding again and
    // again.
    if (bindings_.followingLive() != atPresent)
      bindings_.setFollowingLive(atPresent);
    return;
  }
  if (type == QLatin1String("click")) {
    const auto date = bridgeField(message, QStringLiteral("date"));
    const auto price = bridgeNumber(message, QStringLiteral("price"));
    // A click needs a date and a finite price above zero; otherwise it is dropped without an error
    // line.
    if (!date || !price || *price <= 0 || !onChartClick)
      return;
    onChartClick(ChartAnchor{.date = date->toStdString(), .price = *price});
    return;
  }
  if (type == QLatin1String("drawing")) {
    const auto text = bridgeField(message, QStringLiteral("drawing"));
    if (!text || !onDrawingEdit)
      return;
    ChartDrawing drawing;
    // The drawing arrives as JSON text inside a text field. If it does not decode, the error is
    // shown and no edit is delivered.
    try {
      drawing = decodeJsonText<ChartDrawing>(text->toStdString());
    } catch (const std::exception &error) {
      bindings_.setLoadError(QStringLiteral("Invalid drawing edit: ") + QString::fromUtf8(error.what()));
      return;
    }
    onDrawingEdit(drawing);
    return;
  }
  if (type == QLatin1String("sync")) {
    if (!onSync)
      return;
    // Fields that are absent or not finite numbers are passed on as nothing, so the event may
    // carry only some of the three values.
    onSync(ChartSyncEvent::make("renderer", bridgeNumber(message, QStringLiteral("from")),
                                bridgeNumber(message, QStringLiteral("to")),
                                bridgeNumber(message, QStringLiteral("crosshair"))));
    return;
  }
  if (type == QLatin1String("error")) {
    // Stops renders, scrolls and syncs until the page posts "ready" again.
    isReady_ = false;
    bindings_.setLoadError(bridgeField(message, QStringLiteral("message"))
                               .value_or(QStringLiteral("Interactive chart failed to load")));
  }
}

void InteractiveChartBridge::pageLoadFailed(const QString &description) {
  // A stopped process also ends its load as failed; its own line is the one that explains it.
  if (processStopped_)
    return;
  bindings_.setLoadError(description);
}

void InteractiveChartBridge::processStopped() {
  // With the page no longer ready, the next setPendingInputs prepares the whole payload instead of
  // a cut.
  isReady_ = false;
  processStopped_ = true;
  bindings_.setLoadError(QString::fromLatin1(kChartProcessStoppedMessage));
}

bool InteractiveChartBridge::opensExternally(const QUrl &url) {
  // The host must match exactly: plain http, another subdomain or the bare domain is refused.
  return url.isValid() && url.scheme() == QLatin1String("https") &&
         url.host() == QLatin1String(kChartLibraryMakerHost);
}

void InteractiveChartBridge::newWindowRequested(const QUrl &url) {
  if (opensExternally(url))
    QDesktopServices::openUrl(url);
}

} // namespace lv
