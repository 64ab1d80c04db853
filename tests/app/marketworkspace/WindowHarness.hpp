// A workspace window on the rig, with its hub's messages recorded.
#pragma once

#include "app/marketworkspace/MarketWorkspaceView.hpp"
#include "tests/app/marketworkspace/PaneHarness.hpp"

#include <memory>
#include <vector>

namespace lv::testing {

// Wraps a real workspace view over the rig's scripted services and hands its state back as plain
// values a test can compare. The harness keeps a reference to the rig and builds its view on a hub
// the caller owns, so both must outlive it. Loads and saves run on the rig's pool and report
// through the event loop, so a test calls settle() between an action and the checks on its result.
struct HubSpy {
  std::vector<WorkspaceLinkMessage> heard;
  explicit HubSpy(WorkspaceLinkHub &hub) {
    // The connection is tied to the hub's lifetime, not the spy's, and the lambda holds `this`.
    // The spy must therefore stay at its address for as long as the hub can emit.
    QObject::connect(&hub, &WorkspaceLinkHub::messageChanged, &hub,
                     [this](const WorkspaceLinkMessage &message) { heard.push_back(message); });
  }
};

struct WindowHarness {
  WorkspaceRig &rig;
  std::unique_ptr<MarketWorkspaceView> view;

  WindowHarness(WorkspaceRig &given, WorkspaceLinkHub &hub, MarketWorkspaceServices services, bool show = true)
      : rig(given) {
    view = std::make_unique<MarketWorkspaceView>(hub, std::move(services));
    view->resize(1200, 900);
    if (show) {
      view->show();
      settle();
    }
  }
  WindowHarness(WorkspaceRig &given, WorkspaceLinkHub &hub, bool show = true)
      : WindowHarness(given, hub, given.services(), show) {}

  // Lets every load, save and read started so far finish and report.
  void settle() {
    // A finished job reports through an event, and that event may start another job. Each round
    // covers one such link of a chain, and the closing drain delivers what the last wait finished.
    for (int round = 0; round < 4; ++round) {
      drain();
      rig.pool.waitForDone();
    }
    drain();
  }
  const MarketWorkspaceConfiguration &config() const { return view->configuration(); }
  MarketWorkspacePane &pane(std::size_t i) const { return *view->panes().at(i); }
  // The unchecked cast holds only for a rig whose scriptedCharts was still true when services()
  // was called.
  ScriptedPaneChart &chart(std::size_t i) const { return static_cast<ScriptedPaneChart &>(pane(i).chart()); }
  std::vector<std::string> tickers() const {
    std::vector<std::string> all;
    for (const auto &pane : config().panes)
      all.push_back(pane.ticker);
    return all;
  }
  std::vector<std::string> intervals() const {
    std::vector<std::string> all;
    for (const auto &pane : config().panes)
      all.push_back(pane.interval);
    return all;
  }
  template <class W = QWidget> W *find(const char *name) const { return child<W>(view.get(), name); }
  void setSwitch(const char *name, bool on) const { find<QAbstractButton>(name)->setChecked(on); }
};

} // namespace lv::testing
