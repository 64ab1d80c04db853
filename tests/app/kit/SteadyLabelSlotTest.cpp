// The steady label slot: a label change relays out the page only when it moves the label's size,
// and the layout always ends up with the label's current size.
#include "app/kit/SteadyLabelSlot.hpp"

#include "app/kit/KitText.hpp"
#include "app/kit/PremiumButton.hpp"

#include "KitTestSupport.hpp"
#include "tests/support/LayoutRequestCounter.hpp"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace lv {
namespace {

using RelayoutCounter = testing::LayoutRequestCounter;

// A 300-wide page: the slot between two fixed lines.
struct SlotPage {
  QWidget page;
  QLabel *label = nullptr;
  SteadyLabelSlot *slot = nullptr;
  RelayoutCounter relayouts;

  explicit SlotPage(bool wraps) {
    auto *stack = new QVBoxLayout(&page);
    stack->addWidget(new QLabel(QStringLiteral("Above")));
    label = makeLabel(QStringLiteral("Measuring 1 of 9"), QFont(), Qt::black);
    label->setWordWrap(wraps);
    slot = new SteadyLabelSlot(label, &page);
    stack->addWidget(slot);
    stack->addWidget(new QLabel(QStringLiteral("Below")), 1);
    page.resize(300, 400);
    page.show();
    settle();
    page.installEventFilter(&relayouts);
  }
  static void settle() {
    for (int turn = 0; turn < 3; ++turn)
      QApplication::processEvents();
  }
};

TEST(SteadyLabelSlot, ANewTextRelaysOutThePageOnlyWhenItMovesTheLabelsSize) {
  const QString longText = QStringLiteral("Measuring the whole watchlist again after the feed came back, one ticker at a time");
  struct Case {
    const char *description;
    bool wraps;
    QString text;
    bool relayout;
  };
  const Case cases[] = {
      {"the same text", true, QStringLiteral("Measuring 1 of 9"), false},
      {"another text of the same width, wrapping", true, QStringLiteral("Measuring 2 of 9"), false},
      {"another text of the same width, one line", false, QStringLiteral("Measuring 2 of 9"), false},
      {"a text that wraps to more lines", true, longText, true},
      {"a wider line", false, QStringLiteral("Measuring 1 of 9 and more"), true},
      {"an empty text", true, QString(), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    SlotPage rig(c.wraps);
    const int relayoutsBefore = rig.slot->relayoutCount();
    rig.label->setText(c.text);
    SlotPage::settle();
    EXPECT_EQ(rig.slot->relayoutCount() > relayoutsBefore, c.relayout);
    EXPECT_EQ(rig.relayouts.count > 0, c.relayout) << "the page's own relayout requests";
    EXPECT_EQ(rig.label->text(), c.text);
    EXPECT_EQ(rig.label->geometry(), rig.slot->rect()) << "the label fills its slot";
    // Whatever the path, the slot ends with the label's height at its width.
    const int expected = c.wraps ? rig.label->heightForWidth(rig.slot->width()) : rig.label->sizeHint().height();
    EXPECT_EQ(rig.slot->height(), expected);
  }
}

TEST(SteadyLabelSlot, AChangeWhileTheWindowIsHiddenShowsAtItsSizeWhenShownAgain) {
  SlotPage rig(true);
  const int oneLine = rig.slot->height();
  rig.page.hide();
  rig.label->setText(QStringLiteral("Measuring the whole watchlist again after the feed came back, one ticker at a time"));
  SlotPage::settle();
  rig.page.show();
  SlotPage::settle();
  EXPECT_GT(rig.slot->height(), oneLine);
  EXPECT_EQ(rig.slot->height(), rig.label->heightForWidth(rig.slot->width()));
}

TEST(PremiumButtonGeometry, OnlyANewTextOrSymbolRelaysOutAroundTheButton) {
  struct Case {
    const char *description;
    std::function<void(PremiumButton &)> change;
    bool relayout;
  };
  const Case cases[] = {
      {"the same text", [](PremiumButton &b) { b.setText(QStringLiteral("Launch")); }, false},
      {"the same symbol", [](PremiumButton &b) { b.setSymbol(QStringLiteral("play.fill")); }, false},
      {"a new text", [](PremiumButton &b) { b.setText(QStringLiteral("Launching")); }, true},
      {"a new symbol", [](PremiumButton &b) { b.setSymbol(QStringLiteral("stop.fill")); }, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    QWidget page;
    auto *stack = new QVBoxLayout(&page);
    auto *button = new PremiumButton(QStringLiteral("Launch"), PremiumButtonStyle{Qt::blue, Qt::darkBlue});
    button->setSymbol(QStringLiteral("play.fill"));
    stack->addWidget(button);
    page.show();
    SlotPage::settle();
    RelayoutCounter relayouts;
    page.installEventFilter(&relayouts);
    c.change(*button);
    SlotPage::settle();
    EXPECT_EQ(relayouts.count > 0, c.relayout);
    EXPECT_EQ(button->accessibleName(), button->text());
  }
}

} // namespace
} // namespace lv
