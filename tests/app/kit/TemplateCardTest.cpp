// Template cards hold their texts at their width, the shelf wraps them to its own, and kit titles
// that hold a user's name elide it with the whole name in the tooltip.
#include "app/kit/AppTokens.hpp"
#include "app/kit/CollapsiblePanel.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/PremiumStatusBanner.hpp"
#include "app/kit/StageSectionTitle.hpp"
#include "app/kit/TemplateCard.hpp"

#include "KitTestSupport.hpp"

#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace lv {
namespace {

using test::KitTest;

// Builds cards, a shelf and kit titles as real widgets and measures what their layouts make of
// long texts. The card function supplies cards 188 wide and at least 160 tall, whose labels the
// tests find again by object name. Where geometry or wrapping is measured, the widget is shown and
// pending events are processed first, because Qt settles layouts then. The title tests run one set
// of checks over several widget classes through small functions, then confirm that titles without
// a user's name keep an ordinary label.
TemplateCard *card(const QString &name, QWidget *parent = nullptr) {
  auto *made = new TemplateCard(188, 160, parent);
  // A limit of 0 lets the name take as many lines as it needs, where the description below is held
  // to 3.
  auto *title = new LineLimitedLabel(name, 0, made);
  title->setObjectName("card_name");
  title->setFont(systemFont(15, QFont::DemiBold));
  made->stack()->addWidget(title);
  // Repeated four times, the sentence is far too long for three lines at this width, so the limit
  // is really put to work.
  auto *description = new LineLimitedLabel(QString("A description that runs on well past its three lines, ").repeated(4), 3, made);
  description->setObjectName("card_description");
  made->stack()->addWidget(description);
  // Called once both labels are in the stack.
  made->finish();
  return made;
}

class TemplateCardTest : public KitTest {};

TEST_F(TemplateCardTest, ACardIsAsTallAsItsNameNeedsWhole) {
  const struct Case {
    const char *description;
    QString name;
  } cases[] = {
      {"a two-word name", "Trend Confirmation"},
      {"a name of many lines", "Adaptive Regime Switch with a Volatility Target and a Minimum Variance Proxy"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    // The card has no parent to delete it, so the unique_ptr owns it.
    std::unique_ptr<TemplateCard> made(card(c.name));
    made->show();
    QCoreApplication::processEvents();
    const auto *title = made->findChild<LineLimitedLabel *>("card_name");
    // The expected lines are worked out from the label's own font and width, so the check holds
    // whatever font the machine supplies.
    EXPECT_EQ(title->shownLines(), wrappedLines(c.name, title->font(), title->contentsRect().width(), 0))
        << "the name shows whole";
    EXPECT_GE(made->height(), 160);
    const auto *description = made->findChild<LineLimitedLabel *>("card_description");
    EXPECT_EQ(description->shownLines().size(), 3) << "the description keeps its three lines";
  }
}

TEST_F(TemplateCardTest, TheShelfWrapsItsCardsToItsWidth) {
  for (const int width : {200, 400, 640, 1300}) {
    SCOPED_TRACE(width);
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto *shelf = new TemplateShelf(&window);
    column->addWidget(shelf);
    // Takes up the height the shelf does not need. Six rows come to 960 of the window's 1200
    // pixels, so a shelf stretched to fill it would pass the height check below whatever its rows
    // were.
    column->addStretch(1);
    for (const char *name : {"Momentum Stack", "Trend Confirmation", "Short-Term Reversal", "Low Vol Defensive",
                             "Minimum Variance Proxy", "Volatility Target"})
      shelf->addCard(card(name));
    window.resize(width, 1200);
    window.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(shelf->cardCount(), 6);
    // n cards need 188n + 12(n - 1) pixels, so n is at most (width + 12) / 200. That gives 1, 2, 3
    // and 6 cards a row for the four widths, hence 6, 3, 2 and 1 rows. The floor of 1 covers a
    // shelf narrower than a card.
    const int perRow = std::max(1, (width + 12) / (188 + 12));
    int rows = 0;
    // Below any real top, so the first card at y = 0 already counts as a new row.
    int lastTop = -1;
    for (const TemplateCard *made : shelf->findChildren<TemplateCard *>()) {
      // QRect::right() is the last pixel inside, hence the - 1.
      EXPECT_LE(made->geometry().right(), std::max(width, 188) - 1) << "a card past the shelf's edge";
      // Counts a row at each change of top. This needs the cards in the order they were added, and
      // one common top for all cards of a row.
      if (made->y() != lastTop) {
        ++rows;
        lastTop = made->y();
      }
    }
    // Six divided by the cards per row, rounded up: at 400 wide, (6 + 1) / 2 is 3.
    EXPECT_EQ(rows, (6 + perRow - 1) / perRow);
    EXPECT_GE(shelf->height(), rows * 160) << "the shelf is as tall as its rows";
    shelf->clear();
    EXPECT_EQ(shelf->cardCount(), 0);
  }
}

// A name in a kit title: elided in a narrow room, whole in the tooltip, and kept in step on change.
TEST_F(TemplateCardTest, TitlesThatHoldANameElideItWithTheWholeNameInTheTooltip) {
  // The ampersand has a meaning of its own in mnemonics and rich text, so it shows whether the
  // name is passed on unaltered. Trimming drops the trailing space, as the texts are compared
  // exactly.
  const QString first = QString("Zephyr & Watchlist of quality compounders ").repeated(5).trimmed();
  const QString second = QString("Second & list ").repeated(6).trimmed();
  struct Case {
    const char *description;
    std::function<QWidget *(QWidget &window)> make;
    std::function<QLabel *(QWidget &made)> label;
    // Empty for a widget whose name is not changed here; the loop tests it before calling.
    std::function<void(QWidget &made, const QString &name)> rename;
  };
  const Case cases[] = {
      {"a status banner's title",
       [&](QWidget &window) { return new PremiumStatusBanner(first, "3 symbols", Qt::cyan, &window, ShownText::userName); },
       [](QWidget &made) { return static_cast<PremiumStatusBanner &>(made).titleLabel(); },
       [](QWidget &made, const QString &name) { static_cast<PremiumStatusBanner &>(made).setTitle(name); }},
      {"a section title's subtitle",
       [&](QWidget &window) { return new StageSectionTitle("Watchlist Context", first, &window, ShownText::userName); },
       [](QWidget &made) { return static_cast<StageSectionTitle &>(made).subtitleLabel(); },
       [](QWidget &made, const QString &name) { static_cast<StageSectionTitle &>(made).setSubtitle(name); }},
      {"a collapsible header's note",
       [&](QWidget &window) { return new CollapsiblePanel("Watchlists", first, true, new QWidget, &window); },
       [](QWidget &made) { return static_cast<CollapsiblePanel &>(made).header()->subtitleLabel(); }, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    QWidget *made = c.make(window);
    column->addWidget(made);
    window.resize(320, 300);
    window.show();
    QCoreApplication::processEvents();
    // Gives null for a plain QLabel, and the ASSERT then stops before the pointer is used.
    auto *name = qobject_cast<FittingLabel *>(c.label(*made));
    ASSERT_NE(name, nullptr) << "the name is drawn by an eliding label";
    // Were the least width that of the full name, the layout would hold the window wider than 320
    // and nothing would be elided.
    EXPECT_LT(window.minimumSizeHint().width(), 320) << "the name does not widen what holds it";
    EXPECT_TRUE(name->fit().elided);
    EXPECT_TRUE(name->shownText().endsWith(QChar(0x2026)));
    EXPECT_EQ(name->toolTip(), plainToolTip(first));
    if (c.rename) {
      // No events are processed after this, so text and tooltip must both change within the
      // setter.
      c.rename(*made, second);
      // text() keeps the whole name; only shownText() carries the ellipsis.
      EXPECT_EQ(name->text(), second);
      EXPECT_EQ(name->toolTip(), plainToolTip(second));
    }
  }
}

// Words of the program's own keep wrapping whole, as before.
TEST_F(TemplateCardTest, TitlesInTheProgramsOwnWordsStayPlainLabels) {
  // Built without ShownText::userName, which is what asks for the eliding label in the test above.
  PremiumStatusBanner banner("Normalized output", "score = 1", Qt::green);
  StageSectionTitle title("Market Status", "Realtime context");
  EXPECT_EQ(qobject_cast<FittingLabel *>(banner.titleLabel()), nullptr);
  EXPECT_EQ(qobject_cast<FittingLabel *>(title.subtitleLabel()), nullptr);
  EXPECT_TRUE(title.subtitleLabel()->wordWrap());
  banner.setTitle("Validation issue");
  EXPECT_EQ(banner.title(), "Validation issue");
}

} // namespace
} // namespace lv
