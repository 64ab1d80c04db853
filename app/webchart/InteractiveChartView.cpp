// The web chart view: builds its locked-down page, injects the library and channel shim, and runs
// one evaluation per input change through its bridge.
#include "app/webchart/InteractiveChartView.hpp"

#include "app/webchart/ChartWebPage.hpp"
#include "app/webchart/InteractiveChartBridge.hpp"

#include <QFile>
#include <QMetaMethod>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <utility>

// Shows the web price chart by building one page in code and passing every later change through
// the bridge. The constructor makes the bridge, then the page with its channel and injected
// scripts; from then on setInputs hands each evaluation to the bridge as a shared, immutable
// snapshot. What the page reports comes back through closures the bridge holds, which update the
// view's state or emit its signals. Resources must be registered before the first ":/" path is
// read, and this function sits outside the namespace because Q_INIT_RESOURCE cannot be used inside
// one.
static void registerWebChartResources() { Q_INIT_RESOURCE(webchart_resources); }

namespace lv {
namespace {

// An empty file gives an empty string and only a failed open or read gives nothing, so callers can
// tell the two apart. The error is checked after readAll because readAll has no other way to
// report a failure.
std::optional<QString> readChartResource(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return std::nullopt;
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError)
    return std::nullopt;
  return QString::fromUtf8(bytes);
}

// DocumentCreation runs the source before the page's own script, and MainWorld puts its globals
// where that script can see them. In another world the page would find neither the channel nor the
// library.
QWebEngineScript documentScript(const QString &name, const QString &source) {
  QWebEngineScript script;
  script.setName(name);
  script.setSourceCode(source);
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  return script;
}

// The page text: the markup with the page script and the drawing layer inlined as its one script.
QString chartPageHtml(int loadTimeoutMs) {
  QString html = readChartResource(QStringLiteral(":/webchart/ChartPage.html")).value_or(QString());
  // The drawing layer comes first in the joined text, so its top-level code runs before the page
  // script's.
  QString script = readChartResource(QStringLiteral(":/webchart/ChartDrawingLayer.js")).value_or(QString());
  script += readChartResource(QStringLiteral(":/webchart/ChartPage.js")).value_or(QString());
  // Works by exact text: ChartPage.js must contain "LOAD_TIMEOUT_MS = 12000" letter for letter, or
  // the replacement does nothing and the setup's timeout has no effect. Keep the two in step.
  script.replace(QStringLiteral("LOAD_TIMEOUT_MS = 12000"), QStringLiteral("LOAD_TIMEOUT_MS = ") + QString::number(loadTimeoutMs));
  html.replace(QStringLiteral("/*PAGE_SCRIPT*/"), script);
  return html;
}

// For symbol AAPL, interval 1d and 250 candles this reads "Interactive AAPL 1d chart with 250
// candles".
QString accessibleChartLabel(const InteractiveChartInputs &inputs) {
  return QStringLiteral("Interactive ") + QString::fromStdString(inputs.symbol) + QLatin1Char(' ') +
         QString::fromStdString(inputs.interval) + QStringLiteral(" chart with ") +
         QString::number(inputs.candles.size()) + QStringLiteral(" candles");
}

} // namespace

InteractiveChartView::InteractiveChartView(QWidget *parent) : InteractiveChartView(InteractiveChartSetup{}, parent) {}

// inputs_ starts as an empty snapshot, never null, because buildPage and inputs() dereference it.
// The bridge must exist before buildPage, which registers its receiver and attaches it to the
// page.
InteractiveChartView::InteractiveChartView(const InteractiveChartSetup &setup, QWidget *parent)
    : QWebEngineView(parent), inputs_(std::make_shared<const InteractiveChartInputs>()) {
  registerWebChartResources();
  // The error and follow-live state stay in the view. The bridge changes them through the setters,
  // so a change from the page emits the same signals as one from a caller.
  bridge_ = std::make_unique<InteractiveChartBridge>(InteractiveChartBindings{
      .setLoadError = [this](const std::optional<QString> &error) { setLoadError(error); },
      .followingLive = [this] { return followingLive_; },
      .setFollowingLive = [this](bool following) { setFollowingLive(following); },
      .pageReady = [this] { emit pageReady(); },
  });
  buildPage(setup);
  refreshCallbacks();
}

// The page is a child of this widget and outlives bridge_, which goes as soon as this body ends.
// Its connections are cut and the receiver withdrawn first, so nothing the page does during its
// own teardown reaches a destroyed bridge.
InteractiveChartView::~InteractiveChartView() {
  if (auto *chartPage = page()) {
    chartPage->disconnect(this);
    if (auto *channel = chartPage->webChannel())
      channel->deregisterObject(bridge_->receiver());
  }
  bridge_->attach(nullptr);
}

// Everything the page needs is put in place before setHtml starts the load, since the scripts run
// when the document is created. Without the library the method stops early: the bridge stays
// unattached, no page is loaded, and the load error is all that is left.
void InteractiveChartView::buildPage(const InteractiveChartSetup &setup) {
  auto *chartPage = new ChartWebPage(this);
  setPage(chartPage);
  setAcceptDrops(false);
  // Opaque, in the page's own colour: a transparent page is never composited onto the window on
  // this platform, so the chart would stay blank however often the page draws.
  chartPage->setBackgroundColor(kChartPageBackground);

  // Parented to the page, so it is freed with it. It is exposed in the main world, the same one
  // the injected scripts run in.
  auto *channel = new QWebChannel(chartPage);
  channel->registerObject(QStringLiteral("lumbrevault"), bridge_->receiver());
  chartPage->setWebChannel(channel, QWebEngineScript::MainWorld);

  const auto library = chartLibrarySource(setup.libraryPath);
  if (!library) {
    // This runs inside the constructor, before a caller can connect to loadErrorChanged, so an
    // owner has to read loadError() once after construction.
    setLoadError(QString::fromLatin1(kChartLibraryMissingMessage));
    return;
  }
  // Joined into one script so that Qt's channel client has run before the shim does.
  const QString channelScript = readChartResource(QStringLiteral(":/qtwebchannel/qwebchannel.js")).value_or(QString()) +
                                readChartResource(QStringLiteral(":/webchart/ChartChannelShim.js")).value_or(QString());
  chartPage->scripts().insert(documentScript(QStringLiteral("lumbrevault-channel"), channelScript));
  chartPage->scripts().insert(documentScript(QStringLiteral("lightweight-charts"), *library));

  bridge_->attach(chartPage);
  connect(chartPage, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
    // Only the page's own load can fail here: every later navigation is refused before it starts.
    if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus && !isReady())
      bridge_->pageLoadFailed(info.errorString());
  });
  connect(chartPage, &QWebEnginePage::renderProcessTerminated, this,
          [this](QWebEnginePage::RenderProcessTerminationStatus, int) { bridge_->processStopped(); });
  connect(chartPage, &QWebEnginePage::newWindowRequested, this,
          [this](QWebEngineNewWindowRequest &request) { bridge_->newWindowRequested(request.requestedUrl()); });

  // Stands only until the first setInputs, which replaces the name but leaves the description.
  setAccessibleName(QStringLiteral("Interactive ") + QString::fromStdString(inputs_->symbol) + QStringLiteral(" chart"));
  setAccessibleDescription(QStringLiteral("Use the native renderer for an accessible plotted-data alternative. "
                                          "Latest OHLC values are available below the chart."));
  chartPage->setHtml(chartPageHtml(setup.loadTimeoutMs));
}

void InteractiveChartView::setInputs(InteractiveChartInputs inputs) {
  // A new snapshot replaces the old one instead of changing it, so whoever still holds the earlier
  // pointer keeps consistent data.
  inputs_ = std::make_shared<const InteractiveChartInputs>(std::move(inputs));
  setAccessibleName(accessibleChartLabel(*inputs_));
  refreshCallbacks();
  bridge_->primeScrollRequest(inputs_->scrollToPresentRequest);
  const QString encodingError = QStringLiteral("Interactive chart payload could not be encoded.");
  if (bridge_->setPendingInputs(inputs_)) {
    // Only the payload's own error goes with a good payload; a page or library failure stays.
    if (loadError_ == encodingError)
      setLoadError(std::nullopt);
  } else {
    setLoadError(encodingError);
  }
  // These three calls are made after an encoding failure too; the bridge decides whether there is
  // anything to send. Scroll and sync follow the render so that they act on the series just drawn.
  bridge_->renderIfReady();
  bridge_->scrollToPresentIfRequested(inputs_->scrollToPresentRequest);
  bridge_->synchronize(inputs_->syncEvent);
}

// The value is stored before the signal goes out, so a slot that calls loadError() sees the new
// one. Setting an equal error emits nothing.
void InteractiveChartView::setLoadError(const std::optional<QString> &error) {
  if (loadError_ == error)
    return;
  loadError_ = error;
  emit loadErrorChanged(loadError_);
}

// Records and announces the state; it sends nothing to the page.
void InteractiveChartView::setFollowingLive(bool following) {
  if (followingLive_ == following)
    return;
  followingLive_ = following;
  emit followingLiveChanged(following);
}

bool InteractiveChartView::isReady() const { return bridge_->isReady(); }

std::optional<QString> InteractiveChartView::chartLibrarySource(const QString &path) { return readChartResource(path); }

// Makes a new connection count at once instead of at the next setInputs. bridge_ is still empty
// early in construction, hence the test.
void InteractiveChartView::connectNotify(const QMetaMethod &signal) {
  QWebEngineView::connectNotify(signal);
  if (bridge_)
    refreshCallbacks();
}

// The refresh waits for the next event loop turn, when the lock is free, and is dropped if the
// view dies first. Until it runs, a leftover callback merely emits a signal without that receiver.
void InteractiveChartView::disconnectNotify(const QMetaMethod &signal) {
  QWebEngineView::disconnectNotify(signal);
  // Called with the connection lock held: asking isSignalConnected here would deadlock.
  if (bridge_)
    QTimer::singleShot(0, this, [this] { refreshCallbacks(); });
}

// Rebuilds the three callbacks from the connections that exist now. All are cleared first, so a
// signal that lost its last receiver ends with an empty callback, which the bridge takes as nobody
// listening.
void InteractiveChartView::refreshCallbacks() {
  static const QMetaMethod clicked = QMetaMethod::fromSignal(&InteractiveChartView::chartClicked);
  static const QMetaMethod edited = QMetaMethod::fromSignal(&InteractiveChartView::drawingEdited);
  static const QMetaMethod synced = QMetaMethod::fromSignal(&InteractiveChartView::syncReported);
  bridge_->onChartClick = nullptr;
  bridge_->onDrawingEdit = nullptr;
  bridge_->onSync = nullptr;
  if (isSignalConnected(clicked))
    bridge_->onChartClick = [this](const ChartAnchor &anchor) { emit chartClicked(anchor); };
  if (isSignalConnected(edited))
    bridge_->onDrawingEdit = [this](const ChartDrawing &drawing) { emit drawingEdited(drawing); };
  if (isSignalConnected(synced))
    bridge_->onSync = [this](const ChartSyncEvent &event) { emit syncReported(event); };
}

} // namespace lv
