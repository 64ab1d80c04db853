// The layout hold: a page whose panels change while it is held is laid out once after, and ends
// where a page built with the same panels from the start stands.
#include "app/kit/LayoutHold.hpp"

#include "app/kit/KitText.hpp"

#include "KitTestSupport.hpp"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <vector>

namespace lv {
namespace {

// A vertical stack that notes every rectangle it places its items in.
class CountingStack final : public QVBoxLayout {
public:
  using QVBoxLayout::QVBoxLayout;
  // Rectangles in the order of the calls, repeats included; a test clears the list to count from a
  // moment of its choice.
  std::vector<QRect> placed;
  void setGeometry(const QRect &rect) override {
    placed.push_back(rect);
    QVBoxLayout::setGeometry(rect);
  }
};

// A panel of `lines` wrapping labels, made apart from the window.
QWidget *linesPanel(int lines, const QString &word) {
  auto *panel = new QWidget();
  auto *stack = new QVBoxLayout(panel);
  for (int line = 0; line < lines; ++line) {
    QLabel *label = makeLabel(word + QStringLiteral(" ") + QString::number(line) + QStringLiteral(" of a line that wraps at the page's width"),
                              QFont(), Qt::black, panel);
    // Wrapping ties a panel's height to its width, so a page placed at a wrong width would also
    // come out at a wrong height.
    label->setWordWrap(true);
    stack->addWidget(label);
  }
  return panel;
}

// A scrolling page of two spine containers, each holding four slots of panels.
struct HeldPage {
  // The order of the members matters: pageStack is built from page, so page has to come first. The
  // scroll area takes ownership of the page in setWidget and deletes it together with everything
  // inside.
  QScrollArea scroll;
  QWidget *page = new QWidget();
  CountingStack *pageStack = new CountingStack(page);
  std::vector<QWidget *> containers;
  std::vector<QVBoxLayout *> holders;
  std::vector<QWidget *> panels;

  // Needs eight line counts, one for each slot of the 2 * 4 grid, in the order the slots are made.
  explicit HeldPage(const std::vector<int> &lines) {
    for (int container = 0; container < 2; ++container) {
      auto *box = new QWidget(page);
      auto *stack = new QVBoxLayout(box);
      for (int slot = 0; slot < 4; ++slot) {
        auto *holder = new QVBoxLayout();
        stack->addLayout(holder);
        holders.push_back(holder);
        // The holder was pushed just before, so its index is size() - 1: the third slot of the
        // second container is the seventh holder and reads lines[6].
        QWidget *panel = linesPanel(lines[holders.size() - 1], QStringLiteral("first"));
        holder->addWidget(panel);
        panels.push_back(panel);
      }
      pageStack->addWidget(box);
      containers.push_back(box);
    }
    pageStack->addStretch(1);
    scroll.setWidgetResizable(true);
    // Without a vertical bar the width left for the page does not depend on its height, so a
    // growing panel cannot change how the others wrap.
    scroll.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll.setWidget(page);
    scroll.resize(420, 300);
    scroll.show();
    settle();
  }
  // The inner containers come before the page that holds them.
  std::vector<QWidget *> spine() { return {containers[0], containers[1], page}; }
  // Replaces the panel in `slot` as a desk's refresh would: the new one added to a visible layout.
  void replace(std::size_t slot, int lines, const QString &word) {
    // The old panel is hidden at once because deleteLater frees it only in a later turn; until
    // then geometry() skips its labels as not visible.
    panels[slot]->hide();
    panels[slot]->deleteLater();
    panels[slot] = linesPanel(lines, word);
    holders[slot]->addWidget(panels[slot]);
  }
  static void settle() {
    // Several turns are needed, since handling one layout request can post another for the widget
    // above it.
    for (int turn = 0; turn < 4; ++turn) {
      QCoreApplication::sendPostedEvents();
      QApplication::processEvents();
    }
  }
  // Where each label stands on the page.
  std::vector<QRect> geometry() const {
    std::vector<QRect> placed;
    for (const QLabel *label : page->findChildren<QLabel *>())
      if (label->isVisible())
        placed.push_back(QRect(label->mapTo(page, QPoint(0, 0)), label->size()));
    // The page's own rectangle is added last, so a page of the wrong height fails the comparison
    // even if every label stands right.
    placed.push_back(page->rect());
    return placed;
  }
};

TEST(LayoutHold, APageChangedWhileHeldIsPlacedOnceAndEndsAsOneBuiltThatWay) {
  struct Case {
    const char *what;
    std::vector<int> before;
    std::vector<int> after;
  };
  const Case cases[] = {
      {"every panel grows", {1, 1, 1, 1, 1, 1, 1, 1}, {3, 2, 4, 2, 3, 2, 4, 3}},
      {"every panel shrinks", {4, 3, 4, 3, 4, 3, 4, 3}, {1, 1, 1, 2, 1, 1, 1, 1}},
      {"one panel of the second container grows", {2, 2, 2, 2, 2, 2, 2, 2}, {2, 2, 2, 2, 2, 6, 2, 2}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    HeldPage held(c.before);
    LayoutHold hold;
    hold.hold(held.spine());
    // Every slot is replaced, in order, even where its line count stays the same. The new panels
    // then become children in the order a fresh page creates them, which the comparison of
    // geometry() lists relies on.
    for (std::size_t slot = 0; slot < c.after.size(); ++slot)
      held.replace(slot, c.after[slot], QStringLiteral("second"));
    held.pageStack->placed.clear();
    hold.release(held.page);
    EXPECT_TRUE(held.pageStack->placed.empty()) << "nothing of the spine is placed at the old sizes";
    QEvent request(QEvent::LayoutRequest);
    // Delivered directly rather than posted, so the scroll area takes in the page's new size now,
    // and settleLayouts can place the spine before Qt's own queued requests run.
    QCoreApplication::sendEvent(&held.scroll, &request);
    settleLayouts(held.page);
    const std::vector<QRect> placed = held.pageStack->placed;
    ASSERT_FALSE(placed.empty());
    EXPECT_LE(placed.size(), 3u) << "however many panels changed";
    for (const QRect &rect : placed)
      EXPECT_EQ(rect, held.page->rect()) << "placed at its final size only";
    const std::vector<QRect> settled = held.geometry();
    HeldPage::settle();
    // The count must stay the same after the queue is drained, or the page would have been placed
    // a second time.
    EXPECT_EQ(held.pageStack->placed.size(), placed.size()) << "Qt's own queued requests find nothing left to do";
    EXPECT_EQ(held.geometry(), settled);

    HeldPage fresh(c.after);
    EXPECT_EQ(settled, fresh.geometry()) << "the held page stands where a page built with the new panels does";
  }
}

TEST(LayoutHold, AWidgetAddedWhileHeldIsShownAtTheRelease) {
  HeldPage held({1, 1, 1, 1, 1, 1, 1, 1});
  LayoutHold hold;
  hold.hold(held.spine());
  held.replace(0, 2, QStringLiteral("second"));
  auto *hidden = linesPanel(1, QStringLiteral("hidden"));
  // An explicit hide() is remembered by Qt, which is how this panel differs from the replaced one
  // that was simply not shown yet.
  hidden->hide();
  held.holders[1]->addWidget(hidden);
  EXPECT_FALSE(held.panels[0]->isVisible()) << "Qt shows an added widget a turn later";
  hold.release(held.page);
  EXPECT_TRUE(held.panels[0]->isVisible());
  EXPECT_FALSE(hidden->isVisible()) << "a widget hidden by hand stays hidden";
}

TEST(LayoutHold, ASpineResizedWhileHeldIsPlacedAtItsNewSize) {
  HeldPage held({2, 2, 2, 2, 2, 2, 2, 2});
  LayoutHold hold;
  hold.hold(held.spine());
  // Narrows the page from 420 to 300 during the hold, so the labels wrap anew and sizes taken when
  // the hold began no longer apply.
  held.scroll.resize(300, 300);
  QCoreApplication::sendPostedEvents();
  hold.release(held.page);
  QEvent request(QEvent::LayoutRequest);
  QCoreApplication::sendEvent(&held.scroll, &request);
  settleLayouts(held.page);
  HeldPage fresh({2, 2, 2, 2, 2, 2, 2, 2});
  fresh.scroll.resize(300, 300);
  HeldPage::settle();
  EXPECT_EQ(held.geometry(), fresh.geometry());
}

} // namespace
} // namespace lv
