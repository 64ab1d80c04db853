// Button looks by state, driven through real pointer events, the settings pill and menu buttons' arrows.
#include "app/kit/AppTokens.hpp"
#include "app/kit/MenuArrowRoom.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/SettingsPillButton.hpp"

#include "KitTestSupport.hpp"

#include <QEnterEvent>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <cstdlib>

namespace lv {
namespace {

using test::KitTest;
using test::picture;

// Both events go straight to the widget with sendEvent, which returns only once they are handled,
// so a test can read the new state on the next line and does not depend on where the real pointer
// is. The three points of the enter event are its local, window and global positions; the tests
// look only at whether the pointer is inside.
void hover(QWidget &widget, bool inside) {
  if (inside) {
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(&widget, &enter);
  } else {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&widget, &leave);
  }
}

// The four rows cover each mix of press and hover, which shows the two inputs stay independent: a
// press moves the fill, shadow and scale, while hover moves only the outline, from 0.55 to 0.85.
TEST(PremiumButtonLook, PrimaryFillAnswersToPressAndOutlineToHover) {
  const QColor tint = AppPalette::accent;
  struct Case {
    const char *what;
    bool pressed;
    bool hovered;
    qreal fill;
    qreal stroke;
    qreal shadowOpacity;
    qreal shadowRadius;
    qreal scale;
  } cases[] = {
      {"resting", false, false, 0.14, 0.55, 0.18, 8, 1},
      {"hovered", false, true, 0.14, 0.85, 0.18, 8, 1},
      {"pressed", true, false, 0.2, 0.55, 0.1, 3, 0.99},
      {"pressed and hovered", true, true, 0.2, 0.85, 0.1, 3, 0.99},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const SurfaceLook look = premiumButtonLook({tint, AppPalette::ocean}, c.pressed, c.hovered);
    // rgb() leaves alpha out, so the hue is checked exactly and the opacity separately. The 0.003
    // leaves room for alpha rounded to steps of 1/255: 0.14 becomes 36/255, about 0.1412.
    EXPECT_EQ(look.fill.rgb(), tint.rgb());
    EXPECT_NEAR(look.fill.alphaF(), c.fill, 0.003);
    EXPECT_EQ(look.stroke.rgb(), tint.rgb());
    EXPECT_NEAR(look.stroke.alphaF(), c.stroke, 0.003);
    EXPECT_EQ(look.shadow.color.rgb(), QColor(Qt::black).rgb());
    EXPECT_NEAR(look.shadow.color.alphaF(), c.shadowOpacity, 0.003);
    EXPECT_EQ(look.shadow.radius, c.shadowRadius);
    // The shadow's offset, like the corner radius below, is the same in every row; a press only
    // tightens and fades the shadow.
    EXPECT_EQ(look.shadow.y, 4);
    EXPECT_EQ(look.scale, c.scale);
    EXPECT_EQ(look.cornerRadius, 8);
  }
}

// Unlike the primary button, the ghost's fill answers to both inputs: hover lifts it from 0.03 to
// 0.05, but a press gives 0.08 with or without hover. The outline follows hover alone, so a
// pressed button that is not hovered keeps 0.1.
TEST(PremiumButtonLook, GhostPressOverridesHoverForTheFill) {
  struct Case {
    const char *what;
    bool pressed;
    bool hovered;
    qreal fill;
    qreal stroke;
  } cases[] = {
      {"resting", false, false, 0.03, 0.1},
      {"hovered", false, true, 0.05, 0.16},
      {"pressed without hover", true, false, 0.08, 0.1},
      {"pressed with hover", true, true, 0.08, 0.16},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const SurfaceLook look = premiumGhostButtonLook(c.pressed, c.hovered);
    EXPECT_EQ(look.fill.rgb(), QColor(Qt::white).rgb());
    EXPECT_NEAR(look.fill.alphaF(), c.fill, 0.003);
    EXPECT_NEAR(look.stroke.alphaF(), c.stroke, 0.003);
    EXPECT_EQ(look.shadow.color.alpha(), 0);
    EXPECT_EQ(look.scale, c.pressed ? 0.99 : 1.0);
  }
}

// Expected looks come from premiumButtonLook, whose numbers are checked above, so this test covers
// only the path from event to state to look. No events are processed between a step and its check,
// so each look has to be in place at once.
TEST_F(KitTest, PointerEventsDriveTheDisplayedLook) {
  const PremiumButtonStyle style{AppPalette::success, AppPalette::ocean};
  PremiumButton button(QStringLiteral("Save"), style);
  button.show();
  EXPECT_EQ(button.look(), premiumButtonLook(style, false, false));

  hover(button, true);
  EXPECT_TRUE(button.isHovered());
  EXPECT_EQ(button.look(), premiumButtonLook(style, false, true));

  QTest::mousePress(&button, Qt::LeftButton);
  EXPECT_EQ(button.look(), premiumButtonLook(style, true, true));
  EXPECT_TRUE(button.isHovered()) << "pressing does not change the hover state";

  // The release comes before the leave, so the button ends with both press and hover undone and
  // must be back at its first look.
  QTest::mouseRelease(&button, Qt::LeftButton);
  hover(button, false);
  EXPECT_FALSE(button.isHovered());
  EXPECT_EQ(button.look(), premiumButtonLook(style, false, false));
}

// A button that cannot be pressed must look it; the glow colour alone changes nothing.
TEST_F(KitTest, GlowChangesNothingOnScreenAndDisabledLooksUnpressable) {
  PremiumButton reference(QStringLiteral("Run"), PremiumButtonStyle{AppPalette::accent, AppPalette::ocean});
  // Only the second colour of the style differs from the reference, so any differing pixel would
  // come from the glow.
  PremiumButton otherGlow(QStringLiteral("Run"), PremiumButtonStyle{AppPalette::accent, AppPalette::ember});
  PremiumButton disabled(QStringLiteral("Run"), PremiumButtonStyle{AppPalette::accent, AppPalette::ocean});
  disabled.setEnabled(false);
  // Each is a window of its own that would take the focus as it shows: the pictures compare looks.
  for (PremiumButton *button : {&reference, &otherGlow, &disabled})
    button->setFocusPolicy(Qt::NoFocus);
  // One size serves all three pictures, since images of different sizes are never equal.
  const QSize size = reference.sizeHint();
  const QImage expected = picture(reference, size);
  EXPECT_EQ(picture(otherGlow, size), expected);
  EXPECT_NE(picture(disabled, size), expected);

  PremiumButton ghost(QStringLiteral("Cancel"), PremiumGhostButtonStyle{});
  PremiumButton disabledGhost(QStringLiteral("Cancel"), PremiumGhostButtonStyle{});
  disabledGhost.setEnabled(false);
  // Without this the enabled button might be drawn focused, and the pictures would differ even if
  // disabling changed nothing. A disabled widget cannot hold focus, so its twin needs no such
  // line.
  ghost.setFocusPolicy(Qt::NoFocus);
  EXPECT_NE(picture(disabledGhost, ghost.sizeHint()), picture(ghost, ghost.sizeHint()));
}

TEST_F(KitTest, ButtonCarriesItsLabelAsAccessibleNameAndPadsIt) {
  PremiumButton button(QStringLiteral("Run research"), PremiumButtonStyle{AppPalette::accent, AppPalette::ocean});
  EXPECT_EQ(button.accessibleName(), QStringLiteral("Run research"));
  // Measuring with the button's own font keeps the expected size right whatever font the platform
  // supplies; only the padding, 28 across and 20 down in total, is fixed.
  const QFontMetrics metrics(button.font());
  EXPECT_EQ(button.sizeHint(), QSize(metrics.horizontalAdvance(QStringLiteral("Run research")) + 28, metrics.height() + 20));
  EXPECT_EQ(button.font().pixelSize(), 13);
  // The accessible name has to follow a later change of text, not just the constructor's.
  button.setText(QStringLiteral("Stop"));
  EXPECT_EQ(button.accessibleName(), QStringLiteral("Stop"));
}

TEST(SettingsPillLook, PressedBrightensAndShrinks) {
  const SurfaceLook resting = settingsPillLook(false);
  const SurfaceLook pressed = settingsPillLook(true);
  EXPECT_NEAR(resting.fill.alphaF(), 0.06, 0.003);
  EXPECT_NEAR(resting.stroke.alphaF(), 0.10, 0.003);
  EXPECT_EQ(resting.scale, 1);
  EXPECT_NEAR(pressed.fill.alphaF(), 0.10, 0.003);
  EXPECT_NEAR(pressed.stroke.alphaF(), 0.18, 0.003);
  EXPECT_EQ(pressed.scale, 0.97);
}

// The shrink belongs to painting only. If it reached sizeHint, a press would make the surrounding
// layout move.
TEST_F(KitTest, PillKeepsItsLayoutSizeWhilePressed) {
  SettingsPillButton pill(QStringLiteral("Security"));
  const QSize resting = pill.sizeHint();
  const QImage before = picture(pill, resting);
  QTest::mousePress(&pill, Qt::LeftButton);
  EXPECT_EQ(pill.sizeHint(), resting);
  EXPECT_EQ(pill.look(), settingsPillLook(true));
  // QImage treats images of different formats as unequal, so the format is set here rather than
  // left to the grab. It also carries the alpha read below.
  const QImage during = pill.grab().toImage().convertToFormat(QImage::Format_ARGB32);
  EXPECT_NE(during, before);
  // Drawn at 0.97 about the centre, the capsule no longer reaches the middle of its left edge.
  EXPECT_GT(before.pixelColor(0, resting.height() / 2).alpha(), 0);
  // Scaling by 0.97 about the centre moves each side in by 1.5% of the width: a pill 100 wide
  // starts at 1.5, leaving column 0 empty. A pill narrower than about 67 would still touch that
  // column.
  EXPECT_EQ(during.pixelColor(0, resting.height() / 2).alpha(), 0);
  QTest::mouseRelease(&pill, Qt::LeftButton);
  EXPECT_EQ(pill.look(), settingsPillLook(false));
}

// Blank columns between the label's last ink and the menu arrow, the last run of ink before the
// right edge; ink is what stands out from the button's face.
int arrowGap(const QImage &image) {
  // The face colour is sampled in the middle column at row 1, close to the top edge and so above
  // the label's letters.
  const int face = QColor(image.pixel(image.width() / 2, 1)).lightness();
  // A column is inked as soon as one pixel's lightness, on a scale of 0 to 255, is more than 60
  // from the face. The top three and bottom two rows are skipped so the frame does not count.
  const auto inked = [&](int x) {
    for (int y = 3; y < image.height() - 2; ++y)
      if (std::abs(QColor(image.pixel(x, y)).lightness() - face) > 60)
        return true;
    return false;
  };
  // The walk runs leftwards: over the blank margin, over the arrow, then across the gap. With a
  // width of 60, an arrow in columns 50 to 54 and a label ending at 44, it starts at 57, leaves
  // the arrow at 49 and counts 49 to 45, a gap of 5.
  int x = image.width() - 3; // inside the frame
  while (x > 2 && !inked(x))
    --x;
  while (x > 2 && inked(x))
    --x;
  int gap = 0;
  for (; x > 2 && !inked(x); --x)
    ++gap;
  // Reaching the left border means no second run of ink was found, so -1 is returned, which also
  // fails the caller's minimum of 3.
  return x > 2 ? gap : -1;
}

TEST(MenuArrowRoom, TheArrowOfAClickMenuStandsApartFromTheLabel) {
  struct Case {
    const char *text;
    bool autoRaise;
  };
  const Case cases[] = {{"Grid 1 \u00D7 1", false}, {"From Core Watchlist", true}, {"AAPL", true}, {"1D", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    QToolButton button;
    button.setText(QString::fromUtf8(c.text));
    button.setAutoRaise(c.autoRaise);
    button.setPopupMode(QToolButton::InstantPopup);
    // setMenu does not take ownership; the button as parent is what frees the menu.
    button.setMenu(new QMenu(&button));
    // A window of its own takes the focus as it shows; the focus ring is no ink of the label.
    button.setFocusPolicy(Qt::NoFocus);
    // This has to come before the resize, so that room it adds to the size hint is part of the
    // size being drawn.
    leaveRoomForMenuArrow(button);
    button.resize(button.sizeHint());
    button.show();
    QApplication::processEvents();
    const QImage image = button.grab().toImage();
    EXPECT_GE(arrowGap(image), 3) << "the arrow touches the label's last letter";
  }
}

} // namespace
} // namespace lv
