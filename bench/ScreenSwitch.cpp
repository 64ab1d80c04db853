// Sidebar switches of the main window timed inside the program, on the display it runs on: from the
// click's delivery to the end of the first and of the last frame that paints the new screen, and to
// the first frame of the web chart that shows the chart; beside it a plain Qt page switch as the floor.
// Then Charts clicked within 0.1 s of a second start: its times, how far the chart moved once drawn,
// and how many chart requests each Charts appearance sent.
//   bench_ScreenSwitch [WIDTHxHEIGHT] [later rounds]
#include "app/chartworkspace/ChartCanvas.hpp"
#include "app/chartworkspace/ChartView.hpp"
#include "app/kit/KitImages.hpp"
#include "app/shell/AppShellView.hpp"
#include "app/shell/ShellValues.hpp"
#include "app/webchart/InteractiveChartView.hpp"
#include "bench/BenchMainWindow.hpp"
#include "tests/app/core/CoordinatorRig.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QQuickWidget>
#include <QStackedWidget>
#include <QTextEdit>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>
#include <dirent.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kQuiet{500};   // no paint of the screen this long: settled
constexpr std::chrono::milliseconds kLimit{8000};  // a visit that has not settled by then is marked
constexpr int kFloorWidgets = 300;
constexpr int kFloorRounds = 7;

double msBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// The area the blinking caret of the window's focused field repaints, in the window's coordinates:
// the caret with the few pixels either side a field repaints with it. Empty unless a field inside
// `screen` has the keyboard.
QRect caretArea(QWidget &window, QWidget &screen) {
  QWidget *focused = window.focusWidget();
  if (!focused || !screen.isAncestorOf(focused))
    return {};
  // Spin boxes and editable combo boxes keep the focus themselves and draw the caret in their line edit.
  QWidget *owner = focused;
  if (!qobject_cast<QLineEdit *>(owner) && !qobject_cast<QPlainTextEdit *>(owner) && !qobject_cast<QTextEdit *>(owner))
    owner = focused->findChild<QLineEdit *>(QString(), Qt::FindDirectChildrenOnly);
  if (!owner)
    return {};
  const QRect caret = owner->inputMethodQuery(Qt::ImCursorRectangle).toRect();
  if (caret.isEmpty())
    return {};
  // Text edits answer in their viewport's coordinates.
  QWidget *from = owner;
  if (auto *area = qobject_cast<QAbstractScrollArea *>(owner))
    from = area->viewport();
  return QRect(from->mapTo(&window, caret.topLeft()), caret.size()).adjusted(-6, -2, 6, 2);
}

// Watches every event: which frames (a top-level's update request, painted and flushed inside its
// delivery) paint inside the watched screen and inside a web view, and when each such frame ended.
// A frame that painted nothing of the screen outside the focused field's caret is its blink, not
// content: it is counted apart, so that a screen with a blinking caret still settles.
class TimedApplication final : public QApplication {
public:
  using QApplication::QApplication;

  // The screen whose paints count; asked at each paint, since a switch may land a turn later.
  std::function<QWidget *()> watched;
  std::vector<Clock::time_point> screenFrames;
  std::vector<Clock::time_point> webFrames;
  double flushMs = 0; // time inside every frame of the window since the last reset
  int frames = 0;
  int caretFrames = 0;

  void reset(std::function<QWidget *()> screen) {
    watched = std::move(screen);
    screenFrames.clear();
    webFrames.clear();
    flushMs = 0;
    frames = 0;
    caretFrames = 0;
  }

  bool notify(QObject *receiver, QEvent *event) override {
    if (event->type() == QEvent::Paint && watched && receiver->isWidgetType()) {
      auto *widget = static_cast<QWidget *>(receiver);
      QWidget *screen = watched();
      if (screen && (widget == screen || screen->isAncestorOf(widget))) {
        paintedScreen_ = true;
        const QRect exposed = static_cast<QPaintEvent *>(event)->rect();
        paintedRect_ |= QRect(widget->mapTo(widget->window(), exposed.topLeft()), exposed.size());
        for (QWidget *up = widget; up; up = up->parentWidget())
          if (qobject_cast<lv::InteractiveChartView *>(up)) {
            paintedWeb_ = true;
            break;
          }
      }
    }
    if (event->type() != QEvent::UpdateRequest || !receiver->isWidgetType() ||
        !static_cast<QWidget *>(receiver)->isWindow())
      return QApplication::notify(receiver, event);
    const bool outer = !inFrame_;
    if (outer) {
      inFrame_ = true;
      paintedScreen_ = paintedWeb_ = false;
      paintedRect_ = QRect();
    }
    const auto start = Clock::now();
    const bool result = QApplication::notify(receiver, event);
    const auto end = Clock::now();
    if (outer) {
      inFrame_ = false;
      flushMs += msBetween(start, end);
      ++frames;
      QWidget *screen = paintedScreen_ && watched ? watched() : nullptr;
      if (screen && !paintedWeb_ && caretArea(*static_cast<QWidget *>(receiver), *screen).contains(paintedRect_))
        ++caretFrames;
      else if (paintedScreen_)
        screenFrames.push_back(end);
      if (paintedWeb_)
        webFrames.push_back(end);
    }
    return result;
  }

private:
  bool inFrame_ = false;
  bool paintedScreen_ = false;
  bool paintedWeb_ = false;
  QRect paintedRect_; // what the frame painted of the screen, in the window's coordinates
};

TimedApplication *timedApp() { return static_cast<TimedApplication *>(QCoreApplication::instance()); }

// Runs the event loop as the program does until `done` holds or `limit` passes: it blocks when nothing
// is queued, so what the program does once idle (the shell's preparations) happens here too. The
// overload of processEvents with a time limit never blocks; a 5 ms tick wakes the wait instead.
bool spinUntil(const std::function<bool()> &done, std::chrono::milliseconds limit) {
  const auto start = Clock::now();
  QTimer tick;
  tick.start(5);
  while (!done()) {
    if (Clock::now() - start > limit)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

void spinFor(std::chrono::milliseconds span) {
  spinUntil([] { return false; }, span);
}

void click(QWidget &target) {
  const QPointF centre = QRectF(target.rect()).center();
  const QPointF global = target.mapToGlobal(centre);
  QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&target, &press);
  QApplication::sendEvent(&target, &release);
}

// The first web chart inside `screen` whose frame shows more than its page's plain background.
bool webChartShowsChart(QWidget &screen) {
  for (auto *view : screen.findChildren<lv::InteractiveChartView *>()) {
    if (!view->isVisible())
      continue;
    auto *quick = qobject_cast<QQuickWidget *>(view->focusProxy());
    if (!quick)
      continue;
    const QImage frame = quick->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    if (frame.isNull())
      continue;
    const QRgb background = lv::kChartPageBackground.rgb() & 0xffffff;
    int differing = 0;
    for (int y = frame.height() / 4; y < frame.height() * 3 / 4; y += 3)
      for (int x = frame.width() / 4; x < frame.width() * 3 / 4; x += 3)
        if ((frame.pixel(x, y) & 0xffffff) != background)
          ++differing;
    if (differing > 200)
      return true;
  }
  return false;
}

struct Visit {
  std::optional<double> firstPaint;
  std::optional<double> lastPaint;
  std::optional<double> chartDrawn;
  double flushMs = 0;
  int frames = 0;
  int caretFrames = 0; // frames that only blinked the focused field's caret
  bool settled = false;
  long rssGrowthKb = 0;
  std::size_t chartFetches = 0; // chart requests sent from the click to the end of the wait
  int chartShiftPx = 0;         // how far the chart canvas moved in the window after the screen first painted
};

// The chart requests the rig's fake has answered so far.
std::size_t chartRequests(const lv::testing::CoordinatorRig &rig) {
  std::size_t count = 0;
  for (const auto &request : rig.http->requests())
    count += request.url.find(lv::testing::kChartPath) != std::string::npos ? 1 : 0;
  return count;
}

long residentKb(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0)
      return std::stol(line.substr(6));
  return 0;
}

// The resident memory of the web engine's helper processes started by this one.
long webProcessesKb() {
  long total = 0;
  const int self = getpid();
  DIR *proc = opendir("/proc");
  if (!proc)
    return 0;
  while (dirent *entry = readdir(proc)) {
    const int pid = std::atoi(entry->d_name);
    if (pid <= 0)
      continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto close = text.rfind(')');
    if (close == std::string::npos)
      continue;
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    int parent = 0;
    rest >> state >> parent;
    std::ifstream cmd("/proc/" + std::to_string(pid) + "/cmdline");
    std::string line((std::istreambuf_iterator<char>(cmd)), {});
    if (line.find("QtWebEngineProcess") == std::string::npos)
      continue;
    // Children and grandchildren (the zygote's renderers) of this process.
    std::ifstream parentStat("/proc/" + std::to_string(parent) + "/stat");
    std::string parentText((std::istreambuf_iterator<char>(parentStat)), {});
    int grand = 0;
    if (const auto pclose = parentText.rfind(')'); pclose != std::string::npos) {
      std::istringstream prest(parentText.substr(pclose + 2));
      char pstate = 0;
      prest >> pstate >> grand;
    }
    if (parent == self || grand == self || parent == 0)
      total += residentKb(pid);
  }
  closedir(proc);
  return total;
}

std::string loadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// With LV_SWITCH_MARKS set, each switch's click and the end of its wait go to stderr in seconds of the
// monotonic clock, the one `perf record -k CLOCK_MONOTONIC` stamps samples with, so that
// `perf report --time FROM,TO` can cut a profile down to one switch.
void mark(lv::SidebarItem item, const char *what, Clock::time_point at) {
  static const bool wanted = qEnvironmentVariableIsSet("LV_SWITCH_MARKS");
  if (wanted)
    std::fprintf(stderr, "switch %s %s %.6f\n", std::string(lv::toRaw(item)).c_str(), what,
                 std::chrono::duration<double>(at.time_since_epoch()).count());
}

// One switch to `item` by a click on its sidebar row.
Visit timeSwitch(lv::AppShellView &shell, QWidget &row, lv::SidebarItem item, const lv::testing::CoordinatorRig &rig) {
  TimedApplication &app = *timedApp();
  const std::size_t fetchesBefore = chartRequests(rig);
  std::optional<int> canvasTopLeast;
  std::optional<int> canvasTopMost;
  const bool chart = item == lv::SidebarItem::charts;
  const long rssBefore = residentKb(getpid());
  const auto target = [&shell, item]() -> QWidget * {
    return shell.shownItem() == item ? shell.currentScreen() : nullptr;
  };
  app.reset(target);
  const auto clicked = Clock::now();
  mark(item, "clicked", clicked);
  click(row);
  Visit visit;
  std::optional<Clock::time_point> drawn;
  std::size_t checkedWebFrames = 0;
  const auto settled = [&] {
    // Where the chart canvas sits in the window at each turn once the screen has painted.
    if (QWidget *screen = target(); chart && screen && !app.screenFrames.empty())
      if (auto *view = qobject_cast<lv::ChartView *>(screen) ? qobject_cast<lv::ChartView *>(screen)
                                                             : screen->findChild<lv::ChartView *>();
          view && view->canvas()) {
        const int top = view->canvas()->mapTo(screen->window(), QPoint(0, 0)).y();
        canvasTopLeast = std::min(canvasTopLeast.value_or(top), top);
        canvasTopMost = std::max(canvasTopMost.value_or(top), top);
      }
    if (chart && !drawn && app.webFrames.size() > checkedWebFrames) {
      checkedWebFrames = app.webFrames.size();
      if (QWidget *screen = target(); screen && webChartShowsChart(*screen))
        drawn = app.webFrames.back();
    }
    if (app.screenFrames.empty() || (chart && !drawn))
      return false;
    return Clock::now() - app.screenFrames.back() > kQuiet;
  };
  visit.settled = spinUntil(settled, kLimit);
  mark(item, "waited", Clock::now());
  if (!app.screenFrames.empty()) {
    visit.firstPaint = msBetween(clicked, app.screenFrames.front());
    visit.lastPaint = msBetween(clicked, app.screenFrames.back());
  }
  if (drawn)
    visit.chartDrawn = msBetween(clicked, *drawn);
  visit.flushMs = app.flushMs;
  visit.frames = app.frames;
  visit.caretFrames = app.caretFrames;
  visit.rssGrowthKb = residentKb(getpid()) - rssBefore;
  visit.chartFetches = chartRequests(rig) - fetchesBefore;
  if (canvasTopLeast)
    visit.chartShiftPx = *canvasTopMost - *canvasTopLeast;
  app.reset({});
  return visit;
}

// The floor: a plain window switching between two pages of 300 widgets, and replacing its page with
// a new one of 300, each by a button click.
struct Floor {
  std::vector<double> switchMs;
  std::vector<double> rebuildMs;
};

QWidget *floorPage(int seed) {
  auto *page = new QWidget;
  auto *grid = new QGridLayout(page);
  for (int index = 0; index < kFloorWidgets; ++index) {
    QWidget *widget = nullptr;
    const QString text = QStringLiteral("Item %1-%2").arg(seed).arg(index);
    switch (index % 3) {
    case 0:
      widget = new QLabel(text);
      break;
    case 1:
      widget = new QPushButton(text);
      break;
    default:
      widget = new QLineEdit(text);
      break;
    }
    grid->addWidget(widget, index / 12, index % 12);
  }
  return page;
}

Floor measureFloor(QSize size) {
  TimedApplication &app = *timedApp();
  QWidget window;
  window.resize(size);
  auto *column = new QVBoxLayout(&window);
  auto *flip = new QPushButton(QStringLiteral("Switch"));
  auto *rebuild = new QPushButton(QStringLiteral("Rebuild"));
  column->addWidget(flip);
  column->addWidget(rebuild);
  auto *stack = new QStackedWidget;
  column->addWidget(stack, 1);
  stack->addWidget(floorPage(0));
  stack->addWidget(floorPage(1));
  int seed = 2;
  QObject::connect(flip, &QPushButton::clicked, [stack] { stack->setCurrentIndex(1 - stack->currentIndex()); });
  QObject::connect(rebuild, &QPushButton::clicked, [stack, &seed] {
    QWidget *old = stack->currentWidget();
    stack->addWidget(floorPage(seed++));
    stack->setCurrentIndex(stack->count() - 1);
    stack->removeWidget(old);
    old->deleteLater();
  });
  window.show();
  spinFor(std::chrono::milliseconds(800));
  Floor floor;
  const auto once = [&](QPushButton *button, std::vector<double> &into) {
    const auto clicked = Clock::now();
    app.reset([stack] { return stack->currentWidget(); });
    click(*button);
    spinUntil([&] { return !app.screenFrames.empty(); }, kLimit);
    if (!app.screenFrames.empty())
      into.push_back(msBetween(clicked, app.screenFrames.front()));
    app.reset({});
    spinFor(std::chrono::milliseconds(150));
  };
  for (int round = 0; round < kFloorRounds; ++round) {
    once(flip, floor.switchMs);
    once(rebuild, floor.rebuildMs);
  }
  return floor;
}

double median(std::vector<double> values) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string figure(const std::optional<double> &value) {
  if (!value)
    return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", *value);
  return text;
}

} // namespace

int main(int argc, char **argv) {
  QSize size(1600, 1000);
  int laterRounds = 3;
  if (argc > 1) {
    int width = 0, height = 0;
    if (std::sscanf(argv[1], "%dx%d", &width, &height) == 2)
      size = QSize(width, height);
  }
  if (argc > 2)
    laterRounds = std::max(1, std::atoi(argv[2]));
  qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  TimedApplication app(argc, argv);
  const std::string loadAtStart = loadAverage();
  lv::ensureKitResources();

  const Floor floor = measureFloor(size);

  auto rig = std::make_unique<lv::testing::CoordinatorRig>();
  rig->http->route(lv::testing::kChartPath, lv::testing::recordedChartAs("yfinance-rs__history_chart_AAPL.json"));
  lv::AppDependencies dependencies = rig->dependencies();
  dependencies.timers = {}; // Qt's timers, as in the program
  auto program = std::make_unique<lv::bench::BenchMainWindow>(std::move(dependencies), size);
  lv::AppCoordinator &coordinator = program->coordinator();
  lv::MainWindow &window = program->window();
  program->scenes().show();
  lv::AppShellView *shell = window.findChild<lv::AppShellView *>();
  if (!shell) {
    std::fprintf(stderr, "no shell in the main window\n");
    return 1;
  }
  // The user reads the home page for a few seconds before the first click, as the start-up finishes.
  spinUntil([&] { return !coordinator.bootstrapTask.isActive(); }, kLimit);
  spinFor(std::chrono::milliseconds(3000));

  const auto rowOf = [&](lv::SidebarItem item) -> QWidget * {
    return shell->findChild<QAbstractButton *>(QString::fromStdString(lv::sidebarIdentifier(item)));
  };
  struct Row {
    lv::SidebarItem item;
    Visit first;
    std::vector<Visit> later;
  };
  std::vector<Row> rows;
  for (const lv::SidebarItem item : lv::sidebarNavigationOrder())
    rows.push_back({item, {}, {}});
  // First visits in sidebar order (home was shown at start), then rounds of later visits.
  for (Row &row : rows) {
    if (row.item == lv::SidebarItem::home)
      continue;
    row.first = timeSwitch(*shell, *rowOf(row.item), row.item, *rig);
  }
  for (int round = 0; round < laterRounds; ++round)
    for (Row &row : rows)
      row.later.push_back(timeSwitch(*shell, *rowOf(row.item), row.item, *rig));
  const long guiKb = residentKb(getpid());
  const long webKb = webProcessesKb();
  const bool glWindow = window.windowHandle() && window.windowHandle()->surfaceType() != QSurface::RasterSurface;

  std::printf("size %dx%d, platform %s, QTWEBENGINE_CHROMIUM_FLAGS=\"%s\", load %s -> %s\n", size.width(),
              size.height(), qPrintable(QGuiApplication::platformName()),
              qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").constData(), loadAtStart.c_str(), loadAverage().c_str());
  std::printf("window surface after the web chart: %s\n", glWindow ? "OpenGL (window composed through GL)" : "raster");
  std::printf("floor: plain page switch, 300 widgets: median %.1f ms (min %.1f, max %.1f); page rebuilt: median %.1f ms\n",
              median(floor.switchMs), *std::min_element(floor.switchMs.begin(), floor.switchMs.end()),
              *std::max_element(floor.switchMs.begin(), floor.switchMs.end()), median(floor.rebuildMs));
  std::printf("%-14s | %-28s | %-34s | %-31s | %s\n", "screen", "first visit: first/last/chart",
              "later visits (median of rounds)", "kept: RSS growth at first visit", "caret blinks set aside");
  for (const Row &row : rows) {
    std::vector<double> first, last, chart, flush;
    bool settled = true;
    int caretFrames = row.first.caretFrames;
    for (const Visit &visit : row.later) {
      caretFrames += visit.caretFrames;
      if (visit.firstPaint)
        first.push_back(*visit.firstPaint);
      if (visit.lastPaint)
        last.push_back(*visit.lastPaint);
      if (visit.chartDrawn)
        chart.push_back(*visit.chartDrawn);
      flush.push_back(visit.flushMs / std::max(1, visit.frames));
      settled = settled && visit.settled;
    }
    const auto med = [](const std::vector<double> &values) -> std::optional<double> {
      if (values.empty())
        return std::nullopt;
      return median(values);
    };
    const bool home = row.item == lv::SidebarItem::home;
    std::printf("%-14s | %5s / %5s / %5s ms %-6s | %5s / %5s / %5s ms, %4.1f ms/frame %-4s | %-31s | %d\n",
                std::string(lv::toRaw(row.item)).c_str(), home ? "start" : figure(row.first.firstPaint).c_str(),
                home ? "" : figure(row.first.lastPaint).c_str(), figure(row.first.chartDrawn).c_str(),
                home || row.first.settled ? "" : "UNSET", figure(med(first)).c_str(), figure(med(last)).c_str(),
                figure(med(chart)).c_str(), median(flush), settled ? "" : "UNSET",
                home ? "-" : (std::to_string(row.first.rssGrowthKb / 1024) + " MB").c_str(), caretFrames);
  }
  std::printf("resident at the end: GUI process %ld MB, web engine processes %ld MB\n", guiKb / 1024, webKb / 1024);
  for (const Row &row : rows) {
    if (row.item != lv::SidebarItem::charts)
      continue;
    std::string later;
    for (const Visit &visit : row.later)
      later += (later.empty() ? "" : ", ") + std::to_string(visit.chartFetches);
    std::printf("chart requests on appearing: first visit %zu, later visits %s; chart moved after the first paint: "
                "first visit %d px\n",
                row.first.chartFetches, later.c_str(), row.first.chartShiftPx);
  }
  std::fflush(stdout);
  program.reset();
  spinFor(std::chrono::milliseconds(200));
  rig.reset();

  // A second start, Charts clicked 0.1 s after the window shows: before the start-up's chart load has
  // answered and before any idle moment prepared the screen.
  auto earlyRig = std::make_unique<lv::testing::CoordinatorRig>();
  earlyRig->http->route(lv::testing::kChartPath, lv::testing::recordedChartAs("yfinance-rs__history_chart_AAPL.json"));
  lv::AppDependencies earlyDependencies = earlyRig->dependencies();
  earlyDependencies.timers = {};
  auto early = std::make_unique<lv::bench::BenchMainWindow>(std::move(earlyDependencies), size);
  early->scenes().show();
  const auto shownAt = Clock::now();
  lv::AppShellView *earlyShell = early->window().findChild<lv::AppShellView *>();
  if (!earlyShell) {
    std::fprintf(stderr, "no shell in the second main window\n");
    return 1;
  }
  spinUntil([&] { return Clock::now() - shownAt >= std::chrono::milliseconds(100); }, kLimit);
  auto *chartsRow = earlyShell->findChild<QAbstractButton *>(
      QString::fromStdString(lv::sidebarIdentifier(lv::SidebarItem::charts)));
  const double clickedAfter = msBetween(shownAt, Clock::now());
  const Visit soon = timeSwitch(*earlyShell, *chartsRow, lv::SidebarItem::charts, *earlyRig);
  std::printf("charts clicked %.0f ms after the window showed: first / last paint / chart drawn %s / %s / %s ms%s, "
              "chart requests from the click %zu (%zu since start), chart moved after the first paint %d px\n",
              clickedAfter, figure(soon.firstPaint).c_str(), figure(soon.lastPaint).c_str(),
              figure(soon.chartDrawn).c_str(), soon.settled ? "" : " UNSET", soon.chartFetches,
              chartRequests(*earlyRig), soon.chartShiftPx);
  std::fflush(stdout);
  early.reset();
  spinFor(std::chrono::milliseconds(200));
  earlyRig.reset();
  return 0;
}
