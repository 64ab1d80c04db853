// Option chips, tags, toggle tiles and the token cloud: looks, selection, toggling, spoken texts and the grid.
#include "app/kit/AppTokens.hpp"
#include "app/kit/InsightTag.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/OptionChip.hpp"
#include "app/kit/ToggleTile.hpp"
#include "app/kit/TokenCloud.hpp"

#include "KitTestSupport.hpp"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace lv {
namespace {

using test::KitTest;

// The base colour's own alpha is ignored because rgb() leaves it out; the opacity is given
// separately, with a tolerance that covers rounding to 1/255 steps.
void expectColor(const QColor &actual, const QColor &base, qreal opacity) {
  EXPECT_EQ(actual.rgb(), base.rgb()) << test::describe(actual);
  EXPECT_NEAR(actual.alphaF(), opacity, 0.003);
}

// Covers both ways a layout can ask for a height: directly through heightForWidth, and through a
// nested layout that goes by the chip's size hints.
TEST(OptionChipLayout, ChipsWithAndWithoutASecondLineTakeTheirHeight) {
  struct Case {
    const char *what;
    std::optional<QString> subtitle;
  } cases[] = {
      {"a title alone", std::nullopt},
      {"an empty second line", QString()},
      {"a second line", QStringLiteral("On-device model download")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    OptionChip probe(QStringLiteral("Streaming Off"), c.subtitle, false, AppPalette::mutedText);
    // A chip that says its height follows its width must answer with a height.
    if (probe.hasHeightForWidth() || probe.sizePolicy().hasHeightForWidth()) {
      // QWidget's own default answer is -1, which a layout cannot use as a height.
      EXPECT_GT(probe.heightForWidth(160), 0);
    }
    // Centred in a row beside a field, as the streaming switch stands.
    QWidget row;
    auto *line = new QHBoxLayout(&row);
    // The slot adds a second layout with no margins between row and chip, so the chip's height has
    // to pass up through both layouts.
    auto *slot = new QWidget(&row);
    auto *slotColumn = new QVBoxLayout(slot);
    slotColumn->setContentsMargins(0, 0, 0, 0);
    auto *chip = new OptionChip(QStringLiteral("Streaming Off"), c.subtitle, false, AppPalette::mutedText, slot);
    slotColumn->addWidget(chip);
    // With an alignment set, the row gives the slot its preferred height instead of stretching it
    // to the full row. A chip that reports too little height is therefore really laid out too low,
    // and the check below sees it.
    line->addWidget(slot, 0, Qt::AlignVCenter);
    line->addWidget(new QLabel(QStringLiteral("Yahoo Finance direct"), &row), 1);
    row.resize(500, 80);
    row.show();
    QApplication::processEvents();
    EXPECT_GE(chip->height(), chip->titleLabel()->sizeHint().height()) << "the chip is laid out too low to be seen";
  }
}

// Two tints are tried so that the unselected look, faint white in both, is shown not to depend on
// the tint.
TEST(OptionChipLook, SelectedTakesTheTintElseFaintWhite) {
  for (const QColor &tint : {AppPalette::ocean, AppPalette::ember}) {
    SCOPED_TRACE(test::describe(tint));
    const SurfaceLook selected = optionChipLook(true, tint);
    expectColor(selected.fill, tint, 0.18);
    expectColor(selected.stroke, tint, 0.95);
    const SurfaceLook plain = optionChipLook(false, tint);
    expectColor(plain.fill, Qt::white, 0.06);
    expectColor(plain.stroke, Qt::white, 0.08);
    EXPECT_EQ(plain.cornerRadius, 8);
  }
}

// The chip reports clicks but does not select itself; the connected handler does that for the
// whole row, the way a radio group would.
TEST_F(KitTest, OptionChipsLeaveTheChoiceToTheCaller) {
  // A row of chips where the caller keeps one selected, as a screen would.
  QWidget row;
  auto *layout = new QVBoxLayout(&row);
  std::vector<OptionChip *> chips;
  const char *titles[] = {"Daily", "Weekly", "Monthly"};
  for (const char *title : titles) {
    // The argument is evaluated before the push, so chips.empty() is true only for the first chip,
    // which starts as the selected one.
    chips.push_back(new OptionChip(QString::fromLatin1(title), QStringLiteral("Bars per candle"), chips.empty(),
                                   AppPalette::ocean, &row));
    layout->addWidget(chips.back());
  }
  // The handler sets every chip, not just the clicked one, which clears the old choice and leaves
  // a chip that is clicked again selected. It holds the vector by reference, so the vector must
  // outlive any click.
  for (OptionChip *chip : chips)
    QObject::connect(chip, &QAbstractButton::clicked, [&chips, chip] {
      for (OptionChip *other : chips)
        other->setSelected(other == chip);
    });
  row.resize(300, 300);
  row.show();
  QApplication::processEvents();

  // The spy counts across the whole test: one click through the window, one sent to the chip
  // directly and one through accessibility, which makes the 3 expected at the end.
  QSignalSpy clicks(chips[2], &QAbstractButton::clicked);
  // Through the window, so the click lands on whatever widget lies under the pointer.
  const QPoint onSubtitle = chips[2]->subtitleLabel()->mapTo(&row, chips[2]->subtitleLabel()->rect().center());
  // The window does the hit testing here. A second line that kept the mouse event to itself would
  // leave the count at 0, which a click sent straight to the chip could not show.
  QTest::mouseClick(row.windowHandle(), Qt::LeftButton, {}, onSubtitle);
  EXPECT_EQ(clicks.count(), 1) << "a click on the second line reaches the chip";
  EXPECT_FALSE(chips[0]->isSelected());
  EXPECT_TRUE(chips[2]->isSelected());
  // Clicking the selected chip again changes nothing by itself.
  QTest::mouseClick(chips[2], Qt::LeftButton);
  EXPECT_TRUE(chips[2]->isSelected());

  QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(chips[2]);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Monthly, Bars per candle"));
  EXPECT_TRUE(accessible->state().selected);
  // The two labels must not appear as children of their own, since the chip's name already joins
  // both texts and a screen reader would otherwise read them twice.
  EXPECT_EQ(accessible->childCount(), 0);
  EXPECT_FALSE(QAccessible::queryAccessibleInterface(chips[0])->state().selected);
  // A press through accessibility has to take the same route as a mouse click, so that the
  // caller's handler runs for it too.
  accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(clicks.count(), 3);
}

// Absent and empty both mean that no label is created, so callers must check subtitleLabel() for
// null. A single space counts as text and does get a label.
TEST_F(KitTest, OptionChipSubtitleShowsOnlyWhenItHasText) {
  struct Case {
    const char *what;
    std::optional<QString> subtitle;
    bool shown;
  } cases[] = {{"absent", std::nullopt, false}, {"empty", QString(), false}, {"blank", QStringLiteral(" "), true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    OptionChip chip(QStringLiteral("Cloud"), c.subtitle, false, AppPalette::ocean);
    EXPECT_EQ(chip.subtitleLabel() != nullptr, c.shown);
  }
  OptionChip chip(QStringLiteral("Cloud"),
                  QStringLiteral("A long explanation of the option that keeps going well past what two lines of a "
                                 "narrow chip can hold, so the rest is cut."),
                  false, AppPalette::ocean);
  // A fatal check, because the lines below dereference the label.
  ASSERT_NE(chip.subtitleLabel(), nullptr);
  EXPECT_EQ(chip.subtitleLabel()->maxLines(), 2);
  // Whole-number division turns the height into a line count: with a line spacing of 15, a height
  // of 30 gives 2, and a remainder smaller than a line is dropped.
  const int lines = chip.subtitleLabel()->heightForWidth(140) / QFontMetrics(chip.subtitleLabel()->font()).lineSpacing();
  EXPECT_EQ(lines, 2);
}

// Rows with and without a second line go through the same layout, so a chip that loses its height
// only when the subtitle is missing is caught here.
TEST_F(KitTest, OptionChipIsDrawnInALayoutWithOrWithoutASecondLine) {
  // Laid out the way screens stack them: a title-only chip keeps its title and its selected look.
  struct Case {
    const char *what;
    std::optional<QString> subtitle;
    bool selected;
  } cases[] = {{"title only", std::nullopt, true},
               {"empty second line", QString(), false},
               {"with a second line", QStringLiteral("Relative strength over fourteen sessions"), true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    QWidget column;
    auto *layout = new QVBoxLayout(&column);
    auto *chip = new OptionChip(QStringLiteral("RSI(14)"), c.subtitle, c.selected, AppPalette::ocean, &column);
    layout->addWidget(chip);
    // The stretch takes up the spare height. Without it the chip could be stretched towards the
    // full 200 and the height check would prove little.
    layout->addStretch();
    // The picture comes before the geometry checks because nothing else in this test shows or
    // sizes the column; the checks read the layout it leaves behind.
    const QImage image = test::picture(column, QSize(220, 200));
    EXPECT_GE(chip->height(), chip->titleLabel()->sizeHint().height() + 20) << "room for the title and its margins";
    EXPECT_TRUE(chip->titleLabel()->isVisible());
    EXPECT_GT(chip->titleLabel()->height(), 0);
    // The chip's outline shows at the middle of its left edge.
    const QPoint edge = chip->mapTo(&column, QPoint(0, chip->height() / 2));
    EXPECT_GT(image.pixelColor(edge).alpha(), 0) << "the chip's surface is painted";
  }
}

// The two styles mirror each other: solid has a 0.16 wash, no edge and text at full strength,
// while outline has no wash, a 0.4 edge and text softened to 0.85.
TEST(InsightTagLook, SolidWashesAndOutlineEdges) {
  const QColor tint = AppPalette::warning;
  const SurfaceLook solid = insightTagLook(TagStyle::solid, tint);
  expectColor(solid.fill, tint, 0.16);
  EXPECT_EQ(solid.stroke.alpha(), 0) << "no visible outline";
  expectColor(insightTagForeground(TagStyle::solid, tint), tint, 1);
  const SurfaceLook outline = insightTagLook(TagStyle::outline, tint);
  EXPECT_EQ(outline.fill.alpha(), 0) << "no wash";
  expectColor(outline.stroke, tint, 0.4);
  expectColor(insightTagForeground(TagStyle::outline, tint), tint, 0.85);
  EXPECT_EQ(outline.cornerRadius, 6);
}

// Covers which text is spoken: the visible one by default, or the separate label when one was
// given, both at construction and after setText.
TEST_F(KitTest, InsightTagIsReadAsStaticTextUnderItsSpokenLabel) {
  InsightTag plain(QStringLiteral("2 LISTS"), AppPalette::ocean);
  InsightTag spoken(QStringLiteral("+4.2%"), AppPalette::success, QStringLiteral("up 4.2 percent"), TagStyle::outline,
                    QStringLiteral("chart.line.uptrend.xyaxis"));
  EXPECT_EQ(plain.style(), TagStyle::solid);
  for (auto [tag, name] : {std::pair{&plain, "2 LISTS"}, std::pair{&spoken, "up 4.2 percent"}}) {
    SCOPED_TRACE(name);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(tag);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::StaticText);
    EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromUtf8(name));
  }
  // A new visible text is read too, unless a spoken label stands in for it.
  plain.setText(QStringLiteral("3 LISTS"));
  EXPECT_EQ(plain.accessibleName(), QStringLiteral("3 LISTS"));
  // The visible text changes but the spoken label stays, so a caller that updates a value cannot
  // count on setText to update what is read out.
  spoken.setText(QStringLiteral("+5.0%"));
  EXPECT_EQ(spoken.accessibleName(), QStringLiteral("up 4.2 percent"));

  // The symbol widens the tag by its size and gap; padding is 8 × 4.
  InsightTag bare(QStringLiteral("+5.0%"), AppPalette::success, TagStyle::outline);
  EXPECT_EQ(spoken.sizeHint().width(), bare.sizeHint().width() + 14);
  const QFontMetricsF metrics(bare.font());
  // The fractional text width is rounded up before the padding is added, so the text is never cut:
  // an advance of 31.2 gives 32 + 16 = 48.
  EXPECT_EQ(bare.sizeHint().width(), int(std::ceil(metrics.horizontalAdvance(QStringLiteral("+5.0%")))) + 16);
  EXPECT_EQ(bare.font().pixelSize(), 11);
}

// Hover lifts the fill from 0.06 to 0.1 whether the switch is on or off. It strengthens the
// outline only while off, from 0.08 to 0.14; once on, the tinted 0.65 stays put.
TEST(ToggleTileLook, OutlineFollowsTheSwitchAndFillTheHover) {
  const QColor tint = AppPalette::ocean;
  struct Case {
    const char *what;
    bool on;
    bool hovered;
    qreal fill;
    QColor strokeBase;
    qreal stroke;
  } cases[] = {
      {"off", false, false, 0.06, Qt::white, 0.08},
      {"off, hovered", false, true, 0.1, Qt::white, 0.14},
      {"on", true, false, 0.06, tint, 0.65},
      {"on, hovered keeps the tinted outline", true, true, 0.1, tint, 0.65},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const SurfaceLook look = toggleTileLook(c.on, c.hovered, tint);
    expectColor(look.fill, Qt::white, c.fill);
    expectColor(look.stroke, c.strokeBase, c.stroke);
    EXPECT_EQ(look.cornerRadius, 12);
  }
  // The knob sits 3 inside either end of the 44-wide track; its centre travels 20.
  EXPECT_EQ(toggleKnobRect(QPointF(100, 10), 0), QRectF(103, 13, 18, 18));
  EXPECT_EQ(toggleKnobRect(QPointF(100, 10), 1), QRectF(123, 13, 18, 18));
}

TEST_F(KitTest, ToggleTileFlipsFromAnywhereAndReadsAsOneToggle) {
  ToggleTile tile(QStringLiteral("Realtime quotes"), QStringLiteral("Poll every 20 seconds while a chart is open."),
                  false, AppPalette::ocean);
  // The tile's height depends on its width, so the height is asked for at the width used. A wrong
  // height would move the click points below.
  tile.resize(420, tile.heightForWidth(420));
  tile.show();
  QApplication::processEvents();
  QSignalSpy toggled(&tile, &QAbstractButton::toggled);
  // The points are the title, the subtitle, the switch track and a bare spot left of the right
  // edge. They are used as window coordinates, so the labels have to be direct children of the
  // tile, which is itself the window.
  const QPoint places[] = {tile.titleLabel()->geometry().center(), tile.subtitleLabel()->geometry().center(),
                           tile.trackRect().center().toPoint(), QPoint(tile.width() - 80, tile.height() / 2)};
  bool expected = false;
  for (const QPoint &place : places) {
    // Through the window, so the click lands on whatever widget lies under the pointer.
    QTest::mouseClick(tile.windowHandle(), Qt::LeftButton, {}, place);
    expected = !expected;
    EXPECT_EQ(tile.isOn(), expected);
    // The position is read with no wait after the click, so the knob must already be at its end;
    // the motion test below covers the travel between the ends.
    EXPECT_EQ(tile.switchPosition(), expected ? 1 : 0);
  }
  // Four clicks give exactly four signals, so no click is handled twice, once by a label and once
  // by the tile. An even number also leaves the tile off, which the accessibility checks below
  // start from.
  EXPECT_EQ(toggled.count(), 4);

  QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&tile);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->role(), QAccessible::CheckBox);
  EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Realtime quotes")) << "the subtitle is not read";
  EXPECT_EQ(accessible->childCount(), 0);
  EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("Off"));
  EXPECT_FALSE(accessible->state().checked);
  accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_TRUE(tile.isOn());
  EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("On"));
  EXPECT_TRUE(accessible->state().checkable);
  EXPECT_TRUE(accessible->state().checked);

  // The caller's own change shows too.
  tile.setOn(false);
  EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("Off"));
}

// Motion is switched on explicitly, since the knob has to be caught in mid-travel.
TEST(ToggleTileMotion, KnobSpringsWhileTheOutlineChangesAtOnce) {
  setReduceMotion(false);
  ToggleTile tile(QStringLiteral("Alerts"), QStringLiteral("Notify on triggers"), false, AppPalette::ocean);
  tile.show();
  QTest::mouseClick(&tile, Qt::LeftButton);
  ASSERT_TRUE(tile.knobAnimator().isRunning());
  // Pausing and then setting the time holds the animation at one eighth of its length, so the
  // result does not depend on how fast the test runs.
  tile.knobAnimator().animation().pause();
  tile.knobAnimator().animation().setCurrentTime(tile.knobAnimator().animation().duration() / 8);
  EXPECT_GT(tile.switchPosition(), 0);
  EXPECT_LT(tile.switchPosition(), 1);
  // The knob is still between its ends here, yet the outline already has its full "on" colour, so
  // the outline must not be derived from the knob's position.
  expectColor(tile.look().stroke, AppPalette::ocean, 0.65);

  QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
  QApplication::sendEvent(&tile, &enter);
  EXPECT_TRUE(tile.isHovered());
  EXPECT_EQ(tile.hoverAnimator().animation().duration(), kToggleHoverMs);
  // Jumping to the end finishes the hover fade without waiting for it.
  tile.hoverAnimator().animation().setCurrentTime(kToggleHoverMs);
  expectColor(tile.look().fill, Qt::white, 0.1);
  SCOPED_TRACE("on keeps its outline under the pointer");
  expectColor(tile.look().stroke, AppPalette::ocean, 0.65);
  // At the end of its run the spring must land on exactly 1, with no overshoot left over.
  tile.knobAnimator().animation().setCurrentTime(tile.knobAnimator().animation().duration());
  EXPECT_EQ(tile.switchPosition(), 1);
}

// Unless a column sets its own, the spacing is 8. Adaptive columns of at least 84 in a width of
// 400 give (400 + 8) / (84 + 8), so 4 columns, each (400 - 24) / 4 = 94 wide and starting 102
// apart. In a width of 50 one column stays at 84 and runs past the edge.
TEST(GridColumns, ResolveFixedFlexibleAndAdaptiveColumns) {
  // Infinity stands for "no maximum"; it is spelled out only where the spacing, the argument after
  // it, has to be given.
  const qreal inf = std::numeric_limits<qreal>::infinity();
  struct Case {
    const char *what;
    // Flexible columns share what is left after fixed widths and spacing, within their limits. In
    // 300, two have 292 to share: one capped at 50 leaves 242 for the other, starting at 58. In
    // 250 they share 242, and a minimum of 200 leaves only 42.
    std::vector<GridColumn> columns;
    qreal width;
    std::vector<GridCell> cells;
  } cases[] = {
      {"no columns", {}, 300, {}},
      {"adaptive fills as many columns as fit", {GridColumn::adaptive(84)}, 400,
       {{0, 94}, {102, 94}, {204, 94}, {306, 94}}},
      {"adaptive keeps one column when too narrow", {GridColumn::adaptive(84)}, 50, {{0, 84}}},
      {"adaptive columns stop at their maximum", {GridColumn::adaptive(100, 120)}, 250, {{0, 120}, {128, 120}}},
      {"fixed then flexible", {GridColumn::fixed(100), GridColumn::flexible()}, 300, {{0, 100}, {108, 192}}},
      {"a capped flexible column gives the rest away", {GridColumn::flexible(10, 50), GridColumn::flexible()}, 300,
       {{0, 50}, {58, 242}}},
      {"flexible columns share equally after the spacing", {GridColumn::flexible(10, inf, 20), GridColumn::flexible()},
       220, {{0, 100}, {120, 100}}},
      {"a flexible minimum is kept", {GridColumn::flexible(200), GridColumn::flexible()}, 250, {{0, 200}, {208, 42}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<GridCell> cells = resolveGridColumns(c.columns, c.width);
    // A fatal check, because the loop indexes the expected cells by the count of the resolved
    // ones.
    ASSERT_EQ(cells.size(), c.cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
      EXPECT_NEAR(cells[i].x, c.cells[i].x, 1e-9) << i;
      EXPECT_NEAR(cells[i].width, c.cells[i].width, 1e-9) << i;
    }
  }
}

// At a width of 400 the columns are the four 94-wide cells checked above, so the fifth token opens
// a second row.
TEST_F(KitTest, TokenCloudLaysChipsOutInTheCallersColumns) {
  // The list repeats one token on purpose: the cloud keeps its first place and drops the second,
  // leaving five chips.
  TokenCloud cloud({"AAPL", "MSFT", "NVDA", "AMZN", "GOOGL", "MSFT"}, AppPalette::ocean, {GridColumn::adaptive(84)});
  EXPECT_EQ(cloud.items(), (QStringList{"AAPL", "MSFT", "NVDA", "AMZN", "GOOGL"})) << "a repeated token shows once";
  cloud.resize(400, cloud.heightForWidth(400));
  cloud.show();
  QApplication::processEvents();
  const std::vector<TokenChip *> chips = cloud.chips();
  ASSERT_EQ(chips.size(), 5u);
  EXPECT_EQ(chips[0]->geometry().topLeft(), QPoint(0, 0));
  EXPECT_EQ(chips[1]->geometry().left(), 102);
  EXPECT_EQ(chips[3]->geometry().width(), 94) << "each chip fills its cell";
  EXPECT_EQ(chips[4]->geometry().topLeft(), QPoint(0, chips[0]->height() + 8)) << "the fifth starts a row 8 below";
  // Two rows and the one gap between them, with no gap after the last row.
  EXPECT_EQ(cloud.heightForWidth(400), 2 * chips[0]->height() + 8);
  EXPECT_EQ(chips[0]->alignment(), Qt::AlignCenter);
  EXPECT_EQ(chips[0]->font().pixelSize(), 12);
  EXPECT_EQ(chips[0]->contentsMargins(), QMargins(10, 6, 10, 6));

  // The same tokens again, repeats included, keep the chips; another list makes them anew.
  cloud.setItems({"AAPL", "MSFT", "NVDA", "AMZN", "GOOGL", "MSFT"});
  // The vectors hold pointers, so equality means the very same widgets were kept. Repeats have to
  // be dropped before the lists are compared, or this call would rebuild the chips.
  EXPECT_EQ(cloud.chips(), chips);
  cloud.setItems({"AAPL", "MSFT", "NVDA", "AMZN", "GOOGL"});
  EXPECT_EQ(cloud.chips(), chips);
  // From here on the pointers saved in chips may refer to deleted widgets, so only the items are
  // checked.
  cloud.setItems({"AAPL", "NVDA"});
  EXPECT_EQ(cloud.items(), (QStringList{"AAPL", "NVDA"}));

  // Emptying the cloud must also clear the grid's minimum height, or a blank strip would remain in
  // the surrounding layout.
  cloud.setItems({});
  EXPECT_TRUE(cloud.items().isEmpty());
  EXPECT_EQ(cloud.heightForWidth(400), 0) << "no items, no height";
  EXPECT_EQ(cloud.grid()->minimumSize().height(), 0);
}

} // namespace
} // namespace lv
