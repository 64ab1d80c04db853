// A coordinator over the real paper ledger on a scratch folder, with recorded chart and SEC answers.
#pragma once

#include "app/core/AppCoordinator.hpp"
#include "core/portfolio/NativePortfolioService.hpp"
#include "tests/app/core/CoordinatorRig.hpp"
#include "tests/app/core/DesktopFakes.hpp"
#include "tests/core/charts/ChartTestSupport.hpp"
#include "tests/core/portfolio/PortfolioQuoteSupport.hpp"

#include <fstream>
#include <memory>
#include <string>

namespace lv::testing {

// 2025-08-25 20:00 UTC: after the recorded AAPL dividend of 2025-08-11 was paid.
inline const Date kSectionsNow = *parseIso8601("2025-08-25T20:00:00Z");

inline std::string secFixture(const std::string &name) {
  return FakeHttpClient::readFixture(std::string(LV_FIXTURES_DIR) + "/sec/" + name);
}

struct SectionsRig {
  ScopedIcuLocale locale{"en_US"};
  CoordinatorRig rig;
  std::shared_ptr<ScriptedFileDialogs> dialogs = std::make_shared<ScriptedFileDialogs>();
  std::shared_ptr<NotificationManager> notifications; // empty: the rig's scripted one
  std::unique_ptr<AppCoordinator> coordinator;

  SectionsRig() {
    rig.clock->setWall(kSectionsNow);
    rig.portfolioHttp->route("interval=1d", recordedChartAs("yfinance-rs__history_chart_AAPL.json"));
    rig.portfolioHttp->route("interval=5m", 200, chartBody({1756151400, 1756151700}, {229.1, 229.25}, "5m"));
  }

  AppCoordinator &make() {
    AppDependencies deps = rig.dependencies();
    deps.fileDialogs = dialogs;
    if (notifications)
      deps.notificationManager = notifications;
    coordinator = std::make_unique<AppCoordinator>(false, std::move(deps));
    return *coordinator;
  }

  NativePortfolioService &ledger() { return *rig.portfolio; }

  // A named ledger from 2025-08-01 holding a recorded lot of 10 AAPL bought on 2025-08-08.
  void createLedgerWithAppleLot(const std::string &name = "Evidence") {
    ledger().createPortfolio(name, 100000, at("2025-08-01T00:00:00Z"));
    ledger().recordHolding("AAPL", 10, 200, at("2025-08-08T00:00:00Z"), "");
  }

  std::filesystem::path file(const std::string &name, const std::string &bytes) const {
    const std::filesystem::path path = rig.folder.path / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
};

template <class Model> bool settle(const Model &model) {
  const bool ended = runUntil([&] { return model.runningTasks() == 0; });
  drainEvents();
  return ended && model.runningTasks() == 0;
}

} // namespace lv::testing
