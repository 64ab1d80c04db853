// Form fields: captions and hints, the well by focus, secret entry and the editor's least height.
#include "app/kit/AppTokens.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/PremiumEditor.hpp"
#include "app/kit/PremiumTextField.hpp"

#include "KitTestSupport.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace lv {
namespace {

using test::KitTest;

// Each test builds a field or an editor, drives its inner Qt entry with focus or synthetic keys,
// and reads the result back through the accessors for caption, hint, well and symbol or through
// the text signal. The KitTest fixture turns reduce motion on first, so a look read straight after
// a focus change is already the final one. Tests about focus wait for their window to become
// active, and tests about pixel positions run the event loop before they measure. The well's look
// is also checked without a widget, as a plain function of focus and corner radius.
TEST_F(KitTest, HintLineOnlyForNonEmptyHints) {
  struct Case {
    const char *what;
    // QString() here is an optional that holds an empty text, which is different from nullopt. The
    // field has to look at the text as well, while a single blank still counts as a hint.
    std::optional<QString> hint;
    bool shown;
  } cases[] = {
      {"absent", std::nullopt, false},
      {"empty", QString(), false},
      {"one blank", QStringLiteral(" "), true},
      {"text", QStringLiteral("Trimmed and upper-cased."), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PremiumTextField field(QStringLiteral("Ticker"), QStringLiteral("AAPL"), QString(), std::nullopt, c.hint);
    EXPECT_EQ(field.field()->hintLabel() != nullptr, c.shown);
    if (c.shown) {
      EXPECT_EQ(field.field()->hintLabel()->text(), *c.hint);
    }
    // Nothing is reserved for a hint that is not drawn.
    const int children = field.field()->layout()->count();
    // The count covers every layout item, spacers included, so a gap left behind for an undrawn
    // hint would give 3 instead of 2.
    EXPECT_EQ(children, c.shown ? 3 : 2);
  }
}

TEST_F(KitTest, CaptionIsUpperCasedWhileTheLabelKeepsTheTitle) {
  struct Case {
    const char *what;
    QString title;
    // Upper-casing can change the length: "Straße" has 6 characters and "STRASSE" has 7, so a
    // caption cannot be mapped back to its title by position.
    QString caption;
  } cases[] = {
      {"lower case", QStringLiteral("api key"), QStringLiteral("API KEY")},
      {"mixed case", QStringLiteral("Watchlist name"), QStringLiteral("WATCHLIST NAME")},
      {"full case mapping", QStringLiteral("Straße"), QStringLiteral("STRASSE")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PremiumTextField field(c.title, QString());
    EXPECT_EQ(field.field()->caption()->text(), c.caption);
    EXPECT_EQ(field.accessibleName(), c.title);
    EXPECT_EQ(field.lineEdit()->accessibleName(), c.title);
  }
}

TEST_F(KitTest, TextAndEditsTravelThroughTheField) {
  PremiumTextField field(QStringLiteral("Ticker"), QStringLiteral("AAPL"), QStringLiteral("MSFT"));
  QStringList seen;
  // Connected after construction, so the starting text "MSFT" is not part of `seen`; one typed
  // character must then give exactly one signal, carrying the whole new text.
  QObject::connect(&field, &PremiumTextField::textChanged, [&](const QString &text) { seen << text; });
  EXPECT_EQ(field.text(), QStringLiteral("MSFT"));
  QTest::keyClicks(field.lineEdit(), QStringLiteral("X"));
  EXPECT_EQ(field.text(), QStringLiteral("MSFTX"));
  EXPECT_EQ(seen, QStringList{QStringLiteral("MSFTX")});
  EXPECT_EQ(field.lineEdit()->placeholderText(), QStringLiteral("AAPL"));
}

TEST_F(KitTest, FocusMovesTheBrightWellAndSymbolColour) {
  QWidget window;
  auto *layout = new QVBoxLayout(&window);
  auto *first = new PremiumTextField(QStringLiteral("Ticker"), QString(), QString(), QStringLiteral("magnifyingglass"));
  auto *second = new PremiumSecureField(QStringLiteral("Key"), QString(), QString(), QStringLiteral("key.fill"));
  layout->addWidget(first);
  layout->addWidget(second);
  window.show();
  window.activateWindow();
  // Qt gives keyboard focus within the active window, so the focus checks below would fail for the
  // wrong reason if the window were not active yet.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

  first->lineEdit()->setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(first->isFocused());
  EXPECT_FALSE(second->isFocused());
  EXPECT_EQ(first->well()->look(), fieldWellLook(true, 8));
  EXPECT_EQ(first->symbol()->color(), AppPalette::ember);
  EXPECT_EQ(second->symbol()->color(), AppPalette::mutedText);

  // Moving focus has to update both fields: the one that loses it returns to the resting well and
  // the muted symbol, and the one that gains it lights up.
  second->lineEdit()->setFocus(Qt::TabFocusReason);
  EXPECT_FALSE(first->isFocused());
  EXPECT_TRUE(second->isFocused());
  EXPECT_EQ(first->well()->look(), fieldWellLook(false, 8));
  EXPECT_EQ(second->well()->look(), fieldWellLook(true, 8));
  EXPECT_EQ(first->symbol()->color(), AppPalette::mutedText);
  EXPECT_EQ(second->symbol()->color(), AppPalette::ember);
}

TEST(FieldWellLook, ByFocus) {
  const SurfaceLook rest = fieldWellLook(false, 8);
  const SurfaceLook focus = fieldWellLook(true, 12);
  // The tolerance leaves room for an alpha rounded to 8 bits: 0.08 * 255 is 20.4, and 20 / 255 is
  // about 0.078, which is within 0.003.
  EXPECT_NEAR(rest.fill.alphaF(), 0.08, 0.003);
  // rgb() leaves the alpha out, so the hue is compared here and the translucency on its own in the
  // next check.
  EXPECT_EQ(rest.stroke.rgb(), QColor(Qt::white).rgb());
  EXPECT_NEAR(rest.stroke.alphaF(), 0.14, 0.003);
  EXPECT_EQ(rest.strokeWidth, 1);
  EXPECT_NEAR(focus.fill.alphaF(), 0.1, 0.003);
  EXPECT_EQ(focus.stroke.rgb(), AppPalette::ocean.rgb());
  EXPECT_NEAR(focus.stroke.alphaF(), 0.7, 0.003);
  EXPECT_EQ(focus.strokeWidth, 1.5);
  EXPECT_EQ(focus.cornerRadius, 12);
}

TEST_F(KitTest, SecureFieldNeverShowsTheTypedCharacters) {
  QWidget window;
  auto *layout = new QVBoxLayout(&window);
  auto *secret = new PremiumSecureField(QStringLiteral("OpenAI API key"), QStringLiteral("sk-…"));
  auto *plain = new PremiumTextField(QStringLiteral("OpenAI API key"), QStringLiteral("sk-…"));
  layout->addWidget(secret);
  layout->addWidget(plain);
  window.resize(320, 200);
  window.show();
  QTest::keyClicks(secret->lineEdit(), QStringLiteral("sk-hunter2"));
  EXPECT_EQ(secret->text(), QStringLiteral("sk-hunter2"));
  EXPECT_EQ(secret->lineEdit()->echoMode(), QLineEdit::Password);
  // displayText() is what the entry paints, mask characters under Password echo, while text()
  // above still returns the real string to the program.
  EXPECT_FALSE(secret->lineEdit()->displayText().contains(QStringLiteral("hunter")));
  // This hint asks input methods not to keep the typed text in their dictionaries or suggestions,
  // which the echo mode alone does not do.
  EXPECT_TRUE(secret->lineEdit()->inputMethodHints().testFlag(Qt::ImhSensitiveData));
  // Same well and geometry as the plain field.
  EXPECT_EQ(secret->well()->look(), plain->well()->look());
  EXPECT_EQ(secret->well()->height(), plain->well()->height());
}

TEST_F(KitTest, EntryStartsAtTheWellPaddingWithoutAnIcon) {
  PremiumTextField bare(QStringLiteral("Name"), QString());
  PremiumTextField withIcon(QStringLiteral("Name"), QString(), QString(), QStringLiteral("magnifyingglass"));
  bare.resize(300, 100);
  withIcon.resize(300, 100);
  bare.show();
  withIcon.show();
  QApplication::processEvents();
  EXPECT_EQ(bare.symbol(), nullptr);
  EXPECT_EQ(bare.lineEdit()->geometry().x(), 12);
  // With a symbol the entry moves right by the symbol's width and a gap of 10: a symbol 16 wide
  // would put it at 12 + 16 + 10 = 38.
  EXPECT_EQ(withIcon.lineEdit()->geometry().x(), 12 + withIcon.symbol()->width() + 10);
}

TEST_F(KitTest, EmptyEditorKeepsItsLeastHeight) {
  PremiumEditor editor(QStringLiteral("Strategy script"), std::nullopt, QString(), 120);
  // Asks for far less than the editor's least height of 120, so the minimum has to win over the
  // resize.
  editor.resize(400, 10);
  editor.show();
  QApplication::processEvents();
  EXPECT_GE(editor.editor()->height(), 120);
  // The well adds 20 to the height of the entry inside it, so 120 becomes at least 140.
  EXPECT_GE(editor.well()->height(), 120 + 20);
  EXPECT_EQ(editor.well()->look().cornerRadius, 12);
  EXPECT_EQ(editor.editor()->font().pixelSize(), 12);
  EXPECT_EQ(editor.accessibleName(), QStringLiteral("Strategy script"));
  QString seen;
  QObject::connect(&editor, &PremiumEditor::textChanged, [&](const QString &text) { seen = text; });
  QTest::keyClicks(editor.editor(), QStringLiteral("SPY, QQQ"));
  EXPECT_EQ(seen, QStringLiteral("SPY, QQQ"));
}

// A script editor types and removes indentation with Tab and Shift+Tab, and leaves with Ctrl+Tab.
TEST_F(KitTest, AScriptEditorIndentsWithTabAndLeavesWithCtrlTab) {
  // Positions count the line break as one character. In "let a = 1\nscore = a" the first line
  // fills 0 to 8, the break is 9 and the second line starts at 10, so a selection from 2 to 12
  // touches both lines without starting at either line's beginning, and both are still indented
  // whole. One step is two spaces: four become two, and a line without indent is left as it is.
  const struct Case {
    const char *what;
    QString text;
    int selectFrom, selectTo; // the selection before the key, as positions in `text`
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    QString after;
    bool leaves;
  } cases[] = {
      {"Tab at a caret", QStringLiteral("score = 1"), 0, 0, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("  score = 1"), false},
      {"Tab over two lines", QStringLiteral("let a = 1\nscore = a"), 2, 12, Qt::Key_Tab, Qt::NoModifier,
       QStringLiteral("  let a = 1\n  score = a"), false},
      {"Shift+Tab", QStringLiteral("    score = 1"), 6, 6, Qt::Key_Backtab, Qt::ShiftModifier,
       QStringLiteral("  score = 1"), false},
      {"Shift+Tab over a line without indent", QStringLiteral("  let a = 1\nscore = a"), 0, 14, Qt::Key_Backtab,
       Qt::ShiftModifier, QStringLiteral("let a = 1\nscore = a"), false},
      {"Ctrl+Tab", QStringLiteral("score = 1"), 0, 0, Qt::Key_Tab, Qt::ControlModifier, QStringLiteral("score = 1"), true},
      {"Ctrl+Shift+Tab", QStringLiteral("score = 1"), 0, 0, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier,
       QStringLiteral("score = 1"), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    QWidget page;
    auto *column = new QVBoxLayout(&page);
    auto *before = new QLineEdit(&page);
    auto *editor = new PremiumEditor(QStringLiteral("Strategy Script"), std::nullopt, c.text, 80, &page);
    auto *after = new QLineEdit(&page);
    column->addWidget(before);
    column->addWidget(editor);
    column->addWidget(after);
    // Turns on the Tab handling under test; the line edits on either side give focus somewhere to
    // go in both directions.
    editor->setEditsAsCode(true);
    page.show();
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    editor->editor()->setFocus(Qt::TabFocusReason);
    QTextCursor cursor = editor->editor()->textCursor();
    cursor.setPosition(c.selectFrom);
    // KeepAnchor moves the caret and leaves the anchor at selectFrom; when both positions are
    // equal the result is a bare caret.
    cursor.setPosition(c.selectTo, QTextCursor::KeepAnchor);
    // textCursor() returns a copy, so the selection has no effect on the editor until it is set
    // back.
    editor->editor()->setTextCursor(cursor);
    QTest::keyClick(editor->editor(), c.key, c.modifiers);
    EXPECT_EQ(editor->text(), c.after);
    EXPECT_EQ(!editor->editor()->hasFocus(), c.leaves);
    if (c.leaves) {
      // Shift decides the direction: Ctrl+Tab must land in the entry after the editor,
      // Ctrl+Shift+Tab in the one before it.
      EXPECT_TRUE((c.modifiers & Qt::ShiftModifier ? before : after)->hasFocus()) << "left the wrong way";
    }
  }
}

// Text the program puts over what the user typed (a template) is one step Ctrl+Z takes back; over
// text nobody edited it starts the history afresh.
TEST_F(KitTest, AnEditorsReplacedTextComesBackWithCtrlZOnlyWhenTheUserHadEdited) {
  PremiumEditor editor(QStringLiteral("Strategy Script"), std::nullopt, QStringLiteral("score = 1"), 80);
  editor.show();
  editor.setText(QStringLiteral("score = 2"));
  EXPECT_FALSE(editor.editor()->document()->isUndoAvailable()) << "text nobody edited came back";
  editor.editor()->setFocus();
  editor.editor()->moveCursor(QTextCursor::End);
  QTest::keyClicks(editor.editor(), QStringLiteral(" * 3"));
  editor.setText(QStringLiteral("signal m = 1\nscore = m"));
  // A single undo must take back the whole replacement and stop there, leaving the typed " * 3" in
  // place.
  QTest::keyClick(editor.editor(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(editor.text(), QStringLiteral("score = 2 * 3"));
}

} // namespace
} // namespace lv
