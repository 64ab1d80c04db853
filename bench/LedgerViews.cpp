// The ledger panel's equity chart and the evidence review, offscreen: chart points and paint of five
// years of daily observations, and a re-render of the review over a 200-position ledger.
#include "app/portfolio/LedgerEquityChart.hpp"
#include "app/portfolio/PortfolioReviewModel.hpp"
#include "app/portfolio/PortfolioReviewView.hpp"
#include "bench/ScreenBenchMain.hpp"
#include "bench/SideBySide.hpp"
#include "core/portfolio/PaperLedgerRecords.hpp"
#include "tests/app/core/CoordinatorRig.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPolygonF>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// Five years of 365 days plus one leap day. Observations are 24 hours apart with weekends
// included, so index 1825 falls on 2026-01-03.
constexpr int kLedgerBenchDays = 1826;
constexpr int kReviewBenchPositions = 200;

// Adding whole multiples of 24 hours to a UTC time keeps each observation at 21:00:00Z, with no
// daylight-saving shift.
std::string benchDay(int index) {
  const lv::Date day = *lv::parseIso8601("2021-01-04T21:00:00Z") + std::chrono::hours(24 * index);
  return lv::formatIso8601(day);
}

std::vector<lv::PaperEquityObservation> benchObservations() {
  std::vector<lv::PaperEquityObservation> observations;
  observations.reserve(kLedgerBenchDays);
  for (int i = 0; i < kLedgerBenchDays; ++i) {
    // A steady rise with a slow wave on top gives the line both a trend and bends. The sine is
    // zero at i = 0, so the series starts at exactly 100,000; the drift alone reaches about +55 %
    // at the last day.
    const double equity = 100000 * (1 + 0.0003 * i + 0.02 * std::sin(i / 17.0));
    // The cosine starts at its peak, so the first benchmark price is 400 × 1.03 = 412. That value
    // is the base for the plain side's relative returns.
    const double price = 400 * (1 + 0.0002 * i + 0.03 * std::cos(i / 23.0));
    observations.push_back(lv::PaperEquityObservation::make(benchDay(i), equity, 1000, "refresh", price, benchDay(i),
                                                            std::string("SPY")));
  }
  return observations;
}

// Points and paint into a 720 × 180 image, next to a plain polyline of the same two series.
void BM_LedgerChartPointsAndPaint(benchmark::State &state) {
  const std::vector<lv::PaperEquityObservation> observations = benchObservations();
  QImage image(720, 180, QImage::Format_ARGB32_Premultiplied);
  double worstWall = 0;
  // The timer spans clearing the image, deriving the points and painting them, since a redraw from
  // raw observations needs all three. Ending the painter before reading the timer keeps its
  // closing work inside the measurement.
  const auto library = [&] {
    QElapsedTimer timer;
    timer.start();
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const std::vector<lv::LedgerChartPoint> points = lv::ledgerChartPoints(observations, "SPY");
    lv::paintLedgerChart(painter, QRectF(image.rect()), points);
    painter.end();
    worstWall = std::max(worstWall, static_cast<double>(timer.nsecsElapsed()) / 1e6);
    return points.size();
  };
  const auto plain = [&] {
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPolygonF equity;
    QPolygonF benchmark;
    // Each day advances 720 / 1826, about 0.39 pixels, so several points share a pixel column and
    // the polyline is drawn without thinning.
    const double step = 720.0 / kLedgerBenchDays;
    for (int i = 0; i < kLedgerBenchDays; ++i) {
      // Plots the return since day one around the middle line at y = 90, with 200 pixels standing
      // for 100 %. A gain of 10 % moves the point up 20 pixels to y = 70, because y grows
      // downwards.
      equity << QPointF(i * step, 90 - (observations[i].equity / observations[0].equity - 1) * 200);
      benchmark << QPointF(i * step, 90 - (*observations[i].benchmarkPrice / *observations[0].benchmarkPrice - 1) * 200);
    }
    painter.drawPolyline(equity);
    painter.drawPolyline(benchmark);
    return equity.size();
  };
  lv::bench::sideBySide(state, library, plain);
  // Only the library side updates this maximum; the plain drawing has no part in it. The budget
  // beside it is one frame at 120 per second, about 8.33 ms, reported for comparison and not
  // enforced here.
  state.counters["worst_wall_ms"] = worstWall;
  state.counters["budget_ms"] = 1000.0 / 120.0;
}

// The variant shifts cash and each quantity by one and leaves the rest alone. Position 0 is worth
// 10 × 40 = 400 in variant 0 and 440 in variant 1, so the two documents have the same shape but
// different weights.
lv::NativePortfolioState benchReviewState(int variant) {
  lv::NativePortfolioState document;
  document.cash = 25000 + variant;
  document.profile = lv::PortfolioProfile{};
  document.profile->name = "Bench";
  // These lists have to exist before the loops below push through the arrow operator. The
  // dividends list gets no entries but is still present, which differs from being absent.
  document.classifications.emplace();
  document.riskRules.emplace();
  document.riskHits.emplace();
  document.reconciledDividends.emplace();
  for (int i = 0; i < kReviewBenchPositions; ++i) {
    const std::string ticker = "T" + std::to_string(1000 + i);
    lv::NativePortfolioState::Position position;
    position.ticker = ticker;
    position.quantity = 10 + i % 7 + variant;
    position.averageCost = 50;
    position.currentPrice = 40 + i % 30;
    position.priceObservedAt = "2025-08-25T19:55:00Z";
    document.positions.push_back(position);
    lv::HoldingClassification classification;
    classification.ticker = ticker;
    classification.cik = "000" + std::to_string(1000000 + i);
    classification.company = "Company " + ticker + " Inc.";
    classification.sic = std::to_string(3500 + i % 40);
    // The remainder spreads 200 holdings over 40 industries, five in each, and the SIC code uses
    // the same remainder, so code and industry name agree.
    classification.industry = "Industry " + std::to_string(i % 40);
    classification.businessLocation = "United States \xC2\xB7 " + std::string(i % 2 ? "CA" : "NY");
    classification.sourceURL = "https://data.sec.gov/submissions/CIK" + classification.cik + ".json";
    classification.retrievedAt = "2025-08-20T12:00:00Z";
    classification.sourceHash = std::string(64, 'a');
    document.classifications->push_back(classification);
  }
  for (int i = 0; i < 20; ++i) {
    lv::PortfolioRiskRule rule;
    rule.id = "rule-" + std::to_string(i);
    // Thresholds run from 0.05 to 0.50 and then repeat for the second ten rules. Rules whose index
    // divides by three are disarmed, which leaves 13 of the 20 armed.
    rule.threshold = 0.05 * (i % 10 + 1);
    rule.armed = i % 3 != 0;
    rule.lastCheckedAt = "2025-08-25T19:55:00Z";
    rule.lastValue = 0.125;
    document.riskRules->push_back(rule);
  }
  for (int i = 0; i < 50; ++i)
    document.riskHits->push_back({"hit-" + std::to_string(i), "rule-0", lv::PortfolioRiskMetric::largestPosition, 0.3,
                                  0.25, "2025-08-25T19:55:00Z", "Bench", "inbox only"});
  return document;
}

// One review re-rendered, shown offscreen: a new document (other quantities and cash, so every
// exposure weight changes) published to the model, the panels refreshed and laid out, the update
// requests painted (the changed labels).
void BM_EvidenceReviewRerender(benchmark::State &state) {
  lv::testing::CoordinatorRig rig;
  // The wall clock is set five minutes after the observation time in the documents, so price ages
  // do not depend on the day the benchmark runs.
  rig.clock->setWall(*lv::parseIso8601("2025-08-25T20:00:00Z"));
  std::unique_ptr<lv::AppCoordinator> coordinator = rig.make(false);
  auto view = std::make_unique<lv::PortfolioReviewView>(*coordinator);
  view->resize(1100, 900);
  const lv::NativePortfolioState documents[] = {benchReviewState(0), benchReviewState(1)};
  // Handling one event can post others, such as a layout request followed by an update, so a
  // single pass may leave work behind. Three passes give those follow-ups a chance to run inside
  // the measured time.
  const auto settleReview = [] {
    for (int turn = 0; turn < 3; ++turn) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
    }
  };
  view->show();
  // Starts from document 1 because the first timed turn publishes document 0. Starting from the
  // other one would make that first update a change to equal content.
  view->model().edit([&documents](lv::PortfolioReviewModel &m) { m.state = documents[1]; });
  settleReview();
  double totalCpu = 0;
  double repaintCpu = 0;
  double worstWall = 0;
  int turn = 0;
  for (auto _ : state) {
    const lv::NativePortfolioState &next = documents[turn++ % 2];
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = lv::bench::threadCpuMilliseconds();
    view->model().edit([&next](lv::PortfolioReviewModel &m) { m.state = next; });
    settleReview();
    const double cpu = lv::bench::threadCpuMilliseconds() - cpuStart;
    const double wall = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    // The library expects seconds here while wall is in milliseconds. The repaint further down
    // runs after this value is taken and so stays out of the reported time.
    state.SetIterationTime(wall / 1000);
    totalCpu += cpu;
    worstWall = std::max(worstWall, wall);
    // For comparison, not timed: a synchronous repaint of the whole window.
    const double repaintStart = lv::bench::threadCpuMilliseconds();
    view->repaint();
    repaintCpu += lv::bench::threadCpuMilliseconds() - repaintStart;
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["cpu_ms"] = totalCpu / iterations;
  state.counters["full_repaint_cpu_ms"] = repaintCpu / iterations;
  state.counters["worst_wall_ms"] = worstWall;
  state.counters["budget_ms"] = 1000.0 / 60.0;
  state.counters["exposure_rows"] = static_cast<double>(view->model().exposures().size());
  // The view was built on a reference to the coordinator, so it has to go first; the coordinator
  // in turn goes before the rig that made it.
  view.reset();
  coordinator.reset();
}

BENCHMARK(BM_LedgerChartPointsAndPaint)->Unit(benchmark::kMillisecond)->Iterations(50);
// Manual time makes the benchmark use the values given to SetIterationTime; without it the full
// repaint in each iteration would count as well.
BENCHMARK(BM_EvidenceReviewRerender)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

int main(int argc, char **argv) { return lv::bench::runScreenBenchmarks(argc, argv); }
