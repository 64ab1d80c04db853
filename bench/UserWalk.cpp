// A whole user walk through the main window offscreen, over recorded answers: per step the worst
// frame the GUI thread took and the time until the step settled.
#include "app/core/AppCoordinatorChart.hpp"
#include "app/kit/KitImages.hpp"
#include "bench/BenchMainWindow.hpp"
#include "core/foundation/JsonKit.hpp"
#include "tests/app/core/CoordinatorRig.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPixmap>
#include <QThreadPool>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDailyBars = 2'520; // ten years of trading days
constexpr int kPositions = 1'000;
constexpr int kAlertRules = 200;
constexpr int kKeystrokes = 20;
// A step that has not settled by then is reported as such instead of holding up the walk for good.
constexpr std::chrono::seconds kSettleLimit{60};

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The recorded AAPL daily answer repeated back in time until it spans ten years: each copy is moved
// earlier by its own length and scaled so that it ends where the next one starts.
std::string tenYearsOfDailyCandles() {
  nlohmann::json answer =
      nlohmann::json::parse(lv::testing::chartFixture("yfinance-rs__history_chart_AAPL.json"));
  // A reference into `answer`, so the edits below appear in the dumped text.
  nlohmann::json &result = answer["chart"]["result"][0];
  const nlohmann::json timestamps = result["timestamp"];
  const nlohmann::json quote = result["indicators"]["quote"][0];
  const std::size_t length = timestamps.size();
  // One day is added so that copies do not share a bar: ten bars on days 0 to 9 give a span of ten
  // days, and the copy before ends on day -1.
  const std::int64_t span = timestamps.back().get<std::int64_t>() - timestamps.front().get<std::int64_t>() + 86'400;
  // With closes running from 100 to 125 the drift is 0.8, so the copy before runs from 80 to 100
  // and meets the start of this one. The first and last closes must not be null.
  const double drift = quote["close"].front().get<double>() / quote["close"].back().get<double>();
  std::vector<std::int64_t> times;
  nlohmann::json columns = nlohmann::json::object();
  const char *fields[] = {"open", "high", "low", "close", "volume"};
  for (const char *field : fields)
    columns[field] = nlohmann::json::array();
  // Rounds up to whole copies: 250 recorded bars would give 11 copies and 2,750 bars, so the
  // result never has fewer than `kDailyBars`.
  const std::size_t copies = (kDailyBars + length - 1) / length;
  // Counts down to copy 0, the recorded one, so the oldest bars come first and the timestamps
  // ascend.
  for (std::size_t copy = copies; copy-- > 0;) {
    const double scale = std::pow(drift, static_cast<double>(copy));
    for (std::size_t index = 0; index < length; ++index) {
      times.push_back(timestamps[index].get<std::int64_t>() - static_cast<std::int64_t>(copy) * span);
      for (const char *field : fields) {
        const nlohmann::json &value = quote[field][index];
        // Gaps stay null, and volume is left alone because only prices follow the drift.
        if (value.is_null() || std::string_view(field) == "volume")
          columns[field].push_back(value);
        else
          columns[field].push_back(value.get<double>() * scale);
      }
    }
  }
  result["timestamp"] = times;
  result["indicators"]["quote"][0] = columns;
  // Only the quote columns were lengthened; adjusted closes and events would still describe the
  // single recorded stretch.
  result["indicators"].erase("adjclose");
  result.erase("events");
  return answer.dump();
}

// Writes the index as three base-26 letters, lowest place first: 0 gives QAAA, 1 gives QBAA, 26
// gives QABA. Names are distinct up to index 17,575.
std::string tickerFor(int index) {
  std::string ticker = "Q";
  for (int rest = index, place = 0; place < 3; ++place, rest /= 26)
    ticker.push_back(static_cast<char>('A' + rest % 26));
  return ticker;
}

// Every row has its own ticker, which matters because the portfolio step waits for exactly
// `kPositions` holdings.
std::string positionsFile() {
  std::string csv = "ticker,quantity,price,date\n";
  for (int index = 0; index < kPositions; ++index)
    csv += tickerFor(index) + "," + std::to_string(1 + index % 9) + ",10,2025-08-01\n";
  return csv;
}

// A finished backtest over the ten years: a gentle walk of equity with a trade every tenth day.
lv::BacktestSummary walkBacktest(const std::vector<lv::MarketCandle> &candles) {
  lv::BacktestSummary summary;
  summary.strategyName = "Walk";
  double peak = 0;
  for (std::size_t index = 0; index < candles.size(); ++index) {
    lv::BacktestPoint point;
    point.id = "p" + std::to_string(index);
    point.date = candles[index].date.substr(0, 10);
    // Equity follows the close, rebased to 100,000: a first close of 50 and a current one of 60
    // give 120,000. The first close must not be zero.
    point.equity = 100'000 * candles[index].close / candles.front().close;
    point.benchmarkEquity = 100'000 + 4.0 * static_cast<double>(index);
    // The peak is raised before the division, so drawdown is never above zero: 90,000 after a peak
    // of 120,000 gives -25.
    peak = std::max(peak, point.equity);
    point.drawdown = (point.equity / peak - 1) * 100;
    summary.points.push_back(std::move(point));
    // A trade closes five bars after it opens, so one without an exit bar is left out. With 12
    // candles, index 0 trades and index 10 does not.
    if (index % 10 == 0 && index + 5 < candles.size()) {
      lv::BacktestTrade trade;
      trade.id = "t" + std::to_string(index);
      trade.ticker = "AAPL";
      trade.entryDate = candles[index].date.substr(0, 10);
      trade.exitDate = candles[index + 5].date.substr(0, 10);
      trade.pnl = candles[index + 5].close - candles[index].close;
      summary.tradeLog.push_back(std::move(trade));
    }
  }
  return summary;
}

// `name` must stay the first member, since `step` and `main` initialise the struct with the name
// alone.
struct StepFigures {
  std::string name;
  double worstFrameMs = 0;
  double settleMs = 0;
  int frames = 0;
  bool settled = false;
};

class Walk {
public:
  explicit Walk(QWidget &window) : window_(window) {}

  // One frame: what is queued for the GUI thread, then a paint of the whole window.
  double frame() {
    // The grab comes last so that it paints the state left by the events just handled. It renders
    // the widget tree directly, with no need for a display.
    const auto start = Clock::now();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QPixmap shot = window_.grab();
    (void)shot;
    return millisecondsSince(start);
  }

  // Runs `act` inside the first frame, then frames until `settled` holds with no worker busy.
  StepFigures step(std::string name, const std::function<void()> &act, const std::function<bool()> &settled) {
    StepFigures figures{std::move(name)};
    const auto start = Clock::now();
    const auto actStart = Clock::now();
    act();
    // The GUI thread cannot paint while `act` runs, so both times count as one freeze: 40 ms of
    // work and a 25 ms frame make 65 ms.
    figures.worstFrameMs = millisecondsSince(actStart) + frame();
    figures.frames = 1;
    while (Clock::now() - start < kSettleLimit) {
      if (settled() && QThreadPool::globalInstance()->activeThreadCount() == 0) {
        // A worker may have posted its result just before the pool went idle. This extra frame
        // delivers it, and the condition is then asked again, because handling that result may
        // have changed it.
        figures.worstFrameMs = std::max(figures.worstFrameMs, frame());
        ++figures.frames;
        figures.settled = settled();
        if (figures.settled)
          break;
      }
      figures.worstFrameMs = std::max(figures.worstFrameMs, frame());
      ++figures.frames;
      // Waits at most a millisecond for the pool, which gives workers time to run between frames,
      // and returns at once if none is busy.
      QThreadPool::globalInstance()->waitForDone(1);
    }
    figures.settleMs = millisecondsSince(start);
    return figures;
  }

private:
  QWidget &window_;
};

// `isVisible` also requires every ancestor to be shown, so fields on hidden pages are passed over.
// Returns null when no field qualifies.
QLineEdit *firstShownField(QWidget &window) {
  for (QLineEdit *field : window.findChildren<QLineEdit *>())
    if (field->isVisible() && field->isEnabled() && !field->isReadOnly())
      return field;
  return nullptr;
}

} // namespace

int main(int argc, char **argv) {
  // Has to be set before QApplication is built, because that is when Qt chooses its platform
  // plugin.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  QApplication app(argc, argv);
  lv::ensureKitResources();
  auto rig = std::make_unique<lv::testing::CoordinatorRig>();
  rig->http->route(lv::testing::kChartPath, 200, tenYearsOfDailyCandles());
  rig->clock->setWall(*lv::parseIso8601("2025-08-25T20:00:00Z"));
  rig->portfolio->createPortfolio("Walk", 1e9, std::nullopt);
  rig->portfolio->importHoldingsCSV(positionsFile());
  // The 200 rules share 57 tickers, so each ticker gets three or four. Thresholds run from 50 to
  // 249, so no two rules are alike.
  for (int index = 0; index < kAlertRules; ++index)
    rig->alerts->create(tickerFor(index % 57), index % 2 ? "price" : "volume", index % 3 ? "above" : "below",
                        50.0 + index, "1d", index % 5 ? "" : "Level from the weekly chart");
  auto program = std::make_unique<lv::bench::BenchMainWindow>(rig->dependencies(), QSize(1440, 900));
  lv::MainWindow &window = program->window();
  Walk walk(window);
  lv::AppCoordinator &c = program->coordinator();
  // The painted chart: the web page has its own benchmark and needs a GPU-less web engine.
  c.chartStore.chartRenderer.set(lv::ChartRenderer::native);
  const auto chartRequests = [&rig] { return rig->chartRequests(); };

  std::vector<StepFigures> steps;
  steps.push_back(walk.step("start to the home page", [&] { program->scenes().show(); },
                            [&] { return !c.bootstrapTask.isActive(); }));
  steps.push_back(walk.step(
      "charts, ten years daily, two studies",
      [&] {
        lv::ChartStudyConfig average;
        average.id = "walk-sma";
        average.kind = lv::ChartStudyKind::sma;
        average.period = 50;
        lv::ChartStudyConfig exponential;
        exponential.id = "walk-ema";
        exponential.kind = lv::ChartStudyKind::ema;
        exponential.period = 20;
        c.chartStore.selectedStudies.set({average, exponential});
        c.tasks().spawn(lv::openChartTicker(c, "AAPL"));
        c.selectedSidebar.set(lv::SidebarItem::charts);
      },
      [&] { return c.chartStore.chartCandles().size() >= static_cast<std::size_t>(kDailyBars); }));
  // Counted before the switch: the daily candles already satisfy a check on bar count, so only a
  // new request shows that the interval change took effect.
  const std::size_t requestsBefore = chartRequests();
  steps.push_back(walk.step(
      "switch the interval to weekly",
      [&] {
        c.chartStore.selectedChartInterval.set("1wk");
        c.tasks().spawn(lv::refreshChartData(c, lv::ChartRefreshReason::intervalChanged));
      },
      [&] { return chartRequests() > requestsBefore; }));
  // Built between steps so that its cost falls into no step's figures. It needs the candles loaded
  // by the chart step.
  const lv::BacktestSummary backtest = walkBacktest(c.chartStore.chartCandles());
  steps.push_back(walk.step(
      "journal with a backtest",
      [&] {
        c.researchStore.backtestRuns.set({backtest});
        c.researchStore.selectedBacktestRun.set(backtest);
        c.selectedSidebar.set(lv::SidebarItem::runs);
      },
      [] { return true; }));
  steps.push_back(walk.step(
      "portfolio with 1,000 positions", [&] { c.selectedSidebar.set(lv::SidebarItem::portfolio); },
      [&] { return c.portfolioStore.portfolio().holdings.size() == static_cast<std::size_t>(kPositions); }));
  steps.push_back(walk.step(
      "alert center with 200 rules", [&] { c.selectedSidebar.set(lv::SidebarItem::alerts); },
      [&] { return c.researchStore.alertCenter().alerts.size() == static_cast<std::size_t>(kAlertRules); }));

  // Looked up only after the alerts step, since the search sees just the fields shown at that
  // moment.
  QLineEdit *field = firstShownField(window);
  // If no field is found, this entry keeps its zeros and prints as not settled.
  StepFigures typing{"20 keys in the alert form"};
  if (field) {
    typing.name += " (" + (field->placeholderText().isEmpty() ? field->objectName() : field->placeholderText()).toStdString() + ")";
    field->setFocus();
    const auto start = Clock::now();
    for (int key = 0; key < kKeystrokes; ++key) {
      const auto keyStart = Clock::now();
      const QString text(QChar('a' + key % 26));
      QKeyEvent press(QEvent::KeyPress, Qt::Key_A + key % 26, Qt::NoModifier, text);
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_A + key % 26, Qt::NoModifier, text);
      // `sendEvent` runs the handlers before it returns, so their time lands in this key's figure
      // together with the frame that follows.
      QApplication::sendEvent(field, &press);
      QApplication::sendEvent(field, &release);
      typing.worstFrameMs = std::max(typing.worstFrameMs, millisecondsSince(keyStart) + walk.frame());
      ++typing.frames;
    }
    // An empty step that lets work started by the last keys finish; its frames count towards the
    // typing figures.
    StepFigures after = walk.step("after typing", [] {}, [] { return true; });
    typing.worstFrameMs = std::max(typing.worstFrameMs, after.worstFrameMs);
    typing.frames += after.frames;
    // The text length is checked too, so keys that never reached the field cannot pass as a fast
    // result.
    typing.settled = after.settled && field->text().size() >= kKeystrokes;
    typing.settleMs = millisecondsSince(start);
  }
  steps.push_back(typing);

  std::printf("%-40s %14s %12s %8s %s\n", "step", "worst frame", "settle", "frames", "");
  for (const StepFigures &figures : steps)
    std::printf("%-40s %11.1f ms %9.1f ms %8d %s\n", figures.name.c_str(), figures.worstFrameMs, figures.settleMs,
                figures.frames, figures.settled ? "" : "NOT SETTLED");
  std::fflush(stdout);
  // The window was built on the rig's dependencies, so it goes first, and both go while the
  // QApplication still exists. `window`, `walk` and `c` must not be used after this.
  program.reset();
  rig.reset();
  return 0;
}
