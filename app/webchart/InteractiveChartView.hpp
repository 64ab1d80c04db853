// The web price chart: a QtWebEngine view of the chart page, fed the payload (or, for a replay step,
// the cut) of each evaluation, that reports clicks, drawing edits, sync changes, the follow-live state
// and its failures.
#pragma once

#include "app/webchart/InteractiveChartPayload.hpp"

#include <QColor>
#include <QString>
#include <QWebEngineView>

#include <memory>
#include <optional>

namespace lv {

class InteractiveChartBridge;

// Where the chart library is read from.
inline constexpr char kChartLibraryResource[] = ":/ThirdParty/lightweight-charts-5.1.0.standalone.production.js";
// The load error when the library cannot be read.
inline constexpr char kChartLibraryMissingMessage[] =
    "Bundled TradingView chart library is missing or unreadable. Reinstall Lumbrevault or use the native renderer.";

// The page's own background (ChartPage.html), shown until the page paints.
inline const QColor kChartPageBackground{0x09, 0x10, 0x15};

// What the view reads besides its inputs; tests point the library elsewhere and shorten the timer.
struct InteractiveChartSetup {
  QString libraryPath = QString::fromLatin1(kChartLibraryResource);
  int loadTimeoutMs = 12000; // the page reports a missing library global after this long
};

// Owns its bridge. Signals are emitted on the GUI thread in a later turn than the page's message.
// A click, drawing-edit or sync signal with nothing connected counts as no callback: such messages
// are ignored (a drawing is then not even decoded).
class InteractiveChartView final : public QWebEngineView {
  Q_OBJECT

public:
  explicit InteractiveChartView(QWidget *parent = nullptr);
  explicit InteractiveChartView(const InteractiveChartSetup &setup, QWidget *parent = nullptr);
  ~InteractiveChartView() override;

  // One evaluation: the accessible name, the pending render, then render, scroll-to-present and
  // sync, each sent to the page only when new and the page is ready. Unchanged inputs send nothing;
  // inputs that only continue the series the page holds (a replay step) send only what they add.
  // A payload that cannot be encoded sets the load error and sends nothing.
  void setInputs(InteractiveChartInputs inputs);
  const InteractiveChartInputs &inputs() const { return *inputs_; }

  // The failure line, absent while there is none; "ready" from the page clears it.
  const std::optional<QString> &loadError() const { return loadError_; }
  void setLoadError(const std::optional<QString> &error);
  // True while the latest bar is in view.
  bool isFollowingLive() const { return followingLive_; }
  void setFollowingLive(bool following);
  // The page reported "ready" and no failure ended it since.
  bool isReady() const;

  // The whole library file as UTF-8 text; nothing when it is missing or unreadable.
  static std::optional<QString> chartLibrarySource(const QString &path = QString::fromLatin1(kChartLibraryResource));

signals:
  void chartClicked(const lv::ChartAnchor &anchor);
  void drawingEdited(const lv::ChartDrawing &drawing);
  void syncReported(const lv::ChartSyncEvent &event);
  void loadErrorChanged(const std::optional<QString> &error);
  void followingLiveChanged(bool following);
  // The page reported "ready".
  void pageReady();

protected:
  void connectNotify(const QMetaMethod &signal) override;
  void disconnectNotify(const QMetaMethod &signal) override;

private:
  void buildPage(const InteractiveChartSetup &setup);
  void refreshCallbacks();

  std::shared_ptr<const InteractiveChartInputs> inputs_;
  std::optional<QString> loadError_;
  bool followingLive_ = true;
  std::unique_ptr<InteractiveChartBridge> bridge_;
};

} // namespace lv
