// The standard widgets under the installed application style, pictured on the ground of each theme:
// every kind wears the kit's surface (ghost button, field well, accent pill, light indicators), not
// the desktop's grey bevels, and stays readable on the dark ground.
#include "app/kit/AppStyle.hpp"
#include "tests/app/kit/InstalledAppStyle.hpp"
#include "app/kit/AppWidgetStyle.hpp"

#include "KitTestSupport.hpp"
#include "ThemeGround.hpp"
#include "app/kit/AppAppearance.hpp"
#include "app/kit/AppTokens.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace lv {
namespace {

QColor composite(const QColor &layer, const QColor &ground) {
  const qreal a = layer.alphaF();
  return QColor::fromRgbF(layer.redF() * a + ground.redF() * (1 - a), layer.greenF() * a + ground.greenF() * (1 - a),
                          layer.blueF() * a + ground.blueF() * (1 - a));
}

// Installs the application style as the program does, and puts Fusion and the test's palette back.
class StandardWidgetLook : public test::InstalledAppStyle {};

// Where on the widget a kind shows its surface, and what the kit puts there.
struct Probe {
  QPoint at;          // in the widget's coordinates
  QColor layer;       // the kit's colour laid over the ground at that point
};

struct WidgetCase {
  const char *kind;
  std::function<QWidget *(QWidget *ground)> make;
  // The surface points; empty for the kinds checked by contrast alone.
  std::function<std::vector<Probe>(QWidget *made)> surface = {};
  // The part that must stand out from the ground (indicator rings, knobs), in the widget's coordinates.
  std::function<QRect(QWidget *made)> mark = {};
  // Pictured holding the keyboard; every other kind is pictured without it (an opening window hands
  // its first field focus, which would show the focused look instead).
  bool focused = false;
};

QPoint leftInside(const QWidget *widget) { return {3, widget->height() / 2}; }
// A focused field wears the focus ring just inside its edge; its fill shows past the ring and the text.
QPoint insideFocusRing(const QWidget *widget) { return {widget->width() * 3 / 5, widget->height() / 2}; }

QRect indicatorRect(QWidget *widget, QStyle::SubElement element) {
  QStyleOptionButton option;
  option.initFrom(widget);
  return widget->style()->subElementRect(element, &option, widget);
}

const std::vector<WidgetCase> &widgetCases() {
  static const std::vector<WidgetCase> cases = {
      {"push button", [](QWidget *g) { return new QPushButton(QStringLiteral("Set benchmark"), g); },
       [](QWidget *w) { return std::vector<Probe>{{leftInside(w), white(0.03)}}; }},
      {"checked push button",
       [](QWidget *g) {
         auto *button = new QPushButton(QStringLiteral("Evidence"), g);
         button->setCheckable(true);
         button->setChecked(true);
         return button;
       },
       [](QWidget *w) { return std::vector<Probe>{{leftInside(w), withOpacity(AppPalette::accent, 0.18)}}; }},
      {"tool button",
       [](QWidget *g) {
         auto *button = new QToolButton(g);
         button->setText(QStringLiteral("Open"));
         return button;
       },
       [](QWidget *w) { return std::vector<Probe>{{leftInside(w), white(0.03)}}; }},
      {"drop-down",
       [](QWidget *g) {
         auto *combo = new QComboBox(g);
         combo->addItems({QStringLiteral("Candles"), QStringLiteral("Line")});
         return combo;
       },
       [](QWidget *w) { return std::vector<Probe>{{leftInside(w), white(0.08)}}; }},
      {"spin box", [](QWidget *g) { return new QSpinBox(g); },
       [](QWidget *w) { return std::vector<Probe>{{leftInside(w), white(0.08)}}; }},
      {"date field",
       [](QWidget *g) {
         auto *date = new QDateEdit(QDate(2025, 6, 2), g);
         date->setCalendarPopup(true);
         return date;
       },
       [](QWidget *w) { return std::vector<Probe>{{leftInside(w), white(0.08)}}; }},
      {"text field", [](QWidget *g) { return new QLineEdit(g); },
       [](QWidget *w) { return std::vector<Probe>{{leftInside(w), white(0.08)}}; }},
      {"focused drop-down",
       [](QWidget *g) {
         auto *combo = new QComboBox(g);
         combo->addItems({QStringLiteral("Candles"), QStringLiteral("Line")});
         return combo;
       },
       [](QWidget *w) { return std::vector<Probe>{{insideFocusRing(w), white(0.1)}}; }, {}, true},
      {"focused text field", [](QWidget *g) { return new QLineEdit(QStringLiteral("AAPL"), g); },
       [](QWidget *w) { return std::vector<Probe>{{QPoint(w->width() - 6, w->height() / 2), white(0.1)}}; }, {}, true},
      {"tabs",
       [](QWidget *g) {
         auto *tabs = new QTabBar(g);
         tabs->addTab(QStringLiteral("Evidence"));
         tabs->addTab(QStringLiteral("Timelines"));
         return tabs;
       },
       [](QWidget *w) {
         auto *tabs = static_cast<QTabBar *>(w);
         const QRect selected = tabs->tabRect(0);
         const QRect other = tabs->tabRect(1);
         return std::vector<Probe>{{QPoint(selected.left() + 5, selected.center().y()), withOpacity(AppPalette::accent, 0.18)},
                                   {QPoint(other.left() + 5, other.center().y()), Qt::transparent}};
       }},
      {"radio button", [](QWidget *g) { return new QRadioButton(QStringLiteral("Price above"), g); }, {},
       [](QWidget *w) { return indicatorRect(w, QStyle::SE_RadioButtonIndicator); }},
      {"chosen radio button",
       [](QWidget *g) {
         auto *radio = new QRadioButton(QStringLiteral("RSI below"), g);
         radio->setChecked(true);
         return radio;
       },
       {}, [](QWidget *w) { return indicatorRect(w, QStyle::SE_RadioButtonIndicator); }},
      {"check box", [](QWidget *g) { return new QCheckBox(QStringLiteral("Show recommendation markers"), g); }, {},
       [](QWidget *w) { return indicatorRect(w, QStyle::SE_CheckBoxIndicator); }},
      {"slider",
       [](QWidget *g) {
         auto *slider = new QSlider(Qt::Horizontal, g);
         slider->setRange(0, 10);
         slider->setValue(5);
         return slider;
       },
       {}, [](QWidget *w) { return w->rect(); }},
      {"scrolled page",
       [](QWidget *g) {
         auto *area = new QScrollArea(g);
         area->setFrameShape(QFrame::NoFrame);
         area->setWidgetResizable(true);
         area->setWidget(new QWidget);
         area->setMinimumHeight(60);
         return area;
       },
       [](QWidget *w) { return std::vector<Probe>{{QPoint(w->width() / 2, w->height() / 2), Qt::transparent}}; }},
      {"progress bar",
       [](QWidget *g) {
         auto *bar = new QProgressBar(g);
         bar->setRange(0, 100);
         bar->setValue(60);
         bar->setTextVisible(false);
         return bar;
       },
       [](QWidget *w) {
         return std::vector<Probe>{{QPoint(w->width() / 4, w->height() / 2), AppPalette::accent}};
       }},
  };
  return cases;
}

TEST_F(StandardWidgetLook, EveryKindWearsTheKitsSurfaceOnEitherTheme) {
  for (const AppTheme theme : {AppTheme::glass, AppTheme::flat}) {
    for (const WidgetCase &c : widgetCases()) {
      SCOPED_TRACE(std::string(c.kind) + (theme == AppTheme::glass ? " on glass" : " on flat"));
      test::ThemeGround ground(theme);
      ground.resize(360, 120);
      QWidget *made = c.make(&ground);
      made->move(20, 30);
      made->resize(made->sizeHint().expandedTo(QSize(160, 0)));
      ground.show();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&ground));
      made->hide();
      const QImage bare = ground.grab().toImage();
      made->show();
      if (c.focused)
        made->setFocus(Qt::TabFocusReason);
      else
        made->clearFocus();
      ASSERT_EQ(made->hasFocus(), c.focused);
      QApplication::processEvents();
      const QImage dressed = ground.grab().toImage();
      const auto groundAt = [&](QPoint local) { return QColor(bare.pixel(made->mapTo(&ground, local))); };
      const auto shownAt = [&](QPoint local) { return QColor(dressed.pixel(made->mapTo(&ground, local))); };

      if (c.surface) {
        for (const Probe &probe : c.surface(made)) {
          const QColor expected = composite(probe.layer, groundAt(probe.at));
          EXPECT_TRUE(test::nearColor(shownAt(probe.at), expected, 3))
              << "at (" << probe.at.x() << ", " << probe.at.y() << "): " << test::describe(shownAt(probe.at))
              << ", the kit puts " << test::describe(expected);
        }
      }
      if (c.mark) {
        const QRect area = c.mark(made).intersected(made->rect());
        ASSERT_FALSE(area.isEmpty());
        double strongest = 1;
        for (int y = area.top(); y <= area.bottom(); ++y)
          for (int x = area.left(); x <= area.right(); ++x)
            strongest = std::max(strongest, test::contrastRatio(shownAt({x, y}), groundAt({x, y})));
        EXPECT_GE(strongest, 4.5) << "the mark does not stand out from the dark ground";
      }
    }
  }
}

TEST_F(StandardWidgetLook, HoverPressAndFocusChangeTheSurfaceNotItsSize) {
  struct Case {
    const char *what;
    SurfaceLook look;
    SurfaceLook rest;
  } cases[] = {
      {"hovered button", standardButtonLook(true, false, false), standardButtonLook(false, false, false)},
      {"pressed button", standardButtonLook(true, true, false), standardButtonLook(true, false, false)},
      {"focused field", standardFieldLook(true), standardFieldLook(false)},
      {"hovered tab", standardTabLook(false, true), standardTabLook(false, false)},
      {"chosen indicator", standardIndicatorLook(true, false), standardIndicatorLook(false, false)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NE(c.look, c.rest);
    EXPECT_EQ(c.look.cornerRadius, c.rest.cornerRadius);
    EXPECT_EQ(c.look.scale, 1);
  }
  // Metrics stay Fusion's, so screens laid out before keep their sizes.
  const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
  QPushButton styled(QStringLiteral("Export ledger JSON"));
  QPushButton plain(QStringLiteral("Export ledger JSON"));
  plain.setStyle(fusion.get());
  EXPECT_EQ(styled.sizeHint(), plain.sizeHint());
}

} // namespace
} // namespace lv
