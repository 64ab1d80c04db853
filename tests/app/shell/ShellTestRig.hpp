// A coordinator on fakes with recorded window actions, for the shell, home page and tray panel tests.
#pragma once

#include "tests/app/core/CoordinatorRig.hpp"

#include "app/core/SceneContents.hpp"
#include "core/records/PriceAlert.hpp"
#include "core/research/RecommendationRecords.hpp"
#include "core/settings/Watchlist.hpp"

#include <QAbstractButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace lv::testing {

// Records each window action as a line ("main dashboard", "open market-workspace", "settings", "quit");
// bringing the main window forward selects the item, as the real scenes do.
class RecordingActions final : public SceneActions {
public:
  AppCoordinator *coordinator = nullptr;
  std::vector<std::string> calls;

  void openWindow(std::string_view identifier) override { calls.push_back("open " + std::string(identifier)); }
  void openSettingsWindow() override { calls.push_back("settings"); }
  void openMainWindowAndSelect(SidebarItem item) override {
    coordinator->selectedSidebar.set(item);
    calls.push_back("main " + std::string(toRaw(item)));
  }
  void quit() override { calls.push_back("quit"); }
};

struct ShellRig {
  CoordinatorRig base;
  std::unique_ptr<AppCoordinator> coordinator;
  RecordingActions actions;

  // Without `start` the coordinator's start-up never runs, so the stores hold only what a test puts there.
  explicit ShellRig(bool start = false) {
    coordinator = base.make(start);
    actions.coordinator = coordinator.get();
    if (start) {
      EXPECT_TRUE(finishStart(*coordinator));
    }
  }

  AppCoordinator &app() { return *coordinator; }
  ResearchStore &research() { return coordinator->researchStore; }
  SceneContext context() { return {*coordinator, actions}; }

  // Runs queued calls and the deletions screens asked for with deleteLater, several rounds.
  void settle() {
    for (int round = 0; round < 10; ++round) {
      drainEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }

  std::size_t workspaceLoads() const {
    return static_cast<std::size_t>(std::count_if(base.events.begin(), base.events.end(), [](const std::string &event) {
      return event.starts_with("load workspace");
    }));
  }
  // Requests of the chart API for this ticker.
  std::size_t chartRequestsFor(const std::string &ticker) const {
    std::size_t count = 0;
    for (const auto &request : base.http->requests())
      if (request.url.find(std::string(kChartPath) + ticker) != std::string::npos)
        ++count;
    return count;
  }

  // One selected watchlist with these tickers.
  void selectWatchlist(const std::string &name, std::vector<std::string> tickers) {
    research().watchlists.set({Watchlist{"watchlist-a", name, std::move(tickers), "2024-01-01T00:00:00Z",
                                         "2024-01-01T00:00:00Z"}});
    research().selectedWatchlistID.set("watchlist-a");
  }
};

// The keys a user presses a focused button or row with: Space, Return and the keypad's Enter.
struct ActivationKey {
  const char *name;
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
};
inline const ActivationKey kActivationKeys[] = {{"Space", Qt::Key_Space, Qt::NoModifier},
                                                {"Return", Qt::Key_Return, Qt::NoModifier},
                                                {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier}};

template <class T = QWidget> T *findNamed(const QWidget &root, const QString &name) {
  return root.findChild<T *>(name);
}

inline void clickNamed(const QWidget &root, const QString &name) {
  auto *button = root.findChild<QAbstractButton *>(name);
  ASSERT_NE(button, nullptr) << name.toStdString();
  button->click();
}

inline PriceAlert alertWithStatus(std::string id, std::string status) {
  PriceAlert alert;
  alert.id = std::move(id);
  alert.ticker = "AAPL";
  alert.condition = "below";
  alert.targetPrice = 170;
  alert.status = std::move(status);
  alert.createdAt = "2024-01-01T00:00:00Z";
  if (alert.status == "triggered")
    alert.triggeredAt = "2024-01-02T00:00:00Z";
  return alert;
}

inline Recommendation recommendation(std::string ticker, RecommendationAction action, std::int64_t confidence,
                                     std::string reasoning = "Observed momentum") {
  Recommendation made;
  made.id = "rec-" + ticker;
  made.ticker = std::move(ticker);
  made.action = action;
  made.confidence = confidence;
  made.reasoning = std::move(reasoning);
  return made;
}

} // namespace lv::testing
