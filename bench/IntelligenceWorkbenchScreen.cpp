// The workbench screen offscreen over 50,000 events and 20,000 captures: one keystroke in the timeline
// filter and the evidence list after a new archive copy, each beside a bare Qt list doing the same.
#include "app/intel/IntelligenceWorkbenchView.hpp"
#include "bench/ScreenBenchMain.hpp"
#include "core/intel/IntelligenceWorkbenchStore.hpp"
#include "tests/app/core/CoordinatorRig.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <QTabWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Times two operations on the workbench view, a filter keystroke and the arrival of a new archive,
// against bare Qt widgets given matching texts. Each benchmark builds its own ScreenBenchRig,
// which generates the archive and shows a view over an empty store folder. Operations are timed on
// the GUI thread from the first call until events are settled and the window repainted. Both
// sides' milliseconds end up in reportScreenBench as counters, while the benchmark's own iteration
// time is the screen's alone.
constexpr int kScreenBenchEvents = 50'000;
constexpr int kScreenBenchCaptures = 20'000;

// "Zürich" is the one word with a z, so the key typed in the timeline benchmark narrows the plain
// list to events whose title drew it.
const char *const kScreenBenchWords[] = {"rates", "Fed", "supply", "tanker", "Zürich", "guidance", "CPI", "payrolls",
                                         "whale", "transfer", "strait", "election", "outlook", "demand", "Café",
                                         "inventory", "semiconductor", "port", "sanctions", "margin"};

// Takes one draw from the shared generator per word, so changing any call's word count shifts all
// text generated after it. Zero words give an empty string.
std::string screenBenchText(std::mt19937 &random, int words) {
  std::string text;
  for (int word = 0; word < words; ++word) {
    if (word)
      text += ' ';
    text += kScreenBenchWords[random() % std::size(kScreenBenchWords)];
  }
  return text;
}

// The fixed seed makes mt19937 repeat the same sequence, so repeated runs of one build measure
// identical text.
lv::IntelligenceArchive screenBenchArchive() {
  std::mt19937 random(61);
  lv::IntelligenceArchive archive;
  archive.captures.reserve(kScreenBenchCaptures);
  for (int index = 0; index < kScreenBenchCaptures; ++index) {
    lv::EvidenceCapture capture;
    char id[40];
    // Index 255 gives "000000FF-0000-4000-A000-000000000255": 36 characters plus the terminator,
    // which fits in the 40 bytes.
    std::snprintf(id, sizeof id, "%08X-0000-4000-A000-%012d", index, index);
    capture.id = id;
    // The length is drawn before the words and ranges from 4 to 23, so titles differ widely in
    // width.
    capture.title = "https://research.example.org/" + screenBenchText(random, 4 + static_cast<int>(random() % 20));
    capture.sourceURL = capture.title;
    capture.retrievedAt = "2025-11-03T09:15:00Z";
    capture.sourceHash = std::string(64, 'a');
    capture.text = screenBenchText(random, 40);
    capture.textHash = std::string(64, 'b');
    capture.storedSource = capture.id + ".source";
    archive.captures.push_back(std::move(capture));
  }
  const char *const tickers[] = {"NVDA", "AAPL", "TSM", "XOM", "JPM"};
  archive.events.reserve(kScreenBenchEvents);
  for (int index = 0; index < kScreenBenchEvents; ++index) {
    lv::IntelligenceEvent event;
    event.id = "event-" + std::to_string(index);
    event.vertical = static_cast<lv::IntelligenceVertical>(index % 7);
    event.title = screenBenchText(random, 3 + static_cast<int>(random() % 8));
    // Tickers fall on every third event and regions on every fourth, so event 12 has both and
    // event 1 neither. Only events with a ticker use up the extra draw.
    if (index % 3 == 0)
      event.ticker = tickers[random() % std::size(tickers)];
    if (index % 4 == 0)
      event.region = "Europe";
    event.occurredAt = "2025-06-12";
    event.publishedAt = "2025-06-12T13:30:00Z";
    event.sourceURL = "https://stats.example.gov/release/" + std::to_string(index);
    event.sourceName = "Statistics office " + std::to_string(index % 40);
    event.detail = screenBenchText(random, 25);
    event.measures = {{"actual", 3.1, "%", "observed"}, {"consensus", 2.9, "%", "assumed"}};
    archive.events.push_back(std::move(event));
  }
  return archive;
}

// Handling one event may post another, such as a layout or paint request, so several turns are
// made. The count is fixed: it does not wait for a worker thread that is still busy.
void settleScreenBench() {
  for (int turn = 0; turn < 3; ++turn) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

double screenBenchMs(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// One key as the user types it, so the field emits textEdited.
void screenBenchKey(QWidget *field, int key, const QString &text) {
  // sendEvent delivers synchronously and does not take ownership, so both events can live on the
  // stack and the press is fully handled before the release.
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(field, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(field, &release);
}

// Member order matters: the coordinator's initializer reads rig, and destruction runs in reverse,
// so the view goes first, while the coordinator, store and folder it was built on still exist.
struct ScreenBenchRig {
  lv::testing::CoordinatorRig rig;
  lv::testing::TempFolder storeFolder;
  // The coordinator's own worker pool, as in the app: off-thread work leaves the GUI thread.
  std::unique_ptr<lv::AppCoordinator> coordinator = [this] {
    lv::AppDependencies deps = rig.dependencies();
    deps.executor = {};
    return std::make_unique<lv::AppCoordinator>(false, std::move(deps));
  }();
  std::shared_ptr<lv::IntelligenceWorkbenchStore> store;
  // Kept as the master copy that the benchmarks apply or duplicate, so generating it stays outside
  // the timed part.
  lv::IntelligenceArchive prototype = screenBenchArchive();
  std::unique_ptr<lv::IntelligenceWorkbenchView> view;

  ScreenBenchRig() {
    lv::IntelligenceWorkbenchStore::Seams seams;
    seams.http = rig.http;
    seams.clock = rig.clock;
    store = std::make_shared<lv::IntelligenceWorkbenchStore>(storeFolder.path / "intelligence", seams);
    view = std::make_unique<lv::IntelligenceWorkbenchView>(*coordinator, nullptr, store);
    view->resize(1280, 900);
    view->show();
    // The first load of the empty folder.
    lv::testing::runUntil([this] { return view->archiveGeneration() > 0; });
    settleScreenBench();
  }
  // Finds the field by its exact placeholder text, so rewording that text in the view makes this
  // return null and the timeline benchmark stop with an error.
  QLineEdit *filterField() const {
    for (QLineEdit *field : view->findChildren<QLineEdit *>())
      if (field->placeholderText() == "Filter title, ticker, region or source")
        return field;
    return nullptr;
  }
};

// Missing parts still leave their separators: event 1, without ticker or region, becomes its
// title, three spaces and "Statistics office 1".
QStringList screenBenchTitles(const lv::IntelligenceArchive &archive, bool events) {
  QStringList titles;
  if (events) {
    for (const lv::IntelligenceEvent &event : archive.events)
      titles.push_back(QString::fromStdString(event.title + " " + event.ticker.value_or("") + " " +
                                              event.region.value_or("") + " " + event.sourceName));
  } else {
    for (const lv::EvidenceCapture &capture : archive.captures)
      titles.push_back(QString::fromStdString(capture.title + "\n" + capture.retrievedAt));
  }
  return titles;
}

void reportScreenBench(benchmark::State &state, const std::vector<double> &screen, const std::vector<double> &plain,
                       double budget) {
  double screenSum = 0;
  double plainSum = 0;
  for (double ms : screen)
    screenSum += ms;
  for (double ms : plain)
    plainSum += ms;
  // Both sums are divided by the screen's sample count, so callers must pass vectors of equal
  // length. Screen times 30 and 50 against plain times 10 and 10 give 40, 10, a ratio of 4 and a
  // worst of 50. The budget is only reported.
  const double count = static_cast<double>(std::max<std::size_t>(1, screen.size()));
  state.counters["screen_ms"] = screenSum / count;
  state.counters["plain_ms"] = plainSum / count;
  state.counters["ratio"] = plainSum > 0 ? screenSum / plainSum : 0;
  state.counters["worst_ms"] = screen.empty() ? 0 : *std::max_element(screen.begin(), screen.end());
  state.counters["budget_ms"] = budget;
}

// Types one character into the filter, or erases it, then delivers what follows and repaints the
// window; the peer does the same to a line edit driving a proxy-filtered list of the joined texts.
void BM_TimelineFilterKeystroke(benchmark::State &state) {
  ScreenBenchRig bench;
  bench.view->applyArchive(bench.prototype);
  bench.view->tabs()->setCurrentIndex(1);
  settleScreenBench();
  QLineEdit *field = bench.filterField();
  QStringListModel plainModel(screenBenchTitles(bench.prototype, true));
  QSortFilterProxyModel plainFilter;
  plainFilter.setSourceModel(&plainModel);
  plainFilter.setFilterCaseSensitivity(Qt::CaseInsensitive);
  QWidget plainWindow;
  plainWindow.resize(1280, 900);
  // The window owns both widgets and is declared after the models, so the list is destroyed before
  // the filter it shows.
  auto *plainField = new QLineEdit(&plainWindow);
  auto *plainList = new QListView(&plainWindow);
  plainList->setGeometry(0, 40, 1280, 860);
  plainList->setModel(&plainFilter);
  plainList->setUniformItemSizes(true);
  QObject::connect(plainField, &QLineEdit::textEdited, &plainFilter, &QSortFilterProxyModel::setFilterFixedString);
  plainWindow.show();
  settleScreenBench();
  if (!field) {
    state.SkipWithError("no timeline filter field");
    return;
  }
  std::vector<double> screen;
  std::vector<double> plain;
  // Shared by both sides and flipped only after each has had its key, so both type "z" in one
  // iteration and both erase it in the next.
  bool typed = false;
  const auto keystroke = [&typed](QWidget *target, QWidget *window) {
    const auto start = std::chrono::steady_clock::now();
    if (typed)
      screenBenchKey(target, Qt::Key_Backspace, QString());
    else
      screenBenchKey(target, Qt::Key_Z, "z");
    settleScreenBench();
    // repaint paints at once, where update would only queue it and leave the painting outside the
    // measured time.
    window->repaint();
    return screenBenchMs(start);
  };
  for (auto _ : state) {
    screen.push_back(keystroke(field, bench.view.get()));
    plain.push_back(keystroke(plainField, &plainWindow));
    typed = !typed;
    // Manual time is given in seconds, hence the division of the milliseconds.
    state.SetIterationTime(screen.back() / 1e3);
  }
  // The flag was flipped after the last key, so it tells which text the form must hold. After the
  // registered 40 iterations it is false and the query must be empty.
  if (bench.view->form().query != (typed ? "z" : ""))
    state.SkipWithError("the filter did not follow the keys");
  reportScreenBench(state, screen, plain, 50);
  state.counters["events"] = static_cast<double>(bench.view->archive().events.size());
}

// A new archive copy arrives on the Evidence tab (the copy made beforehand, untimed); timed until the
// list holds it and the window is repainted. The peer sets a bare list's model to the same titles.
void BM_EvidenceListAfterArchiveCopy(benchmark::State &state) {
  ScreenBenchRig bench;
  bench.view->tabs()->setCurrentIndex(0);
  settleScreenBench();
  QListView *list = bench.view->tabs()->widget(0)->findChild<QListView *>();
  const QStringList titles = screenBenchTitles(bench.prototype, false);
  QStringListModel plainModel;
  QListView plainList;
  plainList.setModel(&plainModel);
  plainList.setUniformItemSizes(true);
  plainList.resize(340, 860);
  plainList.show();
  settleScreenBench();
  std::vector<double> screen;
  std::vector<double> plain;
  std::vector<double> applied;
  for (auto _ : state) {
    lv::IntelligenceArchive copy = bench.prototype;
    QStringList plainCopy = titles;
    // Qt string lists share their storage until written. Detaching here pays for the separate
    // element array before the clock starts.
    plainCopy.detach();
    auto start = std::chrono::steady_clock::now();
    bench.view->applyArchive(std::move(copy));
    // Read from the same start as the screen time below, so the apply time is a part of that
    // figure and not an addition to it.
    applied.push_back(screenBenchMs(start));
    settleScreenBench();
    bench.view->repaint();
    screen.push_back(screenBenchMs(start));
    start = std::chrono::steady_clock::now();
    plainModel.setStringList(std::move(plainCopy));
    settleScreenBench();
    plainList.repaint();
    plain.push_back(screenBenchMs(start));
    state.SetIterationTime(screen.back() / 1e3);
  }
  // The null test comes first because the lookup above may find no list.
  if (!list || list->model()->rowCount() != kScreenBenchCaptures)
    state.SkipWithError("the evidence list does not hold every capture");
  reportScreenBench(state, screen, plain, 100);
  double appliedSum = 0;
  for (double ms : applied)
    appliedSum += ms;
  // The copy's swap with its predecessor (whose freeing it includes) and the tabs' refresh, before any paint.
  state.counters["apply_ms"] = applied.empty() ? 0 : appliedSum / static_cast<double>(applied.size());
}

// The iteration count is fixed and even, so typing and erasing are averaged in equal shares, 20 of
// each.
BENCHMARK(BM_TimelineFilterKeystroke)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);
BENCHMARK(BM_EvidenceListAfterArchiveCopy)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

} // namespace

int main(int argc, char **argv) { return lv::bench::runScreenBenchmarks(argc, argv); }
