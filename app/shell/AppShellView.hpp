// The main window's frame: sidebar and detail column in a split view, the stored theme and density on
// it, the hosts of the palette, onboarding and toast overlays, and the start-up refresh.
#pragma once

#include "app/core/Async.hpp"
#include "app/core/SceneContents.hpp"
#include "app/shell/ShellOverlays.hpp"

#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class QHBoxLayout;
class QSplitter;
class QTimer;
class QVBoxLayout;

namespace lv {

class ShellSidebar;
class SidebarFooterView;
struct ShellStartupRefresh;

// Behind the detail screens: the ambient backdrop under the glass theme, the deep colour under flat.
class DetailPane final : public QWidget {
  Q_OBJECT
public:
  explicit DetailPane(QWidget *parent = nullptr);
  bool showsAmbientBackdrop() const;

protected:
  bool event(QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
};

// Holds no state of its own: the selection is the coordinator's selectedSidebar, both ways. The
// detail column makes an item's screen from the screen table the first time it is selected and
// keeps it: a later selection hides the shown screen and shows the kept one again, whose own show
// handling re-reads its stores and restarts what it runs while on screen; what the user left in it
// (scroll positions, typed text, the keyboard focus) stays. Theme and density come from "ui.theme"
// and "ui.density" and reach only the split view.
//
// The overlays and toolbar items are installed from outside, so that the shell depends on no
// screen family:
// - setPaletteOverlay: the palette, built centred over a click-to-close scrim each time
//   isCommandPalettePresented turns true and deleted when it turns false;
// - setOnboardingOverlay: built centred while the settings store's hasCompletedOnboarding is false;
// - setToastCard: replaces the built-in ToastCard; built while the coordinator holds a toast, kept
//   while the toast is replaced, deleted when it is cleared; placed 16 in from the top-trailing corner.
//   The card reads the toast from the coordinator itself.
// - addToolbarWidget: appended, in call order, to the trailing end of the detail column's toolbar.
// Keyboard shortcuts need no hook: a QShortcut parented to the shell works window-wide.
// Overlays stack palette, onboarding, toast, bottom to top, and sit outside the theme and density.
class AppShellView final : public QWidget {
  Q_OBJECT
public:
  AppShellView(const SceneContext &context, QWidget *parent = nullptr);
  ~AppShellView() override;

  void setPaletteOverlay(OverlayFactory factory);
  void setOnboardingOverlay(OverlayFactory factory);
  void setToastCard(OverlayFactory factory);
  void addToolbarWidget(QWidget *widget);

  // Re-reads the two stored appearance texts; also done every quarter second while on screen,
  // since the defaults announce no changes and the settings window writes them directly.
  void refreshAppearance();

  QSplitter *splitView() const { return split_; }
  ShellSidebar *sidebar() const { return sidebar_; }
  SidebarFooterView *footer() const { return footer_; }
  DetailPane *detailPane() const { return detail_; }
  QWidget *toolbar() const { return toolbar_; }
  // The screen in the detail column, and the item it was made for.
  QWidget *currentScreen() const { return screen_; }
  std::optional<SidebarItem> shownItem() const { return shownItem_; }
  // The item's kept screen, shown or not; null until it is first selected or prepared.
  QWidget *keptScreen(SidebarItem item) const;

  // Makes the item's screen now without showing it, laid out at the detail column's size, unless it is
  // kept already.
  void prepareScreen(SidebarItem item);
  // Prepares the item's screen once the detail column has painted its first content and the event
  // loop has nothing left to do, so that its first selection finds it ready; screens waiting so are
  // made one per idle turn, in the order asked.
  void prepareScreenWhenIdle(SidebarItem item);
  // Null while the overlay is not on screen.
  QWidget *paletteOverlay() const { return paletteContent_; }
  QWidget *paletteScrim() const { return scrim_; }
  QWidget *onboardingOverlay() const { return onboardingContent_; }
  QWidget *toastCard() const { return toastCard_; }

protected:
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void refresh();
  void showItem(SidebarItem item);
  QWidget *screenFor(SidebarItem item);
  void runIdlePreparations();
  void refreshPalette();
  void refreshOnboarding();
  void refreshToast();
  void placeOverlays();
  void raiseOverlays();
  void startStartupRefresh();
  void cancelStartupRefresh();

  SceneContext context_;
  QSplitter *split_ = nullptr;
  ShellSidebar *sidebar_ = nullptr;
  SidebarFooterView *footer_ = nullptr;
  DetailPane *detail_ = nullptr;
  QVBoxLayout *detailLayout_ = nullptr;
  QWidget *toolbar_ = nullptr;
  QHBoxLayout *toolbarRow_ = nullptr;
  QPointer<QWidget> screen_;
  std::optional<SidebarItem> shownItem_;
  // Each screen made so far, with the widget that had its keyboard focus when it was left.
  struct KeptScreen {
    QPointer<QWidget> screen;
    QPointer<QWidget> focus;
  };
  std::map<SidebarItem, KeptScreen> kept_;
  std::vector<SidebarItem> idlePreparations_;
  bool idleTurnWaiting_ = false;
  bool firstContentPainted_ = false;

  OverlayFactory paletteFactory_;
  OverlayFactory onboardingFactory_;
  OverlayFactory toastFactory_;
  PaletteScrim *scrim_ = nullptr;
  QPointer<QWidget> paletteContent_;
  QPointer<QWidget> onboardingContent_;
  QPointer<QWidget> toastCard_;

  QTimer *appearancePoll_ = nullptr;
  std::shared_ptr<ShellStartupRefresh> startup_;
};

} // namespace lv
