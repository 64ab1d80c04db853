// Every window as the program builds it, laid out offscreen at its minimum size and at a roomy size:
// no text may need more room than it has, and nothing may lie where the user cannot see or scroll to it.
#include "app/core/AppScenes.hpp"
#include "app/core/ChartStore.hpp"
#include "app/core/MainWindow.hpp"
#include "app/marketworkspace/MarketWorkspaceView.hpp"
#include "app/onboarding/OnboardingView.hpp"
#include "app/shell/ScreenRegistry.hpp"
#include "tests/app/core/CoordinatorRig.hpp"
#include "tests/app/shell/LayoutAudit.hpp"

#include <QMainWindow>
#include <QPixmap>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace lv {
namespace {

using namespace lv::testing;

// The coordinator started on fakes over a scratch folder, with the application's own windows.
struct FitRig {
  CoordinatorRig base;
  std::unique_ptr<AppCoordinator> coordinator;
  std::unique_ptr<AppScenes> scenes;

  // Without a step onboarding is already done; with one, the first-run card stands at that step.
  explicit FitRig(std::optional<std::int64_t> onboardingStep) {
    if (onboardingStep)
      base.defaults->set(kOnboardingStepKey, *onboardingStep);
    else
      base.environment["LUMBREVAULT_SKIP_ONBOARDING"] = "1";
    coordinator = base.make(true);
    EXPECT_TRUE(finishStart(*coordinator));
    scenes = std::make_unique<AppScenes>(*coordinator, LaunchOptions{}, defaultSceneContents(), std::function<void()>{});
  }
  ~FitRig() { scenes.reset(); }

  void settle() {
    for (int round = 0; round < 10; ++round) {
      drainEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }

  QMainWindow &mainWindow(SidebarItem item) {
    scenes->openWindow(kMainWindowID);
    coordinator->selectedSidebar.set(item);
    settle();
    return scenes->mainWindow();
  }
  QMainWindow &groupWindow(std::string_view identifier) {
    scenes->openWindow(identifier);
    settle();
    return *scenes->windowsOf(identifier).back();
  }
};

// What a case lays out: the window, the widget whose size the minimum is stated for, and the part
// of the window to walk.
struct Opened {
  QWidget *window = nullptr;
  QWidget *content = nullptr;
  QWidget *root = nullptr;
};

struct WindowCase {
  std::string description;
  QSize minimum; // of the content
  std::function<Opened(FitRig &)> open;
  std::optional<std::int64_t> onboardingStep;
};

Opened ofMainWindow(QMainWindow &window) { return {&window, window.centralWidget(), window.centralWidget()}; }

std::vector<WindowCase> windowCases() {
  const QSize main(kMainWindowMinimumWidth, kMainWindowMinimumHeight);
  std::vector<WindowCase> cases;
  for (const EnumCase<SidebarItem> &item : kSidebarItemCases)
    cases.push_back({"main window, " + std::string(item.raw), main,
                     [value = item.value](FitRig &rig) { return ofMainWindow(rig.mainWindow(value)); }});
  for (std::int64_t step = 0; step <= 3; ++step)
    cases.push_back({"onboarding step " + std::to_string(step + 1), main,
                     [](FitRig &rig) {
                       Opened opened = ofMainWindow(rig.mainWindow(SidebarItem::home));
                       opened.root = opened.window->findChild<OnboardingView *>("onboarding_view");
                       return opened;
                     },
                     step});
  // The style editor of the drawing toolbar shows only while there is an annotation.
  cases.push_back({"main window, charts with an annotation", main, [](FitRig &rig) {
                     ChartDrawing note;
                     note.id = "fit-note";
                     note.kind = ChartDrawingKind::text;
                     note.label = "Support retest";
                     note.start = {"2024-05-01", 190};
                     note.end = note.start;
                     note.color = "#f5b85b";
                     rig.coordinator->chartStore.interactiveDrawings.set({note});
                     return ofMainWindow(rig.mainWindow(SidebarItem::charts));
                   }});
  // A replay adds its tag to the badge row, which then needs more than the chart column's width.
  cases.push_back({"main window, charts during a replay", main, [](FitRig &rig) {
                     QMainWindow &window = rig.mainWindow(SidebarItem::charts);
                     // Only once the screen's own load has applied its candles.
                     rig.coordinator->chartStore.replayModeEnabled.set(true);
                     rig.settle();
                     return ofMainWindow(window);
                   }});
  // The native chart brings its own range, scale and export strip.
  cases.push_back({"main window, charts on the native renderer", main, [](FitRig &rig) {
                     rig.coordinator->chartStore.chartRenderer.set(ChartRenderer::native);
                     return ofMainWindow(rig.mainWindow(SidebarItem::charts));
                   }});
  for (const auto &[columns, panes] : {std::pair{2, 4}, std::pair{3, 6}})
    cases.push_back({"market-workspace window, " + std::to_string(panes) + " panes", QSize(1000, 650),
                     [columns, panes](FitRig &rig) {
                       QMainWindow &window = rig.groupWindow(kMarketWorkspaceWindowID);
                       window.findChild<MarketWorkspaceView *>()->grid(columns, panes);
                       rig.settle();
                       return ofMainWindow(window);
                     }});
  for (const WindowGroupScene &scene : windowGroupScenes()) {
    // The workspace window states its minimum on its content's own view.
    const QSize minimum = scene.minimumSize.isEmpty() ? QSize(1000, 650) : scene.minimumSize;
    cases.push_back({std::string(scene.identifier) + " window", minimum, [identifier = scene.identifier](FitRig &rig) {
                       return ofMainWindow(rig.groupWindow(identifier));
                     }});
  }
  cases.push_back({"settings window", QSize(520, 360), [](FitRig &rig) {
                     rig.scenes->openSettingsWindow();
                     rig.settle();
                     QWidget *window = rig.scenes->settingsWindow();
                     return Opened{window, window, window};
                   }});
  return cases;
}

// Gives the content `size` by resizing its window; the window never goes below its own minimum.
void fitContent(FitRig &rig, const Opened &opened, QSize size) {
  const QSize frame = opened.window->size() - opened.content->size();
  opened.window->resize(size + frame);
  rig.settle();
}

// Every page of every tab view counts, not only the one that happens to be open.
std::set<std::string> auditEveryPage(FitRig &rig, const QWidget &root) {
  std::set<std::string> findings = auditLayout(root);
  for (QTabWidget *tabs : root.findChildren<QTabWidget *>()) {
    if (!tabs->isVisible())
      continue;
    const int shown = tabs->currentIndex();
    for (int page = 0; page < tabs->count(); ++page) {
      tabs->setCurrentIndex(page);
      rig.settle();
      for (const std::string &finding : auditLayout(root))
        findings.insert("[tab '" + tabs->tabText(page).toStdString() + "'] " + finding);
    }
    tabs->setCurrentIndex(shown);
    rig.settle();
  }
  return findings;
}

std::string joined(const std::set<std::string> &lines) {
  std::string text;
  for (const std::string &line : lines)
    text += "\n  " + line;
  return text;
}

std::string sizeText(QSize size) { return std::to_string(size.width()) + "x" + std::to_string(size.height()); }

class LayoutFit : public ::testing::TestWithParam<WindowCase> {};

TEST_P(LayoutFit, NothingIsCutAtTheMinimumSizeOrAtARoomySize) {
  const WindowCase &windowCase = GetParam();
  FitRig rig(windowCase.onboardingStep);
  const Opened opened = windowCase.open(rig);
  ASSERT_NE(opened.window, nullptr) << windowCase.description;
  ASSERT_NE(opened.root, nullptr) << windowCase.description << ": the part to walk is on screen";

  for (const QSize size : {windowCase.minimum, QSize(1600, 1000)}) {
    fitContent(rig, opened, size);
    // A folder in LV_LAYOUT_PICTURES keeps a picture of each window as laid out, to look at a failure.
    if (const QByteArray folder = qgetenv("LV_LAYOUT_PICTURES"); !folder.isEmpty())
      opened.window->grab().save(QString::fromLocal8Bit(folder) + "/" +
                                 QString::fromStdString(GetParam().description + " " + sizeText(size)) + ".png");
    std::set<std::string> findings = auditEveryPage(rig, *opened.root);
    if (opened.content->size() != size)
      findings.insert("the content takes " + sizeText(opened.content->size()) + " where the window gives it " +
                      sizeText(size) + ": something in it needs more than the window's minimum");
    EXPECT_TRUE(findings.empty()) << windowCase.description << " at " << sizeText(size) << ":" << joined(findings);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryWindow, LayoutFit, ::testing::ValuesIn(windowCases()),
                         [](const ::testing::TestParamInfo<WindowCase> &info) {
                           std::string name;
                           for (const char letter : info.param.description)
                             if (std::isalnum(static_cast<unsigned char>(letter)))
                               name += letter;
                           return name;
                         });

} // namespace
} // namespace lv
