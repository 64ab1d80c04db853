// The desk's theses table: caption, stripes, confidence fill, evidence footprint, tooltips, the
// table fitting a narrow desk, and a row opening the drawer of its own recommendation.
#include "tests/app/research/DeskTestRig.hpp"

#include "app/kit/AppTokens.hpp"
#include "app/kit/InsightTag.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/StageSectionTitle.hpp"
#include "app/research/DeskPanels.hpp"
#include "app/research/EvidenceDrawerView.hpp"
#include "app/research/EvidenceLedgerPanel.hpp"
#include "app/research/RecommendationsDesk.hpp"

#include <QDialog>
#include <QLabel>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>

namespace lv {
namespace {

using namespace lv::testing;

// Tickers run T0, T1, T2 and so on while the second argument climbs by ten: thesisList(3) makes T0
// with 0, T1 with 10 and T2 with 20. Two calls with the same count must compare equal, which the
// kept-row check below leans on.
std::vector<Recommendation> thesisList(int count) {
  std::vector<Recommendation> made;
  for (int i = 0; i < count; ++i)
    made.push_back(deskRecommendation("T" + std::to_string(i), 10 * i));
  return made;
}

TEST(RecommendationsDesk, CaptionRowsAndStripesFollowTheFirstSix) {
  // The callback keeps only the address of what it is handed. It is read straight after the click,
  // with no setRecommendations in between that could replace what it points at.
  std::vector<const Recommendation *> inspected;
  RecommendationsDeskPanel panel([&](const Recommendation &r) { inspected.push_back(&r); });
  EXPECT_EQ(panel.heading()->titleLabel()->text().toUpper(), "RESEARCH THESES");
  // The panel is never shown in this test, so isVisible would be false whatever the caption does;
  // isVisibleTo asks whether it would show along with its panel.
  EXPECT_FALSE(panel.caption()->isVisibleTo(&panel)) << "no caption before any recommendation";
  ASSERT_NE(panel.emptyState(), nullptr);
  EXPECT_EQ(panel.tableScroll(), nullptr);

  struct Case {
    int count;
    const char *caption;
    std::size_t rows;
  };
  // Counts below, above and at the limit of six. The order matters too: the loop has to end on six
  // theses, because the kept-row check below sets the same six again and expects no rebuild.
  for (const Case &c : {Case{4, "Showing 4 of 4", 4}, Case{9, "Showing 6 of 9", 6}, Case{6, "Showing 6 of 6", 6}}) {
    const std::vector<Recommendation> list = thesisList(c.count);
    panel.setRecommendations(list);
    EXPECT_EQ(panel.caption()->text(), c.caption);
    EXPECT_TRUE(panel.caption()->isVisibleTo(&panel));
    EXPECT_EQ(panel.emptyState(), nullptr);
    ASSERT_EQ(panel.rowCount(), c.rows) << c.count;
    for (std::size_t i = 0; i < c.rows; ++i) {
      EXPECT_EQ(panel.row(i)->recommendation().ticker, list[i].ticker) << "stored order";
      EXPECT_EQ(panel.row(i)->isStriped(), i % 2 == 1) << i;
    }
  }
  EXPECT_EQ(deskThesesCaption(0), "");

  RecommendationDeskRow *kept = panel.row(0);
  std::vector<Recommendation> longer = thesisList(6);
  // The seventh thesis falls past the six shown, so nothing but the total in the caption can tell
  // this list from the one before.
  longer.push_back(deskRecommendation("LATE"));
  panel.setRecommendations(thesisList(6));
  EXPECT_EQ(panel.row(0), kept) << "equal rows are not rebuilt";
  panel.setRecommendations(longer);
  EXPECT_EQ(panel.caption()->text(), "Showing 6 of 7") << "a new total rebuilds although the six rows are equal";

  // The row is fetched again after the last update, since a rebuild may have replaced it. One
  // click must give exactly one call.
  QTest::mouseClick(panel.row(3), Qt::LeftButton);
  ASSERT_EQ(inspected.size(), 1u);
  EXPECT_EQ(inspected[0]->ticker, "T3");
}

TEST(RecommendationsDesk, ConfidenceFillIsFloatingAndUnclampedButStaysInItsCell) {
  // The widths follow 54 per 100 points of confidence with a floor of 8: 10 would give 5.4 and is
  // raised to 8, 15 gives 8.1 and is just over the floor, 150 gives 81 with no upper limit, and
  // -40 lands on the floor.
  const std::vector<std::pair<std::int64_t, double>> fills = {{0, 8}, {10, 8}, {15, 8.1}, {50, 27},
                                                              {100, 54}, {150, 81}, {-40, 8}};
  for (const auto &[confidence, width] : fills)
    EXPECT_NEAR(deskConfidenceFillWidth(confidence), width, 1e-9) << confidence;
  // The largest value gives about 5e18. Multiplying it by 54 in 64-bit integers before dividing
  // would overflow, so the arithmetic has to be done in floating point.
  EXPECT_GT(deskConfidenceFillWidth(std::numeric_limits<std::int64_t>::max()), 1e18) << "no integer overflow";

  DeskConfidenceCell cell(150);
  cell.resize(cell.sizeHint().width(), 20);
  cell.show();
  drainEvents();
  EXPECT_EQ(cell.width(), std::max(88, headerWidth("Confidence"))) << "the column's width, or its heading's where wider";
  EXPECT_EQ(cell.figure()->text(), "150");
  EXPECT_DOUBLE_EQ(cell.trackRect().width(), 54);
  EXPECT_GT(cell.trackRect().left() + cell.fillWidth(), cell.trackRect().right()) << "wider than the track";
  // Painted into a larger surface, nothing lands right of the cell.
  QImage canvas(200, 20, QImage::Format_ARGB32);
  // A new QImage holds undefined pixels, so it is filled first; black then marks a pixel the cell
  // did not paint.
  canvas.fill(Qt::black);
  cell.render(&canvas);
  // Scans the middle line of the 20-pixel-high cell, from the first column past its right edge to
  // the end of the surface.
  for (int x = cell.width(); x < canvas.width(); ++x)
    ASSERT_EQ(canvas.pixelColor(x, 10), QColor(Qt::black)) << x;
  // Guards the scan above, which would also pass if the cell had painted nothing.
  EXPECT_NE(canvas.pixelColor(cell.width() - 1, 10), QColor(Qt::black)) << "the fill reaches the cell's edge";
}

TEST(RecommendationsDesk, BadgeTooltipEvidenceFootprintAndUpdatedColumn) {
  // One degraded item among three is enough for the warning icon, while the count still takes in
  // all three.
  Recommendation odd = deskRecommendation("ODD", 40, {deskEvidence("Wire"), degradedEvidence("Stale"), deskEvidence("X")});
  odd.action = RecommendationAction::none;
  // The spaces around the word matter: the tooltip must quote the fallback exactly as it came,
  // untrimmed.
  odd.decodedActionFallback = "  Accumulate ";
  // With no market tag the last column falls back to "Desk".
  odd.marketTag.clear();
  Recommendation plain = deskRecommendation("SELLER");
  plain.action = RecommendationAction::short_;
  Recommendation held = deskRecommendation("HELD");
  held.action = RecommendationAction::hold;
  RecommendationsDeskPanel panel([](const Recommendation &) {});
  panel.setRecommendations({odd, plain, held});

  RecommendationDeskRow *first = panel.row(0);
  EXPECT_EQ(first->actionBadge()->text(), "NONE");
  EXPECT_EQ(first->actionBadge()->tint(), AppPalette::ember);
  EXPECT_EQ(first->actionBadge()->toolTip(),
            QString::fromUtf8("Backend emitted unrecognized action \"  Accumulate \" \u2014 shown as NONE"));
  EXPECT_EQ(first->evidenceIcon()->property("systemImage").toString(), "exclamationmark.triangle.fill");
  EXPECT_EQ(first->evidenceIcon()->property("tint").value<QColor>(), AppPalette::ember);
  EXPECT_EQ(first->evidenceCount()->text(), "3");
  EXPECT_EQ(first->updatedLabel()->text(), "Desk");
  EXPECT_EQ(first->updatedLabel()->foregroundRole(), QPalette::WindowText) << "drawn in its own colour, not ButtonText";

  RecommendationDeskRow *second = panel.row(1);
  EXPECT_EQ(second->actionBadge()->text(), "SHORT");
  EXPECT_EQ(second->actionBadge()->tint(), AppPalette::danger);
  EXPECT_EQ(second->actionBadge()->toolTip(), "Recommended action: SHORT");
  EXPECT_EQ(second->evidenceIcon()->property("systemImage").toString(), "doc.text.magnifyingglass");
  EXPECT_EQ(second->evidenceIcon()->property("tint").value<QColor>(), AppPalette::ocean);
  EXPECT_EQ(second->evidenceCount()->text(), "0");
  EXPECT_EQ(second->updatedLabel()->text(), "TREND-UP");
  EXPECT_EQ(panel.row(2)->actionBadge()->tint(), AppPalette::ember) << "hold is ember here";
}

// Another six: other actions, evidence, tags and classes, so every cell of a kept row changes.
std::vector<Recommendation> otherTheses(int count) {
  // The fields cycle with different periods: actions over four rows, evidence and tag over two,
  // asset class over three. Row 0 is a short etf with two evidence items and no tag, row 1 a
  // crypto hold with no evidence and the tag range-bound. Over six rows the second argument falls
  // from 90 to 15.
  std::vector<Recommendation> made;
  const RecommendationAction actions[] = {RecommendationAction::short_, RecommendationAction::hold,
                                          RecommendationAction::none, RecommendationAction::buy};
  for (int i = 0; i < count; ++i) {
    Recommendation recommendation = deskRecommendation(
        "OTHER" + std::to_string(i), 90 - 15 * i,
        i % 2 == 0 ? std::vector<EvidenceItem>{degradedEvidence("Stale"), deskEvidence("Wire")} : std::vector<EvidenceItem>{});
    recommendation.action = actions[i % 4];
    recommendation.assetClass = i % 3 == 0 ? "etf" : "crypto";
    recommendation.marketTag = i % 2 == 0 ? "" : "range-bound";
    recommendation.catalyst = "A longer catalyst for the second table, long enough to wrap onto its second line and then be cut there.";
    made.push_back(recommendation);
  }
  return made;
}

// Rendered over a known background: a window's grab starts from whatever the pixmap held.
QImage thesesPicture(RecommendationsDeskPanel &panel) {
  // Both panels are drawn at one fixed size, since images of different sizes do not compare equal.
  // Draining events after show lets pending layout finish before the render.
  panel.resize(1100, 520);
  panel.show();
  drainEvents();
  QImage picture(panel.size(), QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::black);
  panel.render(&picture);
  return picture;
}

// What a row tells beyond its pixels.
std::vector<QString> rowFacts(const RecommendationsDeskPanel &panel) {
  // One joined string per row, so a mismatch prints the whole row and a differing row count shows
  // as a differing list length.
  std::vector<QString> facts;
  for (std::size_t i = 0; i < panel.rowCount(); ++i) {
    const RecommendationDeskRow *row = panel.row(i);
    facts.push_back(row->objectName() + " | " + row->accessibleName() + " | " + row->actionBadge()->toolTip() + " | " +
                    row->actionBadge()->accessibleName() + " | " + QString::fromStdString(row->recommendation().id) + " | " +
                    row->evidenceIcon()->property("systemImage").toString() + " | " +
                    QString::number(row->confidenceCell()->fillWidth()));
  }
  return facts;
}

TEST(RecommendationsDesk, RowsKeptForNewRecommendationsShowWhatAFreshTableShows) {
  struct Case {
    const char *description;
    std::vector<std::vector<Recommendation>> before;
    std::vector<Recommendation> after;
  };
  const Case cases[] = {
      {"six other rows over six", {thesisList(6)}, otherTheses(6)},
      {"more rows than before", {thesisList(2)}, otherTheses(5)},
      {"fewer rows than before", {thesisList(6)}, otherTheses(1)},
      {"grown again after shrinking", {thesisList(6), thesisList(1)}, otherTheses(4)},
      {"a table again after the empty state", {thesisList(6), {}}, otherTheses(3)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    RecommendationsDeskPanel kept([](const Recommendation &) {});
    // The picture is thrown away here; drawing it makes the kept panel show and lay out its rows
    // with the earlier content, so stale state has a chance to linger into the final comparison.
    for (const std::vector<Recommendation> &earlier : c.before) {
      kept.setRecommendations(earlier);
      thesesPicture(kept);
    }
    kept.setRecommendations(c.after);
    RecommendationsDeskPanel fresh([](const Recommendation &) {});
    fresh.setRecommendations(c.after);
    EXPECT_EQ(thesesPicture(kept), thesesPicture(fresh));
    EXPECT_EQ(rowFacts(kept), rowFacts(fresh));
    EXPECT_EQ(kept.caption()->text(), fresh.caption()->text());
    // findChildren also returns hidden children, so a spare row still carrying this name would
    // make the count two.
    EXPECT_EQ(kept.findChildren<RecommendationDeskRow *>(QStringLiteral("research_thesis_row_OTHER0")).size(), 1)
        << "a waiting row gives up its name";
  }
}

// A narrow desk narrows the claim column: no sideways bar, and no heading or cell past its column.
TEST(RecommendationsDesk, TheTableFitsANarrowDeskAndARowOpensItsOwnDrawer) {
  DeskRig rig({700, 2400});
  RecommendationsDeskPanel *panel = rig.desk->thesesPanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_NE(panel->emptyState(), nullptr);
  rig.research().recommendations.set({deskRecommendation("AAPL"), deskRecommendation("MSFT")});
  rig.settle();
  ASSERT_EQ(panel->rowCount(), 2u);
  QScrollArea *scroll = panel->tableScroll();
  ASSERT_NE(scroll, nullptr);
  EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width()) << "the table fits the desk";
  EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
  EXPECT_GE(scroll->height(), scroll->widget()->height()) << "no row is cut off";
  // The width measured is that of the text on a single line, so it is compared only for visible
  // labels with text; the two kit label classes are left out. One pixel is allowed for rounding.
  for (const QLabel *label : scroll->widget()->findChildren<QLabel *>()) {
    if (!label->isVisibleTo(scroll) || label->text().isEmpty() || qobject_cast<const FittingLabel *>(label) ||
        qobject_cast<const LineLimitedLabel *>(label))
      continue;
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width() + 1)
        << label->text().toStdString() << " is cut at its column's edge";
  }

  // Starts with another ticker selected, so a click that only filled an empty selection would
  // fail.
  rig.research().selectedRecommendation.set(deskRecommendation("AAPL"));
  QTest::mouseClick(panel->row(1), Qt::LeftButton, {}, QPoint(20, 10));
  rig.settle();
  ASSERT_TRUE(rig.research().selectedRecommendation());
  EXPECT_EQ(rig.research().selectedRecommendation()->ticker, "MSFT") << "the click replaces the selection";
  EXPECT_TRUE(rig.app().isEvidencePresented());
  auto *drawer = rig.desk->evidenceSheet()->findChild<EvidenceDrawerView *>();
  ASSERT_NE(drawer, nullptr);
  EXPECT_EQ(drawer->recommendation().ticker, "MSFT");
}

} // namespace
} // namespace lv
