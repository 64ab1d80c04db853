// The bridge between the web chart view and its page: sends what is new, turns the page's messages into
// the view's callbacks and bindings, and reports every failure as one line.
#pragma once

#include "core/charts/ChartDrawing.hpp"
#include "core/workspace/ChartSyncEvent.hpp"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QJsonValue;
class QUrl;
class QWebEnginePage;

namespace lv {

struct InteractiveChartInputs;

// The view's two bindings as the bridge sees them.
struct InteractiveChartBindings {
  std::function<void(const std::optional<QString> &)> setLoadError;
  std::function<bool()> followingLive;
  std::function<void(bool)> setFollowingLive;
  std::function<void()> pageReady;
};

inline constexpr char kChartProcessStoppedMessage[] =
    "Interactive chart process stopped unexpectedly. Use Retry or switch to the native renderer.";
// The host of the chart library maker's site; only https links to it leave the page.
inline constexpr char kChartLibraryMakerHost[] = "www.tradingview.com";

class InteractiveChartBridge final : public QObject {
  Q_OBJECT

public:
  explicit InteractiveChartBridge(InteractiveChartBindings bindings, QObject *parent = nullptr);

  // Replaced at every evaluation; an empty one counts as no callback.
  std::function<void(const ChartAnchor &)> onChartClick;
  std::function<void(const ChartDrawing &)> onDrawingEdit;
  std::function<void(const ChartSyncEvent &)> onSync;

  // The page the bridge talks to; weak, never kept alive by the bridge.
  void attach(QWebEnginePage *page);
  QWebEnginePage *page() const { return page_; }
  // The object the page reaches through the web channel: one invokable `post`.
  QObject *receiver() const { return receiver_; }

  // What the next render sends: nothing when the page holds these inputs already, the cut when the page
  // is ready and they continue the series it holds, else the whole payload. Returns false when that
  // cannot be encoded; nothing is then pending and the page keeps what it shows.
  bool setPendingInputs(std::shared_ptr<const InteractiveChartInputs> inputs);
  // The counter of the first evaluation counts as handled, so no request is replayed on a new page.
  void primeScrollRequest(int request);

  // Sends what is pending once the page is ready; the page then holds its inputs.
  void renderIfReady();
  void scrollToPresentIfRequested(int request);
  void synchronize(const std::optional<ChartSyncEvent> &event);

  // A message body from the page; handled in a later turn of the event loop.
  void receive(const QJsonValue &body);
  void pageLoadFailed(const QString &description);
  void processStopped();
  // Opens only https links to the library maker's host, in the default browser; nothing opens inside.
  static bool opensExternally(const QUrl &url);
  void newWindowRequested(const QUrl &url);

  bool isReady() const { return isReady_; }

private:
  void handle(const std::map<QString, QString> &message);
  void runScript(const QString &call, std::function<void(const QString &error)> onFailure,
                 std::function<void()> onSuccess = {});

  InteractiveChartBindings bindings_;
  QPointer<QWebEnginePage> page_;
  QObject *receiver_ = nullptr;
  std::optional<QString> lastSyncID_;
  // The script argument of the pending render, and whether it is a cut.
  struct PendingRender {
    QString encoded;
    bool cut = false;
    std::shared_ptr<const InteractiveChartInputs> inputs;
  };
  std::optional<PendingRender> pending_;
  // The inputs of the last render sent, whole or cut; none before it and after a render script failed.
  std::shared_ptr<const InteractiveChartInputs> shown_;
  bool isReady_ = false;
  bool processStopped_ = false;
  std::optional<int> handledScrollRequest_;
};

} // namespace lv
