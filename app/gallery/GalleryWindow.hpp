// The gallery window: a stage that follows its own theme and density, with every kit section on it.
#pragma once

#include "app/kit/AppAppearance.hpp"

#include <QWidget>

class QScrollArea;

namespace lv {
class PremiumButton;
}

namespace lv::gallery {

// Paints the ambient backdrop under the glass theme and plain deep under the flat theme.
class Stage : public QWidget {
  Q_OBJECT
public:
  explicit Stage(QWidget *parent = nullptr);

protected:
  bool event(QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
};

class GalleryWindow : public QWidget {
  Q_OBJECT
public:
  // `scrolling` off lays everything out at full height (for screenshots).
  explicit GalleryWindow(bool scrolling, QWidget *parent = nullptr);
  void setAppearance(AppTheme theme, AppDensity density);
  // Puts a few controls into their hover and focus states so a still picture shows them.
  void showInteractionStates();

private:
  void refreshToggles();

  Stage *stage_;
  PremiumButton *themeToggle_;
  PremiumButton *densityToggle_;
  AppTheme theme_ = kDefaultAppTheme;
  AppDensity density_ = kDefaultAppDensity;
};

} // namespace lv::gallery
