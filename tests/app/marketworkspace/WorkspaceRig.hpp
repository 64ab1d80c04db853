// Market workspace panes and windows over a scripted chart-API client, hand-driven timers, a scratch
// archive and a scripted chart surface.
#pragma once

#include "app/core/TimerSource.hpp"
#include "app/marketworkspace/MarketPaneChart.hpp"
#include "app/marketworkspace/MarketWorkspaceServices.hpp"
#include "core/foundation/Clock.hpp"
#include "core/foundation/FakeHttpClient.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "core/workspace/MarketWorkspaceArchive.hpp"
#include "tests/support/RecordedChartAnswer.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>
#include <QWidget>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lv::testing {

// Holds a scripted answer back until the test releases it.
class Gate {
public:
  // Counts the caller before blocking, so a test can tell from waiting() that a request has
  // arrived. The predicate covers spurious wake-ups and lets a caller straight through once the
  // gate is open.
  void wait() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    opened_.wait(lock, [this] { return open_; });
  }
  // Opening is permanent: later callers pass without blocking, and a second release changes
  // nothing.
  void release() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  // Counts arrivals so far. It does not fall when the gate opens, so it is not the number still
  // blocked.
  int waiting() {
    std::lock_guard lock(mutex_);
    return waiting_;
  }

private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
  int waiting_ = 0;
};

// Records what the pane hands it; tests speak for the page through `callbacks`.
class ScriptedPaneChart final : public MarketPaneChart {
public:
  // The plain widget stands where the page would be. This class does not delete it, so its
  // lifetime rests with the parent it is given.
  ScriptedPaneChart(MarketPaneChartCallbacks given, QWidget *parent) : callbacks(std::move(given)), view_(new QWidget(parent)) {}
  QWidget *widget() override { return view_; }
  // Keeps the latest inputs only; a test that cares about an earlier set must read it before the
  // next one comes.
  void setInputs(const InteractiveChartInputs &inputs) override { last = inputs; }

  MarketPaneChartCallbacks callbacks;
  InteractiveChartInputs last;

private:
  QWidget *view_;
};

inline std::string chartFixture(const std::string &name) {
  return FakeHttpClient::readFixture(std::string(LV_FIXTURES_DIR) + "/chart-api/" + name);
}

inline const char *const kAaplDaily = "yfinance-rs__history_chart_AAPL.json";
inline const char *const kBbriHourly = "idx-annas820__chart_bbri_5d_1h.json";
inline const char *const kEmptyWindow = "bradjacobs__aapl_chart_no_results.json";
inline const char *const kErrorAnswer = "idx-fzn0x__chart_bbca_1mo_1m_error.json";

// Tests the condition before the clock, so a condition that already holds returns true without
// running any events. It returns false once timeoutMs has passed with the condition still unmet.
template <class Done> bool waitFor(Done done, int timeoutMs = 10'000) {
  QElapsedTimer guard;
  guard.start();
  while (!done()) {
    if (guard.elapsed() > timeoutMs)
      return false;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// Takes several turns because handling one event may post another. It does not wait for other
// threads, so work on the pool needs a waitForDone() first.
inline void drain() {
  for (int turn = 0; turn < 20; ++turn) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

struct WorkspaceRig {
  std::shared_ptr<FakeHttpClient> http = std::make_shared<FakeHttpClient>();
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(dateFromUnixSeconds(1'756'166'400)); // 2025-08-26
  // Built on *clock, so it must stay declared after it: members are initialised in declaration
  // order.
  std::shared_ptr<ManualTimerSource> timers = std::make_shared<ManualTimerSource>(*clock);
  std::shared_ptr<UserDefaults> session = std::make_shared<UserDefaults>();
  std::filesystem::path scratch;
  std::unique_ptr<MarketWorkspaceArchive> archive;
  // Kept so the destructor can open gates that a test left closed.
  std::vector<std::shared_ptr<Gate>> gates;
  QThreadPool pool;
  // Read when services() is called, so a change made later does not reach services already handed
  // out. When false, made.chart is left unset.
  bool scriptedCharts = true;

  WorkspaceRig() {
    // The object's address and the process id keep rigs that exist at the same time apart. Both
    // can recur in a later run, so leftovers are removed before the folder is made.
    scratch = std::filesystem::temp_directory_path() /
              ("lv-workspace-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + "-" +
               std::to_string(QCoreApplication::applicationPid()));
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directories(scratch);
    archive = std::make_unique<MarketWorkspaceArchive>(scratch / "market-workspaces.json");
    // Every ticker answers with the daily AAPL bars unless a test says otherwise.
    http->route("/v8/finance/chart/", testing::recordedChartAs(kAaplDaily));
  }
  // The order matters. A job blocked on a closed gate would keep waitForDone() from returning, so
  // the gates open first. The drain then delivers what the jobs posted, and the folder goes last,
  // when no pool job can still be using it.
  ~WorkspaceRig() {
    for (const auto &gate : gates)
      gate->release();
    pool.waitForDone();
    drain();
    std::filesystem::remove_all(scratch);
  }

  // Answers requests containing `urlPart` with the fixture once `gate` is released.
  std::shared_ptr<Gate> gated(const std::string &urlPart, const std::string &fixture, int status = 200) {
    auto gate = std::make_shared<Gate>();
    gates.push_back(gate);
    // The handler shares ownership of the gate and holds its own answer. It blocks the thread that
    // makes the request, so such a request must come from the pool: on the test's thread it would
    // stop the test before it could call release().
    http->route(urlPart, [gate, answer = testing::recordedChartAs(fixture, status)](const HttpRequest &request) {
      gate->wait();
      return answer(request);
    });
    return gate;
  }
  void serve(const std::string &urlPart, const std::string &fixture, int status = 200) {
    http->route(urlPart, testing::recordedChartAs(fixture, status));
  }

  MarketWorkspaceServices services() {
    MarketWorkspaceServices made;
    made.http = http;
    made.wallClock = clock;
    // Points at the clock's steady part but shares ownership of the whole clock, so the part
    // cannot outlive the object it belongs to.
    made.steadyClock = std::shared_ptr<const SteadyClock>(clock, &clock->steady());
    made.paneSession = session;
    made.timers = timers;
    // A plain pointer into the rig, which must therefore outlive whatever uses these services.
    made.archive = archive.get();
    if (scriptedCharts)
      made.chart = [](MarketPaneChartCallbacks callbacks, QWidget *parent) -> std::unique_ptr<MarketPaneChart> {
        return std::make_unique<ScriptedPaneChart>(std::move(callbacks), parent);
      };
    // Jobs go to the rig's own pool rather than the global one, so waitForDone() covers exactly
    // this rig's work.
    made.runOffThread = [this](std::function<void()> job) { pool.start(std::move(job)); };
    return made;
  }
};

} // namespace lv::testing
