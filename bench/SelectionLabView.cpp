// Opening a saved 30-company selection run on the lab page offscreen, and one company's full fact list.
#include "app/selection/LazySection.hpp"
#include "app/selection/SelectionFactList.hpp"
#include "app/selection/SelectionLabStore.hpp"
#include "app/selection/SelectionLabView.hpp"
#include "bench/ScreenBenchMain.hpp"
#include "core/foundation/Dates.hpp"
#include "core/sec/SECRequestThrottle.hpp"
#include "core/selection/SelectionEngine.hpp"
#include "core/selection/SelectionRunStore.hpp"
#include "tests/app/core/CoordinatorRig.hpp"

#include <QApplication>
#include <QGroupBox>
#include <QToolButton>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kLabCompanies = 30;
constexpr int kLabFactsPerCompany = 600;
constexpr const char *kLabBenchCutoff = "2024-06-28";

std::string labBenchTicker(int company) {
  std::string ticker = "T";
  ticker += static_cast<char>('A' + company / 26);
  ticker += static_cast<char>('A' + company % 26);
  return ticker;
}

lv::SelectionSnapshot labBenchSnapshot(const std::string &ticker, int company) {
  lv::SelectionSnapshot made;
  made.ticker = ticker;
  made.cik = "00000" + std::to_string(10000 + company);
  made.companyName = ticker + " Holdings Inc.";
  made.exchange = "NMS";
  made.currency = "USD";
  made.asOf = kLabBenchCutoff;
  for (int index = 0; index < kLabFactsPerCompany; ++index) {
    char day[16];
    std::snprintf(day, sizeof day, "20%02d-%02d-28", 14 + index / 60, 1 + (index / 5) % 12);
    lv::SelectionFact fact;
    fact.id = ticker + "|fact|" + std::to_string(index);
    fact.ticker = ticker;
    fact.conceptName = index % 3 == 0 ? "Revenues" : index % 3 == 1 ? "NetIncomeLoss" : "close";
    fact.value = 1'000'000.0 * (index + 1) + company;
    fact.unit = "USD";
    fact.periodEnd = day;
    fact.publishedAt = day;
    fact.retrievedAt = "2024-06-28T20:00:00Z";
    fact.source = index % 3 == 2 ? "Chart provider" : "SEC EDGAR";
    fact.sourceURL = "https://www.sec.gov/Archives/edgar/data/" + std::to_string(10000 + company) + "/" +
                     std::to_string(index);
    made.facts.push_back(std::move(fact));
  }
  const double quality = 0.02 + 0.01 * company;
  const double solvency = 0.2 + 0.015 * company;
  made.factors = {
      lv::SelectionFactorValue{lv::SelectionFactor::quality, quality,
                               lv::normalizeFactor(lv::SelectionFactor::quality, quality), 0.6,
                               {ticker + "|fact|0", ticker + "|fact|1"}, "annual net income / annual revenue"},
      lv::SelectionFactorValue{lv::SelectionFactor::solvency, solvency,
                               lv::normalizeFactor(lv::SelectionFactor::solvency, solvency), 0.4,
                               {ticker + "|fact|3", ticker + "|fact|4"}, "liabilities / assets"},
  };
  made.warnings = {"Fixed economic bounds and initial weights are research assumptions, not validated predictors."};
  return made;
}

struct LabBenchPage {
  lv::testing::CoordinatorRig rig;
  lv::testing::TempFolder runs;
  std::unique_ptr<lv::AppCoordinator> coordinator = rig.make(false);
  std::shared_ptr<lv::SelectionLabStore> store =
      lv::SelectionLabStore::make(*coordinator, lv::SECRequestThrottle::shared(), runs.path);
  std::unique_ptr<lv::SelectionLabView> view;
  lv::SharedSelectionRun run; // as the journal holds it

  LabBenchPage() {
    lv::SelectionRequest request;
    std::vector<lv::SelectionSnapshot> snapshots;
    for (int company = 0; company < kLabCompanies; ++company) {
      request.tickers.push_back(labBenchTicker(company));
      snapshots.push_back(labBenchSnapshot(labBenchTicker(company), company));
    }
    request.question = "Which companies resist the stated scenarios?";
    request.asOf = kLabBenchCutoff;
    request.horizonMonths = 12;
    request.risk = "Moderate";
    request.benchmark = "SPY";
    request.weights = {{"quality", 0.6}, {"valuation", 0}, {"growth", 0}, {"solvency", 0.4}, {"priceRisk", 0}};
    lv::SelectionRunStore archive(runs.path);
    archive.save(lv::SelectionEngine::run(request, snapshots, "6F1C2A3B-0000-4000-8000-000000000030",
                                          *lv::parseIso8601(std::string("2024-07-01T00:00:00Z")), false));
    run = std::make_shared<const lv::SelectionRun>(archive.load().front());
    view = std::make_unique<lv::SelectionLabView>(*coordinator, nullptr, store);
    view->resize(1100, 900);
    view->show();
    settle();
  }

  // Delivers the queued shows and layout requests, then paints what is in view.
  void settle() {
    for (int turn = 0; turn < 3; ++turn) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
    }
    view->repaint();
  }

  int shownGroups() const {
    int count = 0;
    for (QGroupBox *group : view->findChildren<QGroupBox *>())
      count += group->isVisibleTo(view.get()) && group->title() != "Selection request" &&
                       group->title() != "Immutable research journal"
                   ? 1
                   : 0;
    return count;
  }

  lv::LazySection *section(QWidget &root, const QString &title) const {
    for (lv::LazySection *found : root.findChildren<lv::LazySection *>())
      if (found->header()->text() == title && found->isVisibleTo(&root))
        return found;
    return nullptr;
  }
};

std::unique_ptr<LabBenchPage> labBench; // made and dropped while the application object lives

LabBenchPage &labBenchPage() {
  if (!labBench)
    labBench = std::make_unique<LabBenchPage>();
  return *labBench;
}

void BM_OpenSavedRun(benchmark::State &state) {
  LabBenchPage &page = labBenchPage();
  for (auto _ : state) {
    state.PauseTiming();
    page.store->selected.set(nullptr);
    page.settle();
    state.ResumeTiming();
    page.store->selected.set(page.run);
    page.settle();
  }
  if (page.shownGroups() != 4)
    state.SkipWithError("the run's four groups are not on screen");
}

void BM_OpenAllObservedFacts(benchmark::State &state) {
  LabBenchPage &page = labBenchPage();
  const QString company = QString::fromStdString(labBenchTicker(7) + " \u00b7 " + labBenchTicker(7) +
                                                 " Holdings Inc. \u00b7 Comparable");
  std::size_t rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    page.store->selected.set(nullptr);
    page.settle();
    page.store->selected.set(page.run);
    page.settle();
    lv::LazySection *companySection = page.section(*page.view, company);
    companySection->setExpanded(true);
    page.settle();
    lv::LazySection *facts = page.section(*companySection, QStringLiteral("All observed facts"));
    state.ResumeTiming();
    facts->setExpanded(true);
    page.settle();
    state.PauseTiming();
    rows = static_cast<std::size_t>(qobject_cast<lv::SelectionFactList *>(facts->content())->rowCount());
    state.ResumeTiming();
  }
  state.counters["fact_rows"] = static_cast<double>(rows);
}

BENCHMARK(BM_OpenSavedRun)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_OpenAllObservedFacts)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char **argv) {
  return lv::bench::runScreenBenchmarks(argc, argv, [] {
    labBench.reset();
  });
}
