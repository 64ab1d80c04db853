// Every control a keyboard user reaches shows that it holds the focus, on either theme's ground: its
// picture focused and unfocused differ by an outline's worth of pixels a user tells apart at a glance.
#include "app/kit/AppAppearance.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/Motion.hpp"
#include "app/onboarding/OnboardingPresentation.hpp"
#include "app/onboarding/OnboardingView.hpp"
#include "app/shell/AppShellView.hpp"
#include "app/shell/ShellSidebar.hpp"
#include "app/shell/ShellValues.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "tests/app/kit/InstalledAppStyle.hpp"
#include "tests/app/kit/KitTestSupport.hpp"
#include "tests/app/kit/ThemeGround.hpp"
#include "tests/app/shell/ShellSweepSupport.hpp"
#include "tests/app/shell/ShellTestRig.hpp"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace lv {
namespace {

using namespace lv::testing;

// A pixel counts as changed when its two colours stand this far apart (the contrast a focus outline
// needs against what it replaces).
constexpr double kSeenContrast = 3.0;
// Around a control its own surroundings may carry the focus look (a field's well); this much of them
// is taken into the picture.
constexpr int kSurround = 12;
// A large control (a list, a tab bar) may show its focus on the part a key acts on (the current row,
// the current tab): an outline round a part this size is enough.
constexpr QSize kLeastOutlined(120, 32);
// Of each kind of control a screen holds, this many are pictured.
constexpr int kStopsOfAKind = 4;

class FocusVisibility : public test::InstalledAppStyle {
protected:
  void SetUp() override {
    test::InstalledAppStyle::SetUp();
    setReduceMotion(true);
  }
  void TearDown() override {
    setReduceMotion(false);
    test::InstalledAppStyle::TearDown();
  }
};

std::string controlName(const QWidget &widget) {
  std::string text = widget.metaObject()->className();
  text += " '" + widget.objectName().toStdString() + "'";
  if (const auto *button = qobject_cast<const QAbstractButton *>(&widget); button && !button->text().isEmpty())
    text += " \"" + button->text().toStdString() + "\"";
  else if (!widget.accessibleName().isEmpty())
    text += " \"" + widget.accessibleName().toStdString() + "\"";
  return text;
}

bool insideWebPage(const QWidget &widget) {
  for (const QWidget *holder = &widget; holder; holder = holder->parentWidget())
    if (holder->inherits("QWebEngineView"))
      return true;
  return false;
}

// The widgets Tab stops on inside `window`, in the order of its focus chain.
std::vector<QWidget *> focusStops(QWidget &window) {
  std::vector<QWidget *> stops;
  for (QWidget *widget = window.nextInFocusChain(); widget && widget != &window; widget = widget->nextInFocusChain()) {
    if (widget->window() != &window || !widget->isVisibleTo(&window) || !widget->isEnabled() || widget->focusProxy())
      continue;
    if ((widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !insideWebPage(*widget))
      stops.push_back(widget);
  }
  return stops;
}

// Scrolls every page that holds `control` so that it shows with its surroundings.
void bringIntoView(QWidget &control) {
  for (QWidget *holder = control.parentWidget(); holder; holder = holder->parentWidget())
    if (auto *area = qobject_cast<QScrollArea *>(holder))
      area->ensureWidgetVisible(&control, kSurround, kSurround);
}

// The part of the window where `control` and its surroundings show, as the user sees it.
QRect seenArea(const QWidget &window, const QWidget &control) {
  QRect area(control.mapTo(&window, QPoint(0, 0)), control.size());
  area.adjust(-kSurround, -kSurround, kSurround, kSurround);
  // What the scrolled views around the control clip off is not seen either way; a plain container
  // clips nothing its own holder paints around it.
  for (const QWidget *frame = control.parentWidget(); frame && frame != &window; frame = frame->parentWidget())
    if (qobject_cast<const QAbstractScrollArea *>(frame->parentWidget()))
      area &= QRect(frame->mapTo(&window, QPoint(0, 0)), frame->size());
  return area & window.rect();
}

QImage seenPicture(QWidget &window, const QRect &area) {
  QImage image = window.grab(area).toImage().convertToFormat(QImage::Format_RGB32);
  image.setDevicePixelRatio(1);
  return image;
}

int changedPixels(const QImage &before, const QImage &after) {
  if (before.size() != after.size())
    return -1;
  int changed = 0;
  for (int y = 0; y < before.height(); ++y)
    for (int x = 0; x < before.width(); ++x)
      if (test::contrastRatio(before.pixelColor(x, y), after.pixelColor(x, y)) >= kSeenContrast)
        ++changed;
  return changed;
}

// Empty when `control` shows its focus; otherwise what the user sees of it.
std::string focusFault(QWidget &window, QWidget &control, const std::function<void()> &settle) {
  bringIntoView(control);
  if (QWidget *focused = QApplication::focusWidget())
    focused->clearFocus();
  settle();
  const QRect area = seenArea(window, control);
  if (area.isEmpty())
    return {};
  const QImage unfocused = seenPicture(window, area);
  // As after the user's Tab key: the window marks the focus as the keyboard's.
  control.setFocus(Qt::TabFocusReason);
  window.setAttribute(Qt::WA_KeyboardFocusChange);
  settle();
  if (!control.hasFocus())
    return controlName(control) + ": takes no focus";
  const QImage focused = seenPicture(window, area);
  control.clearFocus();
  // A one-pixel outline all round the control (as much of it as shows), or round a part of it.
  const QRect own = QRect(control.mapTo(&window, QPoint(0, 0)), control.size()) & area;
  const int least =
      2 * (std::min(own.width(), kLeastOutlined.width()) + std::min(own.height(), kLeastOutlined.height()));
  const int changed = changedPixels(unfocused, focused);
  // A folder in LV_FOCUS_PICTURES keeps each control's two pictures, to look at a failure.
  if (const QByteArray folder = qgetenv("LV_FOCUS_PICTURES"); !folder.isEmpty()) {
    static int shot = 0;
    const QString stem = QString::fromLocal8Bit(folder) + "/" + QString::number(++shot) + " " +
                         QString::fromStdString(controlName(control)).left(60);
    unfocused.save(stem + " unfocused.png");
    focused.save(stem + " focused.png");
  }
  if (changed >= least)
    return {};
  return controlName(control) + ": " + std::to_string(changed) + " px change with focus, an outline takes " +
         std::to_string(least);
}

std::string faultLines(const std::vector<std::string> &lines) {
  std::string text;
  for (const std::string &line : lines)
    text += "\n  " + line;
  return text;
}

const struct Ground {
  const char *name;
  AppTheme theme;
  const char *stored;
} kGrounds[] = {{"glass theme", AppTheme::glass, "glass"}, {"flat theme", AppTheme::flat, "flat"}};

// Each kind of standard control on a page of its own, the way a screen holds it.
TEST_F(FocusVisibility, EveryStandardControlTypeShowsItsFocusOnEitherGround) {
  const struct Case {
    const char *what;
    std::function<QWidget *()> make;
  } cases[] = {
      {"push button", [] { return new QPushButton(QStringLiteral("Export CSV")); }},
      {"flat push button (a link)",
       [] {
         auto *button = new QPushButton(QStringLiteral("Charts"));
         button->setFlat(true);
         return button;
       }},
      {"tool button",
       [] {
         auto *button = new QToolButton;
         button->setText(QStringLiteral("Refresh"));
         return button;
       }},
      {"raised-on-hover tool button",
       [] {
         auto *button = new QToolButton;
         button->setText(QStringLiteral("Refresh"));
         button->setAutoRaise(true);
         return button;
       }},
      {"check box", [] { return new QCheckBox(QStringLiteral("Live quotes")); }},
      {"radio button", [] { return new QRadioButton(QStringLiteral("Buy")); }},
      {"drop-down",
       [] {
         auto *combo = new QComboBox;
         combo->addItems({QStringLiteral("Daily"), QStringLiteral("Hourly")});
         return combo;
       }},
      {"spin box", [] { return new QSpinBox; }},
      {"date field", [] { return new QDateEdit(QDate(2025, 6, 2)); }},
      {"slider",
       [] {
         auto *slider = new QSlider(Qt::Horizontal);
         slider->setRange(0, 40);
         slider->setValue(8);
         return slider;
       }},
      {"tab bar",
       [] {
         auto *tabs = new QTabBar;
         for (const char *title : {"Sources", "Evidence", "Claims"})
           tabs->addTab(QString::fromLatin1(title));
         return tabs;
       }},
      {"one-line entry", [] { return new QLineEdit(QStringLiteral("AAPL")); }},
      {"text box", [] { return new QPlainTextEdit(QStringLiteral("score = 1")); }},
      {"rich text box", [] { return new QTextEdit(QStringLiteral("A note")); }},
      {"empty list", [] { return new QListView; }},
      {"list",
       [] {
         auto *list = new QListView;
         auto *model = new QStandardItemModel(list);
         for (const char *row : {"AAPL", "MSFT", "NVDA"})
           model->appendRow(new QStandardItem(QString::fromLatin1(row)));
         list->setModel(model);
         list->setFixedHeight(90);
         return list;
       }},
  };
  for (const Ground &ground : kGrounds) {
    SCOPED_TRACE(ground.name);
    std::vector<std::string> faults;
    for (const Case &c : cases) {
      test::ThemeGround window(ground.theme);
      auto *column = new QVBoxLayout(&window);
      column->setContentsMargins(24, 24, 24, 24);
      QWidget *control = c.make();
      column->addWidget(control);
      column->addStretch(1);
      window.resize(360, 200);
      window.show();
      window.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
      const std::string fault = focusFault(window, *control, [] { QApplication::processEvents(); });
      if (!fault.empty())
        faults.push_back(std::string(c.what) + ": " + fault);
    }
    EXPECT_TRUE(faults.empty()) << faultLines(faults);
  }
}

// Along every screen's Tab chain and the first-run card's, each stop on the theme's own ground.
TEST_F(FocusVisibility, EveryStopOfEveryScreenShowsItsFocusOnEitherTheme) {
  for (const Ground &ground : kGrounds) {
    SCOPED_TRACE(ground.name);
    ShellRig rig;
    rig.base.defaults->set(kThemeDefaultsKey, std::string(ground.stored));
    rig.selectWatchlist("Core Watchlist", {"AAPL", "MSFT", "NVDA"});
    AppShellView view(rig.context());
    ASSERT_TRUE(showActiveAtMinimumSize(view));
    rig.settle();
    const auto settle = [&rig] { rig.settle(); };
    std::vector<std::string> faults;
    std::map<std::string, int> seenKinds;
    const auto sweep = [&](const std::string &where, const QWidget *within) {
      // A notification laid over the page hides what lies beneath it: its own button first, then it goes.
      for (auto *dismiss : view.findChildren<QAbstractButton *>(QStringLiteral("dismiss_notification"))) {
        if (!dismiss->isVisible())
          continue;
        if (const std::string fault = focusFault(view, *dismiss, settle); !fault.empty())
          faults.push_back(where + ": " + fault);
        dismiss->click();
        rig.settle();
      }
      for (QWidget *stop : focusStops(view)) {
        if (within && !within->isAncestorOf(stop))
          continue;
        // Every kind of control on each screen (and once round it, in the sidebar and the toolbar): the
        // first few of each are enough to show its look.
        const bool onScreen = view.currentScreen() && view.currentScreen()->isAncestorOf(stop);
        if (++seenKinds[(onScreen || within ? where : std::string("window")) + stop->metaObject()->className()] > kStopsOfAKind)
          continue;
        const std::string fault = focusFault(view, *stop, settle);
        if (!fault.empty())
          faults.push_back(where + ": " + fault);
      }
    };
    for (const SidebarItem item : sidebarNavigationOrder()) {
      rig.app().selectedSidebar.set(item);
      rig.settle();
      const std::string screen(toRaw(item));
      sweep(screen, nullptr);
      // Every page of a screen's tab views, not only the one that happens to be open.
      for (QTabWidget *tabs : view.currentScreen()->findChildren<QTabWidget *>()) {
        if (!tabs->isVisible())
          continue;
        for (int page = 1; page < tabs->count(); ++page) {
          tabs->setCurrentIndex(page);
          rig.settle();
          sweep(screen + " [" + tabs->tabText(page).toStdString() + "]", tabs->currentWidget());
        }
        tabs->setCurrentIndex(0);
        rig.settle();
      }
    }
    AppCoordinator &coordinator = rig.app();
    view.setOnboardingOverlay(makeOnboardingOverlayFactory(
        coordinator, [&coordinator](OnboardingPresentation presentation, QWidget *parent) -> QWidget * {
          return new OnboardingView(coordinator, std::move(presentation), parent);
        }));
    rig.settle();
    ASSERT_NE(view.onboardingOverlay(), nullptr);
    sweep("first-run card", view.onboardingOverlay());
    EXPECT_TRUE(faults.empty()) << faultLines(faults);
  }
}

} // namespace
} // namespace lv
