// What lies behind a screen under each theme, for tests that picture a widget the way a user sees it.
#pragma once

#include "app/kit/AmbientBackdrop.hpp"
#include "app/kit/AppAppearance.hpp"
#include "app/kit/AppTokens.hpp"

#include <QPainter>
#include <QWidget>

namespace lv::test {

// The ambient backdrop's glow under the glass theme, plain deep under the flat one.
class ThemeGround final : public QWidget {
public:
  explicit ThemeGround(AppTheme theme) : theme_(theme) {}

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    if (theme_ == AppTheme::glass)
      paintAmbientBackdrop(painter, rect(), 0.16);
    else
      painter.fillRect(rect(), AppPalette::deep);
  }

private:
  AppTheme theme_;
};

} // namespace lv::test
