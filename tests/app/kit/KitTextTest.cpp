// Kit texts: "&" on the widgets that read mnemonics shown as written, and wrapped lines.
#include "app/kit/AppTokens.hpp"
#include "app/kit/KitText.hpp"

#include "KitTestSupport.hpp"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QToolButton>

#include <functional>
#include <memory>

namespace lv {
namespace {

// These tests hold the kit's text helpers against what Qt itself does. A Target puts an escaped
// text on one kind of widget, hands the widget to the caller's `owner` so that it lives until the
// checks are done, and returns the text the widget kept. The wrapping tests compare wrappedLines
// with fixed line lists. The label tests put a plain QLabel beside the kit's label as the
// reference for heights, and read a layout counter to show that remembered heights are really
// reused.
struct Target {
  const char *what;
  // Makes the widget, sets the text on it and returns what the widget keeps.
  std::function<QString(const QString &, std::unique_ptr<QObject> &)> show;
};

template <typename Button> Target buttonTarget(const char *what) {
  return {what, [](const QString &text, std::unique_ptr<QObject> &owner) {
            auto *button = new Button;
            owner.reset(button);
            button->setText(text);
            // QAbstractButton::setText derives a shortcut from a lone "&", so an unescaped "AT&T"
            // would claim Alt+T here.
            EXPECT_TRUE(button->shortcut().isEmpty()) << "took the shortcut " << button->shortcut().toString().toStdString();
            return button->text();
          }};
}

// The rows hold functions rather than widgets, because this table is initialised before any test
// runs and a QWidget needs a QApplication to exist first.
const Target kTargets[] = {
    buttonTarget<QPushButton>("push button"),
    buttonTarget<QToolButton>("tool button"),
    buttonTarget<QCheckBox>("check box"),
    buttonTarget<QRadioButton>("radio button"),
    {"group box",
     [](const QString &text, std::unique_ptr<QObject> &owner) {
       auto *box = new QGroupBox(text);
       owner.reset(box);
       return box->title();
     }},
    {"tab",
     [](const QString &text, std::unique_ptr<QObject> &owner) {
       auto *tabs = new QTabBar;
       owner.reset(tabs);
       tabs->addTab(text);
       return tabs->tabText(0);
     }},
    {"menu title",
     [](const QString &text, std::unique_ptr<QObject> &owner) {
       auto *menu = new QMenu(text);
       owner.reset(menu);
       return menu->title();
     }},
    {"menu action",
     [](const QString &text, std::unique_ptr<QObject> &owner) {
       auto *menu = new QMenu;
       owner.reset(menu);
       // The menu owns the action, so resetting `owner` to the menu is enough to free both.
       QAction *action = menu->addAction(text);
       EXPECT_TRUE(QKeySequence::mnemonic(action->text()).isEmpty());
       return action->text();
     }},
};

TEST(MnemonicText, AmpersandsShowAsWrittenOnEveryMnemonicWidget) {
  const QString texts[] = {QStringLiteral("AT&T INC."), QStringLiteral("R&D leaders?"),
                           QStringLiteral("Refresh & check risk"), QStringLiteral("a && b"),
                           QStringLiteral("trailing &"), QStringLiteral("no marker at all")};
  const QFontMetrics metrics(QApplication::font());
  for (const Target &target : kTargets) {
    for (const QString &text : texts) {
      SCOPED_TRACE(std::string(target.what) + ": " + text.toStdString());
      // Declared inside the inner loop, so each widget is destroyed before the next text is tried.
      std::unique_ptr<QObject> owner;
      const QString kept = target.show(mnemonicSafe(text), owner);
      EXPECT_TRUE(QKeySequence::mnemonic(kept).isEmpty());
      // Drawn with mnemonics read, the kept text is exactly as wide as the text itself.
      EXPECT_EQ(metrics.size(Qt::TextShowMnemonic, kept).width(), metrics.size(0, text).width());
    }
  }
}

// Every "&" is doubled whether or not it already belongs to a pair, so "a&&b" becomes "a&&&&b".
// Escaping is therefore not repeatable: a text must go through mnemonicSafe once, just before it
// is set on the widget.
TEST(MnemonicText, TextFromEitherStringKindIsEscapedAlike) {
  struct Case {
    const char *what;
    std::string_view text;
    QString expected;
  } cases[] = {
      {"company name", "AT&T INC.", QStringLiteral("AT&&T INC.")},
      {"no ampersand", "Evidence", QStringLiteral("Evidence")},
      {"already doubled", "a&&b", QStringLiteral("a&&&&b")},
      {"non-ASCII around it", "Caf\u00e9 & Bar", QString::fromUtf8("Caf\u00e9 && Bar")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(mnemonicSafe(c.text), c.expected);
    // The QString overload must agree with the UTF-8 one; the size passed here counts bytes, not
    // characters.
    EXPECT_EQ(mnemonicSafe(QString::fromUtf8(c.text.data(), static_cast<qsizetype>(c.text.size()))), c.expected);
  }
}

TEST(WrappedLines, LineFeedsBreakLinesAndTheLastLineHoldsTheRest) {
  const QFont font = QApplication::font();
  // Wide enough that none of the texts in the table wraps, which leaves line feeds as the sole
  // cause of a break.
  const qreal wide = 2000;
  struct Case {
    const char *what;
    QString text;
    // Zero means no limit. With a limit of 2, "one\ntwo\nthree" gives "one" and "two three": the
    // rest goes into the last line and its line feed turns into a space.
    int maxLines;
    QStringList expected;
  } cases[] = {
      {"statements on lines of their own", QStringLiteral("signal a = 1\nlet b = 2\nscore = a * b"), 0,
       {QStringLiteral("signal a = 1"), QStringLiteral("let b = 2"), QStringLiteral("score = a * b")}},
      {"the last allowed line takes the rest", QStringLiteral("one\ntwo\nthree"), 2,
       {QStringLiteral("one"), QStringLiteral("two three")}},
      {"an empty line is kept", QStringLiteral("first\n\nthird"), 0,
       {QStringLiteral("first"), QString(), QStringLiteral("third")}},
      {"a single line", QStringLiteral("Ready"), 2, {QStringLiteral("Ready")}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(wrappedLines(c.text, font, wide, c.maxLines), c.expected);
  }
  // The width holds "one two" and one pixel more, so the break falls after the second word. The
  // space at the break stays at the end of the first line, although it would not fit in the width
  // itself.
  const QStringList narrow = wrappedLines(QStringLiteral("one two one two"), font,
                                          QFontMetricsF(font).horizontalAdvance(QStringLiteral("one two")) + 1, 0);
  EXPECT_EQ(narrow, (QStringList{QStringLiteral("one two "), QStringLiteral("one two")})) << "wrapping still works";
}

// A PlainLabel and a QLabel twin take the same changes; after each, both answer every width alike,
// the label lays the text out once per width and change, and a change that moves nothing it measures
// keeps what it remembered.
TEST(PlainLabel, RemembersItsHeightsUntilAChangeThatCanMoveThem) {
  const QString longText = QStringLiteral("Closes held above the fifty-day average through the last twelve sessions.");
  struct Case {
    const char *what;
    std::function<void(QLabel &)> change;
    // True where the remembered heights must be dropped. A new palette is one of these rows;
    // setting the same text again is not.
    bool measuresAgain;
  };
  QPixmap dot(12, 12);
  dot.fill(Qt::red);
  const Case cases[] = {
      {"nothing", [](QLabel &) {}, false},
      {"the same text again", [&](QLabel &l) { l.setText(longText); }, false},
      {"a colour", [](QLabel &l) { QPalette p = l.palette(); p.setColor(QPalette::WindowText, Qt::red); l.setPalette(p); }, true},
      {"a longer text", [&](QLabel &l) { l.setText(longText + longText); }, true},
      {"a larger font", [](QLabel &l) { QFont f = l.font(); f.setPointSize(f.pointSize() + 6); l.setFont(f); }, true},
      {"no wrapping", [](QLabel &l) { l.setWordWrap(false); }, true},
      {"a margin", [](QLabel &l) { l.setMargin(7); }, true},
      {"an indent", [](QLabel &l) { l.setIndent(30); }, true},
      {"contents margins", [](QLabel &l) { l.setContentsMargins(3, 9, 5, 11); }, true},
      {"centred", [](QLabel &l) { l.setAlignment(Qt::AlignCenter); }, true},
      {"rich text, measured by Qt each time", [](QLabel &l) { l.setTextFormat(Qt::RichText); l.setText(QStringLiteral("<b>bold</b> and plain text")); }, true},
      {"a pixmap, measured by Qt each time", [&](QLabel &l) { l.setPixmap(dot); }, true},
  };
  const int widths[] = {40, 90, 180, 400};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PlainLabel label(longText);
    QLabel twin(longText);
    for (QLabel *each : {static_cast<QLabel *>(&label), &twin}) {
      each->setTextFormat(Qt::PlainText);
      each->setWordWrap(true);
    }
    // Fills the label's memory for all four widths, so that the count taken next is a baseline
    // from before the change.
    for (int width : widths)
      label.heightForWidth(width);
    const int laidOut = label.heightLayouts();
    c.change(label);
    c.change(twin);
    // The first round may lay the text out again; the second and third must be answered from
    // memory and still match the twin.
    for (int round = 0; round < 3; ++round)
      for (int width : widths)
        EXPECT_EQ(label.heightForWidth(width), twin.heightForWidth(width)) << "width " << width << ", round " << round;
    const bool plain = label.textFormat() == Qt::PlainText && label.pixmap().isNull();
    // Rich text and pixmaps are compared with the twin by height alone, as the layout counter is
    // about plain text.
    if (!plain)
      continue;
    // A change that forgets the heights costs 4 more layouts, one for each width, and not the 12
    // that three rounds of questions would otherwise take.
    const int expected = laidOut + (c.measuresAgain ? static_cast<int>(std::size(widths)) : 0);
    EXPECT_EQ(label.heightLayouts(), expected) << "each width laid out once after the change, not once per question";
  }
}

TEST(PlainLabel, ALineLimitedLabelCutsTheRememberedHeightAtItsLines) {
  LineLimitedLabel label(QStringLiteral("one two three four five six seven eight nine ten eleven twelve"), 2);
  QLabel twin(label.text());
  twin.setWordWrap(true);
  // The cap is two full line spacings; a width at which the text needs fewer lines keeps its own
  // smaller height.
  const int limit = QFontMetrics(label.font()).lineSpacing() * 2;
  for (int round = 0; round < 2; ++round)
    for (int width : {30, 60, 500}) {
      EXPECT_EQ(label.heightForWidth(width), std::min(twin.heightForWidth(width), limit)) << width;
    }
  // Two rounds over three widths ask six times, but the text is laid out once per width.
  EXPECT_EQ(label.heightLayouts(), 3);
}

// Given the height it asks for, a line-limited label draws every line it measured: the leading
// under the last line is not counted against it (a monospaced source title kept one line of two).
TEST(PlainLabel, ALineLimitedLabelAtItsOwnHeightShowsItsLines) {
  const struct Case {
    const char *description;
    QFont font;
    int width;
  } cases[] = {
      {"monospaced, two lines", monospacedFont(10, QFont::Medium), 160},
      {"system, two lines", systemFont(15, QFont::DemiBold), 120},
      {"monospaced, narrow", monospacedFont(12, QFont::Medium), 90},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    LineLimitedLabel label(QStringLiteral("AQR Trend Following in Focus"), 2);
    label.setFont(c.font);
    label.resize(c.width, label.heightForWidth(c.width));
    const QStringList all = wrappedLines(label.text(), label.font(), label.contentsRect().width(), 2);
    // Guards the case itself: if the text fitted on one line, the comparison below would pass
    // without testing the second line.
    ASSERT_GE(all.size(), 2);
    EXPECT_EQ(label.shownLines(), all);
  }
}

} // namespace
} // namespace lv
