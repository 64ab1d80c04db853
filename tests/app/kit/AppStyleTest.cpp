// The application palette and style sheet: readable pairs, dimmed disabled text, and standard
// widgets (popups included) painted dark once the style is installed.
#include "app/kit/AppStyle.hpp"
#include "tests/app/kit/InstalledAppStyle.hpp"

#include "KitTestSupport.hpp"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyleFactory>
#include <QTabBar>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace lv {
namespace {

TEST(AppStyle, TextRolesReadOnTheirBackgrounds) {
  const QPalette palette = appPalette();
  struct Case {
    const char *what;
    QPalette::ColorRole text;
    QPalette::ColorRole background;
    double minimum;
    bool darkGround = true; // the accent used as selection is not a background of the dark scheme
  } cases[] = {
      {"window text", QPalette::WindowText, QPalette::Window, 7},
      {"field text", QPalette::Text, QPalette::Base, 7},
      {"button label", QPalette::ButtonText, QPalette::Button, 7},
      {"selected item", QPalette::HighlightedText, QPalette::Highlight, 3, false},
      {"tooltip", QPalette::ToolTipText, QPalette::ToolTipBase, 7},
      {"link on a window", QPalette::Link, QPalette::Window, 4.5},
      {"link in a field", QPalette::Link, QPalette::Base, 4.5},
      {"placeholder", QPalette::PlaceholderText, QPalette::Base, 3},
      {"notes drawn in the mid colour", QPalette::Mid, QPalette::Window, 4.5},
      {"alternate rows", QPalette::Text, QPalette::AlternateBase, 7},
  };
  for (const Case &c : cases) {
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
      SCOPED_TRACE(std::string(c.what) + (group == QPalette::Active ? " (active)" : " (inactive)"));
      EXPECT_GE(test::contrastRatio(palette.color(group, c.text), palette.color(group, c.background)), c.minimum)
          << test::describe(palette.color(group, c.text)) << " on "
          << test::describe(palette.color(group, c.background));
      if (c.darkGround) {
        EXPECT_LT(palette.color(group, c.background).lightness(), 100) << "a dark background";
      }
    }
  }
}

TEST(AppStyle, DisabledTextIsDimmedButStillLegible) {
  const QPalette palette = appPalette();
  struct Case {
    const char *what;
    QPalette::ColorRole text;
    QPalette::ColorRole background;
  } cases[] = {
      {"button label", QPalette::ButtonText, QPalette::Button},
      {"field text", QPalette::Text, QPalette::Base},
      {"label text", QPalette::WindowText, QPalette::Window},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const double enabled = test::contrastRatio(palette.color(QPalette::Active, c.text), palette.color(QPalette::Active, c.background));
    const double disabled =
        test::contrastRatio(palette.color(QPalette::Disabled, c.text), palette.color(QPalette::Disabled, c.background));
    EXPECT_LT(disabled, enabled * 0.5) << "a disabled widget must not look enabled";
    EXPECT_GE(disabled, 2.0) << "yet its text can still be read";
  }
}

// Installs the style for one test and puts the application's own back afterwards.
class InstalledAppStyle : public test::InstalledAppStyle {};

double meanLightness(const QImage &image) {
  double sum = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      sum += QColor(image.pixel(x, y)).lightnessF();
  return image.isNull() ? 1 : sum / (image.width() * image.height());
}

TEST_F(InstalledAppStyle, StandardWidgetsAndPopupsArePaintedDark) {
  struct Case {
    const char *what;
    std::function<QWidget *()> make;
    // The part that is looked at, when it is not the made widget itself.
    std::function<QWidget *(QWidget *)> part = {};
  } cases[] = {
      {"menu", [] {
         auto *menu = new QMenu;
         menu->addAction(QStringLiteral("From Core Watchlist"));
         menu->addAction(QStringLiteral("AAPL"))->setEnabled(false);
         return menu;
       }},
      {"menu bar", [] {
         auto *bar = new QMenuBar;
         bar->addMenu(QStringLiteral("Navigate"));
         return bar;
       }},
      {"drop-down list", [] {
         // The list of a combo box is a popup of its own, outside any window's palette.
         auto *combo = new QComboBox;
         combo->addItems({QStringLiteral("1D"), QStringLiteral("1W")});
         return combo;
       },
       [](QWidget *widget) -> QWidget * {
         auto *combo = static_cast<QComboBox *>(widget);
         combo->show();
         combo->showPopup();
         return combo->view();
       }},
      {"text field", [] { return new QLineEdit(QStringLiteral("model id")); }},
      {"push button", [] { return new QPushButton(QStringLiteral("Copy feedback template")); }},
      {"disabled push button", [] {
         auto *button = new QPushButton(QStringLiteral("Save Key"));
         button->setEnabled(false);
         return button;
       }},
      {"radio button", [] { return new QRadioButton(QStringLiteral("Agent")); }},
      {"spin box", [] { return new QSpinBox; }},
      {"date field", [] { return new QDateEdit; }},
      {"tab bar", [] {
         auto *tabs = new QTabBar;
         tabs->addTab(QStringLiteral("Evidence"));
         tabs->addTab(QStringLiteral("Timelines"));
         return tabs;
       }},
      {"scroll bar", [] { return new QScrollBar(Qt::Vertical); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::unique_ptr<QWidget> widget(c.make());
    QWidget *shown = c.part ? c.part(widget.get()) : widget.get();
    if (!c.part) {
      shown->resize(shown->sizeHint().expandedTo(QSize(120, 40)));
      shown->show();
    }
    QApplication::processEvents();
    const QImage image = shown->grab().toImage();
    // The desktop's light look averages above 0.8; the dark one, text and bevels included, far below.
    EXPECT_LT(meanLightness(image), 0.4) << "painted in the desktop's light colours";
    EXPECT_LT(shown->palette().color(QPalette::Active, QPalette::Window).lightness(), 60);
    EXPECT_GT(shown->palette().color(QPalette::Active, QPalette::WindowText).lightness(), 200);
  }
  EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipBase), appPalette().color(QPalette::ToolTipBase));
}

} // namespace
} // namespace lv
