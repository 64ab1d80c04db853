// The wrapping row: how many lines it takes at a width, how tall it says it is, and where it puts its items.
#include "app/kit/WrappingRowLayout.hpp"

#include "KitTestSupport.hpp"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace lv {
namespace {

// Sets a wrapping row of plain widgets against tables of widths and expected results. Each table
// case first asks the layout for its line count and height at a width, then lays it out in that
// room and checks where the items really land, so prediction and placement have to agree. Item
// sizes are set by hand and no window is shown, which keeps the numbers free of fonts and styles.
// The first table covers wrapping of fixed items, the second an item that takes up the spare width
// of its line.
struct WrapCase {
  const char *description;
  int width;
  int hidden; // index of an item hidden before layout, or -1
  int lines;
  // The tallest item of each line, added up, plus 10 between lines.
  int height;
};

// Five items 100 × 40 (the third 60 tall), 12 apart in a line, lines 10 apart.
constexpr int kItems = 5;

// Five items need 5 × 100 + 4 × 12 = 548 pixels. At 547 four stay (436 wide) and the fifth drops
// below. With one hidden the other four fit, and the line is still 60 tall because the third is
// among them. Two items need 212, so 211 holds one per line.
const WrapCase kWrapCases[] = {
    {"all five fit in one line", 600, -1, 1, 60},
    {"exactly the width of five", 548, -1, 1, 60},
    {"one pixel short: the fifth goes to a second line", 547, -1, 2, 60 + 10 + 40},
    {"a hidden item takes no room", 547, 1, 1, 60},
    {"room for one per line", 211, -1, 5, 40 + 60 + 40 + 40 + 40 + 4 * 10},
    {"narrower than one item: still one per line", 80, -1, 5, 40 + 60 + 40 + 40 + 40 + 4 * 10},
};

TEST(WrappingRowLayout, WrapsAtTheWidthItIsGiven) {
  for (const WrapCase &wrapCase : kWrapCases) {
    QWidget holder;
    auto *row = new WrappingRowLayout(12, 10, &holder);
    std::vector<QWidget *> items;
    for (int index = 0; index < kItems; ++index) {
      auto *item = new QWidget(&holder);
      item->setFixedSize(100, index == 2 ? 60 : 40);
      row->addWidget(item);
      items.push_back(item);
    }
    if (wrapCase.hidden >= 0)
      items[static_cast<std::size_t>(wrapCase.hidden)]->hide();
    EXPECT_EQ(row->lineCount(wrapCase.width), wrapCase.lines) << wrapCase.description;
    EXPECT_EQ(row->heightForWidth(wrapCase.width), wrapCase.height) << wrapCase.description;
    EXPECT_EQ(row->minimumSize().width(), 100) << wrapCase.description << ": the widest item, never the whole line";

    row->setGeometry(QRect(0, 0, wrapCase.width, wrapCase.height));
    for (std::size_t index = 0; index < items.size(); ++index) {
      if (static_cast<int>(index) == wrapCase.hidden)
        continue;
      const QRect place = items[index]->geometry();
      // setFixedSize made the minimum size the item's only size, so this shows that it was neither
      // stretched nor squeezed.
      EXPECT_EQ(place.size(), items[index]->minimumSize()) << wrapCase.description << ", item " << index;
      EXPECT_LE(place.bottom(), wrapCase.height - 1) << wrapCase.description << ", item " << index;
      // At a width of 80 an item of 100 must stick out, so the right edge is checked only where
      // one item fits.
      if (wrapCase.width >= 100) {
        EXPECT_LE(place.right(), wrapCase.width - 1) << wrapCase.description << ", item " << index << " past the edge";
      }
      // Looks back at earlier items only, so each pair is compared once.
      for (std::size_t other = 0; other < index; ++other) {
        if (static_cast<int>(other) == wrapCase.hidden)
          continue;
        EXPECT_FALSE(place.intersects(items[other]->geometry()))
            << wrapCase.description << ": items " << other << " and " << index << " overlap";
      }
    }
  }
}

TEST(WrappingRowLayout, CentresAShortItemInItsLine) {
  QWidget holder;
  auto *row = new WrappingRowLayout(12, 10, &holder);
  auto *tall = new QWidget(&holder);
  tall->setFixedSize(100, 60);
  auto *low = new QWidget(&holder);
  low->setFixedSize(100, 40);
  row->addWidget(tall);
  row->addWidget(low);
  row->setGeometry(QRect(0, 0, 400, 60));
  // The line is 60 tall and the item 40, leaving (60 - 40) / 2 = 10 above it. Its left edge is 100
  // + 12.
  EXPECT_EQ(low->geometry().top(), 10);
  EXPECT_EQ(low->geometry().left(), 112);
}

struct FillCase {
  const char *description;
  int width;
  int lines;
  // At 600 its width is 600 - 340 - 16 = 244. At 506 exactly its least 150 remains; at 505 that
  // would be 149, so the row breaks and it gets the full width.
  QRect filling;
  // Once wrapped it starts at 46, the filling item's 30 plus the gap of 16.
  QRect fixed;
};

// A filling item of least width 150 and height 30 beside a fixed 340 × 50, 16 apart, top-aligned.
const FillCase kFillCases[] = {
    {"side by side: the filling item takes what the fixed one leaves", 600, 1, {0, 0, 244, 30}, {260, 0, 340, 50}},
    {"at the sum of both least widths", 506, 1, {0, 0, 150, 30}, {166, 0, 340, 50}},
    {"narrower: the fixed item goes below and the filling one takes the line", 505, 2, {0, 0, 505, 30},
     {0, 46, 340, 50}},
};

TEST(WrappingRowLayout, AFillingItemTakesWhatItsLineLeaves) {
  for (const FillCase &fillCase : kFillCases) {
    QWidget holder;
    auto *row = new WrappingRowLayout(16, 16, &holder);
    // Without this the item of 30 would be centred in its line of 50 and start at y = 10.
    row->setTopAligned(true);
    auto *filling = new QWidget(&holder);
    filling->setMinimumSize(150, 30);
    // Height is pinned at 30 while the width stays free to grow.
    filling->setMaximumHeight(30);
    auto *fixed = new QWidget(&holder);
    fixed->setFixedSize(340, 50);
    row->addFillingWidget(filling);
    row->addWidget(fixed);
    EXPECT_EQ(row->lineCount(fillCase.width), fillCase.lines) << fillCase.description;
    EXPECT_EQ(row->minimumSize().width(), 340) << fillCase.description;
    const int height = row->heightForWidth(fillCase.width);
    // QRect::bottom() is the last row inside, so the height is one more: 50 side by side, 96 when
    // wrapped.
    EXPECT_EQ(height, fillCase.fixed.bottom() + 1) << fillCase.description;
    row->setGeometry(QRect(0, 0, fillCase.width, height));
    EXPECT_EQ(filling->geometry(), fillCase.filling) << fillCase.description;
    EXPECT_EQ(fixed->geometry(), fillCase.fixed) << fillCase.description;
  }
}

} // namespace
} // namespace lv
