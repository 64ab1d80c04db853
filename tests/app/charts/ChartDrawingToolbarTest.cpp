// The drawing toolbar offscreen: arming tools, placement into a store's list, the style editor, the
// object tree and their actions, found the way assistive technologies find them.
#include "app/charts/ChartDrawingObjectTree.hpp"
#include "app/charts/ChartDrawingStyleEditor.hpp"
#include "app/charts/ChartDrawingToolbar.hpp"
#include "app/charts/DrawingActionButton.hpp"
#include "app/core/ChartStore.hpp"
#include "app/kit/CollapsiblePanel.hpp"
#include "app/kit/FieldLimit.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/SymbolTable.hpp"
#include "core/foundation/Clock.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "core/strategy/NativeStrategyError.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

#include <optional>
#include <string>
#include <vector>

namespace lv {
namespace {

// The one widget under `root` with this accessible name.
template <class W> W *named(const QWidget *root, const QString &name) {
  // The search covers all descendants, hidden ones too, which lets a test fetch a control before
  // it is shown. It does not look at `root` itself.
  std::vector<W *> found;
  // The type is part of the match: a combo box and a button may share a name, as "Annotation" does
  // in the store test, and each is still found alone through its own `W`.
  for (W *widget : root->findChildren<W *>())
    if (widget->accessibleName() == name)
      found.push_back(widget);
  // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. A missing name
  // therefore fails here and yields null, so a caller that dereferences the result should assert
  // on it first.
  EXPECT_EQ(found.size(), 1u) << name.toStdString();
  return found.empty() ? nullptr : found.front();
}

QAbstractButton *button(const QWidget *root, const QString &name) { return named<QAbstractButton>(root, name); }

// Reads the state a screen reader would announce, such as "Selected" for an armed tool. A widget
// without an accessible interface gives an empty string, which fails a comparison instead of
// crashing.
QString accessibleValue(QWidget *widget) {
  QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
  return face ? face->text(QAccessible::Value) : QString();
}

// Builds a finished drawing without going through the toolbar, so ids, labels and stacking are the
// test's own choice. Fields not set here, the kind among them, keep the defaults of
// `ChartDrawing`.
ChartDrawing listed(std::string id, std::string label, std::optional<int> zIndex) {
  ChartDrawing drawing;
  drawing.id = std::move(id);
  drawing.label = std::move(label);
  drawing.start = {"2024-05-01", 200};
  drawing.end = {"2024-05-08", 190};
  drawing.color = "#f5b85b";
  drawing.zIndex = zIndex;
  return drawing;
}

// Keeps list order and repeated ids, so a comparison shows both what was removed and that the rest
// did not move.
std::vector<std::string> idsOf(const std::vector<ChartDrawing> &drawings) {
  std::vector<std::string> ids;
  for (const auto &drawing : drawings)
    ids.push_back(drawing.id);
  return ids;
}

// A toolbar over plain variables.
struct LocalToolbar {
  // These members must stay declared before `toolbar`: its bindings and clock argument refer to
  // them, and members are built in declaration order and destroyed in reverse, so they outlive it.
  std::vector<ChartDrawing> drawings;
  std::optional<ChartDrawingKind> tool;
  std::optional<ChartAnchor> draft;
  ManualClock clock{dateFromUnixSeconds(1740837909.0)};
  // The toolbar's writes land in the members above, which is why tests can read `local.tool` or
  // `local.drawings` straight after a click.
  ChartDrawingToolbar toolbar{ChartDrawingBindings::to(drawings, tool, draft), clock};

  explicit LocalToolbar(std::vector<ChartDrawing> initial = {}) {
    // The toolbar was already built over an empty list by now, so it needs the explicit
    // `refresh()` to take in the initial drawings.
    drawings = std::move(initial);
    toolbar.refresh();
    toolbar.resize(900, 400);
    // Visibility checks on child widgets depend on this: `isVisible()` is false for any child
    // while its window has not been shown.
    toolbar.show();
  }
  // Selects the way a user does, through the picker, whose items carry the drawing's id as data.
  // With a repeated id `findData` gives the first match; with an unknown id it gives -1, which
  // leaves the picker with no current item.
  void select(const std::string &id) {
    auto *picker = named<QComboBox>(&toolbar, QStringLiteral("Annotation"));
    picker->setCurrentIndex(picker->findData(QString::fromStdString(id)));
  }
};

// Joins the names written out here with those the kinds and purposes report, so a new kind or
// purpose is covered without touching the test, while a new fixed icon has to be added to the list
// by hand.
TEST(ChartDrawingToolbar, EverySymbolItShowsIsInTheTable) {
  // The views own no text, so whatever `systemImage` returns has to stay alive until the last loop
  // has run.
  std::vector<std::string_view> names{"checkmark", "lock", "lock.open", "lock.fill", "eye", "eye.slash",
                                      "plus.square.on.square", "trash", "square.3.layers.3d", "arrow.up",
                                      "arrow.down", "xmark", "exclamationmark.triangle.fill"};
  for (const auto kind : allChartDrawingKinds())
    names.push_back(systemImage(kind));
  for (const auto purpose : allChartDrawingPurposes())
    names.push_back(systemImage(purpose));
  for (const auto name : names)
    EXPECT_TRUE(iconFileForSymbol(name)) << name;
}

// Walks one toolbar through its states: idle, armed, first anchor placed, refused second anchor,
// switched tool, disarmed. Each step starts from what the one before left behind, so the order of
// the blocks matters.
TEST(ChartDrawingToolbar, ToolButtonsArmDisarmAndSayWhatToClick) {
  LocalToolbar local;
  ChartDrawingToolbar &toolbar = local.toolbar;
  QAbstractButton *trend = button(&toolbar, QStringLiteral("Trend"));
  QAbstractButton *note = button(&toolbar, QStringLiteral("Note"));
  QAbstractButton *cancel = button(&toolbar, QStringLiteral("Cancel drawing"));
  // The cancel button is found although it is still hidden; only its visibility changes as tools
  // are armed and disarmed.
  ASSERT_TRUE(trend && note && cancel);
  EXPECT_EQ(trend->toolTip(), "Connect two price anchors");
  EXPECT_EQ(accessibleValue(trend), "Not selected");
  EXPECT_FALSE(cancel->isVisible());
  EXPECT_EQ(toolbar.instruction(), "Choose a tool, then place it on the chart");
  EXPECT_FALSE(toolbar.editor()->isVisible()) << "no drawings, no editor";
  EXPECT_FALSE(toolbar.objectTree()->isVisible());

  trend->click();
  EXPECT_EQ(local.tool, ChartDrawingKind::trendline);
  EXPECT_EQ(accessibleValue(trend), "Selected");
  EXPECT_TRUE(cancel->isVisible());
  EXPECT_EQ(toolbar.instruction(), "Click the first anchor");

  // A price of -4 goes in as a draft without complaint, since the anchors are judged once the
  // drawing is complete.
  toolbar.click({"2024-05-01", -4}, std::string("AAPL"));
  EXPECT_EQ(local.draft, (ChartAnchor{"2024-05-01", -4})) << "the first anchor is not checked";
  EXPECT_EQ(toolbar.instruction(), "Click the second anchor");
  // The second click completes the pair -4 and 10, and the refusal reaches the caller as an
  // exception. Neither the draft nor the list may change on that path, which the next two checks
  // pin down.
  EXPECT_THROW(toolbar.click({"2024-05-02", 10}, std::string("AAPL")), NativeStrategyError);
  EXPECT_EQ(local.draft, (ChartAnchor{"2024-05-01", -4})) << "kept for the next try";
  EXPECT_TRUE(local.drawings.empty());

  // Pressing a different tool switches directly, with no cancel in between. The half-placed trend
  // line must not survive, or its anchor would carry over into the next tool.
  note->click();
  EXPECT_EQ(local.tool, ChartDrawingKind::text);
  EXPECT_FALSE(local.draft) << "another tool clears the draft";
  EXPECT_EQ(accessibleValue(trend), "Not selected");
  EXPECT_EQ(toolbar.instruction(), "Click once to place the note");
  note->click();
  EXPECT_FALSE(local.tool) << "the armed tool's button disarms";
  trend->click();
  cancel->click();
  EXPECT_FALSE(local.tool);
  EXPECT_FALSE(cancel->isVisible());
}

// Escape anywhere in the chart's column disarms an armed tool, its first anchor with it; unarmed, the
// key is left to whatever else answers it.
TEST(ChartDrawingToolbar, EscapeDisarmsAnArmedTool) {
  // The bound variables and the clock come before `column` because the column owns the toolbar: it
  // is destroyed first, while everything the toolbar refers to still exists.
  std::vector<ChartDrawing> drawings;
  std::optional<ChartDrawingKind> tool;
  std::optional<ChartAnchor> draft;
  ManualClock clock{dateFromUnixSeconds(1740837909.0)};
  QWidget column;
  auto *layout = new QVBoxLayout(&column);
  // Toolbar and line edit are siblings, so a key sent to the line edit does not pass through the
  // toolbar on its way up to the parent. The toolbar has to answer Escape from beyond its own
  // widgets.
  auto *toolbar = new ChartDrawingToolbar(ChartDrawingBindings::to(drawings, tool, draft), clock, &column);
  auto *chart = new QLineEdit(&column); // stands for the chart beside the tools, which takes the keyboard
  layout->addWidget(toolbar);
  layout->addWidget(chart);
  column.show();
  column.activateWindow();
  // Keyboard focus takes effect only in an active window, so the test waits for activation before
  // it relies on `setFocus`.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&column));
  QAbstractButton *trend = button(toolbar, QStringLiteral("Trend"));
  ASSERT_NE(trend, nullptr);
  trend->click();
  toolbar->click({"2024-05-01", 180}, std::string("AAPL"));
  // Proves that a tool is armed and a first anchor is held before Escape is sent; otherwise the
  // checks after it could pass without anything having been cleared.
  ASSERT_EQ(toolbar->instruction(), "Click the second anchor");
  chart->setFocus();
  QTest::keyClick(chart, Qt::Key_Escape);
  EXPECT_FALSE(tool) << "Escape left the tool armed";
  EXPECT_FALSE(draft);
  EXPECT_EQ(toolbar->instruction(), "Choose a tool, then place it on the chart");
  bool escapeReached = false;
  // Records an Escape press on its way to the line edit. It returns false, so it observes the
  // event without consuming it.
  struct Watch final : QObject {
    bool &seen;
    explicit Watch(bool &flag) : seen(flag) {}
    bool eventFilter(QObject *, QEvent *event) override {
      if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
        seen = true;
      return false;
    }
  } watch(escapeReached);
  // Installed after the first Escape, so the flag can be set only by the second one, sent while no
  // tool is armed.
  chart->installEventFilter(&watch);
  QTest::keyClick(chart, Qt::Key_Escape);
  EXPECT_TRUE(escapeReached) << "an unarmed toolbar took Escape from the control with the keyboard";
  chart->removeEventFilter(&watch);
}

TEST(ChartDrawingToolbar, ErrorLineStaysThroughCancelAndGoesWithAToolPress) {
  // An anchor price the rules refuse: any style applied to it is refused.
  std::vector<ChartDrawing> initial{listed("A", "Breakout", 0)};
  // `listed` gives an end price of 190; zero makes the stored drawing itself invalid, so the
  // refusal comes from the anchors and not from the style being applied.
  initial.front().end.price = 0;
  // `initial` is copied in, not moved, because it is compared with the list after the refused
  // apply.
  LocalToolbar local(initial);
  ChartDrawingToolbar &toolbar = local.toolbar;
  // Arms a tool before causing the error, so that the cancel button is available while the error
  // line is showing.
  button(&toolbar, QStringLiteral("Ray"))->click();
  local.select("A");
  named<QLineEdit>(&toolbar, QStringLiteral("Thesis note"))->setText(QStringLiteral("Retest"));
  button(&toolbar, QStringLiteral("Apply annotation style"))->click();
  EXPECT_EQ(toolbar.errorMessage(), "Invalid strategy: Invalid drawing anchors or style.");
  EXPECT_EQ(local.drawings, initial) << "refused styles change nothing";
  EXPECT_EQ(named<QLineEdit>(&toolbar, QStringLiteral("Thesis note"))->text(), "Retest")
      << "the working copy keeps what was typed";
  button(&toolbar, QStringLiteral("Cancel drawing"))->click();
  EXPECT_FALSE(local.tool);
  EXPECT_TRUE(toolbar.errorMessage()) << "cancel keeps the error line";
  // Cancel has disarmed Ray, so this press arms it again and that clears the error. The press
  // after it disarms, which brings back the idle instruction.
  button(&toolbar, QStringLiteral("Ray"))->click();
  EXPECT_FALSE(toolbar.errorMessage());
  EXPECT_EQ(toolbar.instruction(), "Click the first anchor");
  button(&toolbar, QStringLiteral("Ray"))->click();
  // With a drawing in the list the idle text speaks of refining; with an empty list it asks to
  // choose a tool, as the earlier test expects.
  EXPECT_EQ(toolbar.instruction(), "Drag unlocked anchors to refine the thesis");
}

// The note field takes what a drawing may hold: a longer paste is cut at the limit, never refused later.
TEST(ChartDrawingToolbar, TheNoteFieldHoldsWhatADrawingAccepts) {
  LocalToolbar local({listed("A", "Breakout", 0)});
  auto *note = named<QLineEdit>(&local.toolbar, QStringLiteral("Thesis note"));
  ASSERT_TRUE(note);
  EXPECT_EQ(graphemeLimit(*note), kChartDrawingLabelLimit);
  // `setText` goes through the same limit as typing. A plain "x" is one grapheme and one `QChar`,
  // so 121 of them cut to 120 can be counted with `size()`.
  note->setText(QString(121, QLatin1Char('x')));
  EXPECT_EQ(note->text().size(), 120);
}

TEST(ChartDrawingToolbar, NothingSelectedDisablesTheStyleControls) {
  LocalToolbar local({listed("A", "Breakout", 0), listed("B", "", 1)});
  ChartDrawingToolbar &toolbar = local.toolbar;
  auto *picker = named<QComboBox>(&toolbar, QStringLiteral("Annotation"));
  ASSERT_TRUE(picker);
  EXPECT_TRUE(picker->isEnabled());
  EXPECT_EQ(picker->currentText(), "Select annotation");
  // The "Select annotation" entry and A come before it, so item 2 is B, whose empty label falls
  // back to the name of its kind.
  EXPECT_EQ(picker->itemText(2), "Trend") << "an unlabelled drawing goes by its kind";
  for (const char *name : {"Purpose", "Scope", "Color"})
    EXPECT_FALSE(named<QComboBox>(&toolbar, QString::fromLatin1(name))->isEnabled()) << name;
  EXPECT_FALSE(named<QLineEdit>(&toolbar, QStringLiteral("Thesis note"))->isEnabled());
  EXPECT_FALSE(named<QSpinBox>(&toolbar, QStringLiteral("Width"))->isEnabled());
  for (const char *name : {"Apply annotation style", "Lock annotation", "Hide annotation", "Duplicate annotation",
                           "Delete annotation"})
    EXPECT_FALSE(button(&toolbar, QString::fromLatin1(name))->isEnabled()) << name;
  // `text()` of a spin box includes the suffix, so this checks both the starting width and its
  // unit, even while the control is disabled.
  EXPECT_EQ(named<QSpinBox>(&toolbar, QStringLiteral("Width"))->text(), "2 pt");
}

// Drawings on the chart cost it no height until one is picked: the editor unfolds for a selected
// drawing only, and the object list shares the tools' lines.
TEST(ChartDrawingToolbar, TheEditorUnfoldsOnlyForASelectedDrawing) {
  LocalToolbar local({listed("A", "Breakout", 0), listed("B", "", 1)});
  ChartDrawingToolbar &toolbar = local.toolbar;
  // The steps share one toolbar and build on each other. An empty `select` means that the current
  // selection is to be deleted, and does nothing in the first step, where none exists. After the
  // last step B is still in the list, so the object tree stays while the editor folds away.
  const struct {
    const char *description;
    std::string select;
    bool editorShown;
  } steps[] = {{"nothing selected", "", false}, {"a drawing selected", "A", true}, {"deleted again", "", false}};
  for (const auto &step : steps) {
    SCOPED_TRACE(step.description);
    if (!step.select.empty())
      local.select(step.select);
    else if (!toolbar.selected().empty())
      button(&toolbar, QStringLiteral("Delete annotation"))->click();
    EXPECT_EQ(toolbar.editor()->isVisible(), step.editorShown);
    EXPECT_TRUE(toolbar.objectTree()->isVisible()) << "the list stays to select from";
    EXPECT_EQ(toolbar.objectTree()->parentWidget(), toolbar.findChild<QWidget *>(QStringLiteral("chart_drawing_tools")))
        << "the list sits in the tools' lines";
  }
}

TEST(ChartDrawingToolbar, EditorTakesOneRowExactlyWhenItFits) {
  LocalToolbar local({listed("A", "Breakout", 0)});
  // Besides showing the editor, this makes the resizes below count at once: Qt sends a visible
  // widget its resize event directly, but holds it back for a hidden one.
  local.select("A"); // the editor shows for a selected drawing only
  ChartDrawingStyleEditor *editor = local.toolbar.editor();
  ASSERT_TRUE(editor->isVisible());
  const int needed = editor->oneRowWidth();
  editor->resize(needed, editor->height());
  EXPECT_TRUE(editor->isOneRow());
  // One pixel less than `oneRowWidth()` has to wrap, so the reported width is the exact threshold
  // and not merely a width that is large enough.
  editor->resize(needed - 1, editor->height());
  EXPECT_FALSE(editor->isOneRow());
  editor->resize(needed + 40, editor->height());
  EXPECT_TRUE(editor->isOneRow());
}

TEST(ChartDrawingToolbar, UserTextStaysPlain) {
  LocalToolbar local({listed("A", "<b>bold</b> & co", 0)});
  QAbstractButton *hide = button(&local.toolbar, QStringLiteral("Hide <b>bold</b> & co"));
  ASSERT_TRUE(hide);
  // Qt guesses whether a tooltip is rich text, so a label with tags would be rendered as markup.
  // Escaping it inside `<qt>` shows the characters as typed: `&` becomes `&amp;` and `<b>` becomes
  // `&lt;b&gt;`. Text that needs no escaping passes through `plainToolTip` unchanged.
  EXPECT_EQ(hide->toolTip(), "<qt>Hide &lt;b&gt;bold&lt;/b&gt; &amp; co</qt>");
  EXPECT_EQ(plainToolTip(QStringLiteral("Lock annotation")), "Lock annotation");
}

// Runs one long session against a real store, where drawings live in the store while tool and
// draft stay plain variables. Later blocks rely on the stacking, labels and flags left by earlier
// ones, so inserting or reordering steps changes the expected values further down.
TEST(ChartDrawingToolbar, PlacesIntoAStoreThenRestylesReordersDuplicatesAndDeletes) {
  UserDefaults defaults;
  ChartStore store(defaults);
  std::optional<ChartDrawingKind> tool;
  std::optional<ChartAnchor> draft;
  // A clock that stands still lets the creation time of the duplicate be compared as an exact
  // string.
  ManualClock clock(dateFromUnixSeconds(1740837909.0));
  ChartDrawingBindings bindings{
      [&store] { return store.interactiveDrawings(); },
      [&store](std::vector<ChartDrawing> value) { store.interactiveDrawings.set(std::move(value)); },
      [&tool] { return tool; },
      [&tool](std::optional<ChartDrawingKind> value) { tool = value; },
      [&draft] { return draft; },
      [&draft](std::optional<ChartAnchor> value) { draft = std::move(value); }};
  // Declared after the store and the variables because the bindings capture them by reference; the
  // toolbar is therefore destroyed before them.
  ChartDrawingToolbar toolbar(bindings, clock);
  toolbar.resize(900, 500);
  toolbar.show();
  // Closes the loop: an edit goes through the bindings into the store, the store announces the
  // change, and the toolbar reads the list again.
  QObject::connect(&store, &ObservableStore::changed, &toolbar, &ChartDrawingToolbar::refresh);

  // A trend line with two clicks, a note with one.
  button(&toolbar, QStringLiteral("Trend"))->click();
  toolbar.click({"2024-05-01", 200}, std::string("AAPL"));
  // The first click has gone into `draft`; the store receives a drawing only when the second
  // anchor completes it.
  EXPECT_TRUE(store.interactiveDrawings().empty());
  toolbar.click({"2024-05-08", 190}, std::string("AAPL"));
  button(&toolbar, QStringLiteral("Note"))->click();
  toolbar.click({"2024-05-03", 182.4}, std::string("AAPL"));
  ASSERT_EQ(store.interactiveDrawings().size(), 2u);
  // Copies, not references: they keep the ids and the original anchors for comparison after the
  // store's list has been replaced.
  const ChartDrawing line = store.interactiveDrawings()[0];
  const ChartDrawing note = store.interactiveDrawings()[1];
  EXPECT_EQ(line.kind, ChartDrawingKind::trendline);
  EXPECT_EQ(line.zIndex, 0);
  EXPECT_EQ(note.kind, ChartDrawingKind::text);
  EXPECT_EQ(note.zIndex, 1);
  EXPECT_EQ(note.label, "Annotation");
  EXPECT_FALSE(tool);
  EXPECT_EQ(toolbar.selected(), "") << "placing selects nothing";
  EXPECT_EQ(toolbar.instruction(), "Drag unlocked anchors to refine the thesis");
  EXPECT_EQ(toolbar.objectTree()->headerText(), "Objects (2)");
  // Rows run from the highest `zIndex` down: the note at 1 stands above the line at 0, the reverse
  // of the list's own order.
  EXPECT_EQ(toolbar.objectTree()->rowIds(), (std::vector<std::string>{note.id, line.id})) << "top of the stack first";
  EXPECT_FALSE(toolbar.objectTree()->isExpanded()) << "the tree starts collapsed";

  // Restyle the line.
  auto *picker = named<QComboBox>(&toolbar, QStringLiteral("Annotation"));
  picker->setCurrentIndex(picker->findData(QString::fromStdString(line.id)));
  EXPECT_EQ(toolbar.selected(), line.id);
  // The summary follows from the two anchors: 190 - 200 = -10, which is -10 / 200 = -5.00%, over
  // the seven days between them.
  auto *summary = named<QWidget>(&toolbar, QStringLiteral("Observation, \u22125.00% \u00B7 \u2212 $10.00 \u00B7 7d"));
  ASSERT_TRUE(summary);
  EXPECT_TRUE(summary->isVisible());
  // Chosen by index, so the order of the entries is part of what is tested: index 1 must be
  // support, 2 workspace and 3 the red checked below. The changes gather in the editor's working
  // copy until the apply button writes them to the store.
  named<QComboBox>(&toolbar, QStringLiteral("Purpose"))->setCurrentIndex(1);
  named<QComboBox>(&toolbar, QStringLiteral("Scope"))->setCurrentIndex(2);
  named<QComboBox>(&toolbar, QStringLiteral("Color"))->setCurrentIndex(3);
  named<QSpinBox>(&toolbar, QStringLiteral("Width"))->setValue(4);
  auto *labelField = named<QLineEdit>(&toolbar, QStringLiteral("Thesis note"));
  // The field holds no more than a drawing accepts: a 121st character is never typed in.
  labelField->setText(QString(121, QLatin1Char('y')));
  EXPECT_EQ(labelField->text().size(), 120);
  button(&toolbar, QStringLiteral("Apply annotation style"))->click();
  EXPECT_FALSE(toolbar.errorMessage());
  ChartDrawing styled = store.interactiveDrawings()[0];
  EXPECT_EQ(styled.label, std::string(120, 'y'));
  EXPECT_EQ(styled.purpose, ChartDrawingPurpose::support);
  EXPECT_EQ(styled.syncScope, ChartDrawingSyncScope::workspace);
  EXPECT_EQ(styled.color, "#ef5b5b");
  EXPECT_EQ(styled.width, 4);
  EXPECT_EQ(styled.start, line.start);

  // Lock and hide through the editor; its icons follow the state.
  button(&toolbar, QStringLiteral("Lock annotation"))->click();
  EXPECT_TRUE(store.interactiveDrawings()[0].locked);
  // Looked up afresh because the button's accessible name changes with the state. The cast is
  // unchecked and relies on these buttons being `DrawingActionButton`; a null pointer passes
  // through it and is caught by the assertion.
  auto *unlock = static_cast<DrawingActionButton *>(button(&toolbar, QStringLiteral("Unlock annotation")));
  ASSERT_TRUE(unlock);
  EXPECT_EQ(unlock->symbolName(), "lock.open");
  EXPECT_TRUE(named<QWidget>(&toolbar, QStringLiteral("Support, \u22125.00% \u00B7 \u2212 $10.00 \u00B7 7d, Locked")));
  button(&toolbar, QStringLiteral("Hide annotation"))->click();
  EXPECT_EQ(store.interactiveDrawings()[0].isVisible, false);
  EXPECT_TRUE(button(&toolbar, QStringLiteral("Show annotation")));
  // The tree names its buttons after the drawing's label, which the restyle has just made 120
  // characters long.
  const QString name = QString(120, QLatin1Char('y'));
  auto *treeLock = static_cast<DrawingActionButton *>(button(&toolbar, QStringLiteral("Unlock ") + name));
  ASSERT_TRUE(treeLock);
  EXPECT_EQ(treeLock->symbolName(), "lock.fill") << "the tree shows the state, the editor the action";
  EXPECT_TRUE(button(&toolbar, QStringLiteral("Show ") + name));

  // Duplicate: unlocked, hidden, on top and selected; " copy" would pass 120 and is left off.
  button(&toolbar, QStringLiteral("Duplicate annotation"))->click();
  // The copy is appended to the list and stacked one above the highest: 0 and 1 are taken, so it
  // gets 2. With " copy" its label would be 125 characters long.
  ASSERT_EQ(store.interactiveDrawings().size(), 3u);
  const ChartDrawing copy = store.interactiveDrawings()[2];
  EXPECT_EQ(toolbar.selected(), copy.id);
  EXPECT_EQ(copy.label, std::string(120, 'y'));
  EXPECT_FALSE(copy.locked);
  EXPECT_EQ(copy.isVisible, false);
  EXPECT_EQ(copy.zIndex, 2);
  EXPECT_EQ(copy.createdAt, "2025-03-01T14:05:09Z");
  EXPECT_EQ(toolbar.objectTree()->headerText(), "Objects (3)") << "hidden drawings count";
  EXPECT_EQ(toolbar.objectTree()->rowIds(), (std::vector<std::string>{copy.id, note.id, line.id}));

  // The tree reorders its row's own drawing and leaves the selection alone.
  button(&toolbar, QStringLiteral("Send Annotation backward"))->click();
  // One below the lowest: the line is at 0, so the note goes to -1. Its place in the store's list
  // stays at index 1, since reordering changes `zIndex` and not the position.
  EXPECT_EQ(store.interactiveDrawings()[1].zIndex, -1);
  EXPECT_EQ(toolbar.objectTree()->rowIds(), (std::vector<std::string>{copy.id, line.id, note.id}));
  button(&toolbar, QStringLiteral("Bring Annotation forward"))->click();
  // One above the highest: the copy is at 2, so the note jumps to 3 and over both others in a
  // single step.
  EXPECT_EQ(store.interactiveDrawings()[1].zIndex, 3);
  EXPECT_EQ(toolbar.objectTree()->rowIds(), (std::vector<std::string>{note.id, copy.id, line.id}));
  button(&toolbar, QStringLiteral("Hide Annotation"))->click();
  EXPECT_EQ(store.interactiveDrawings()[1].isVisible, false);
  button(&toolbar, QStringLiteral("Lock Annotation"))->click();
  EXPECT_TRUE(store.interactiveDrawings()[1].locked);
  EXPECT_EQ(toolbar.selected(), copy.id);
  toolbar.objectTree()->header()->click();
  EXPECT_TRUE(toolbar.objectTree()->isExpanded());

  // Select the note from its row, then delete it; the selection clears, the editor keeps its values.
  button(&toolbar, QStringLiteral("Annotation"))->click();
  // The button lookup reaches the tree row named after the note's label; the picker bears the same
  // name but is a combo box and is not matched.
  EXPECT_EQ(toolbar.selected(), note.id);
  EXPECT_EQ(toolbar.style().label, "Annotation");
  button(&toolbar, QStringLiteral("Delete annotation"))->click();
  // The note was locked a few steps earlier and is deleted all the same: the lock does not hold
  // back a delete.
  EXPECT_EQ(idsOf(store.interactiveDrawings()), (std::vector<std::string>{line.id, copy.id}));
  EXPECT_EQ(toolbar.selected(), "");
  EXPECT_EQ(toolbar.style().label, "Annotation");
  EXPECT_EQ(named<QLineEdit>(&toolbar, QStringLiteral("Thesis note"))->text(), "Annotation");
  EXPECT_FALSE(named<QLineEdit>(&toolbar, QStringLiteral("Thesis note"))->isEnabled());
  // The line was hidden through the editor, and the copy took over that hidden state when it was
  // duplicated.
  EXPECT_EQ(ChartDrawing::renderable(store.interactiveDrawings(), "AAPL").size(), 0u) << "both are hidden";
}

// Ids may repeat in a list. Selecting then shows the first match, "one", but deleting works by id
// and takes "three" along with it, leaving B alone.
TEST(ChartDrawingToolbar, DeleteTakesEveryDrawingOfTheSelectedId) {
  LocalToolbar local({listed("A", "one", 0), listed("B", "two", 1), listed("A", "three", 2)});
  local.select("A");
  EXPECT_EQ(local.toolbar.style().label, "one");
  button(&local.toolbar, QStringLiteral("Delete annotation"))->click();
  EXPECT_EQ(idsOf(local.drawings), std::vector<std::string>{"B"});
  EXPECT_EQ(local.toolbar.objectTree()->headerText(), "Objects (1)");
  EXPECT_TRUE(button(&local.toolbar, QStringLiteral("Hide two")));
}

// Return in the thesis note applies the style, as the apply button beside it does.
TEST(ChartDrawingToolbar, ReturnInTheNoteAppliesTheStyle) {
  LocalToolbar local({listed("A", "Breakout", 0)});
  local.select("A");
  auto *note = named<QLineEdit>(&local.toolbar, QStringLiteral("Thesis note"));
  QAbstractButton *apply = button(&local.toolbar, QStringLiteral("Apply annotation style"));
  ASSERT_TRUE(note && apply);
  ASSERT_TRUE(apply->isVisible() && apply->isEnabled());
  // Counts clicks on the apply button itself, so the test shows that Return goes through the
  // button, and exactly once, rather than by a second path of its own.
  QSignalSpy clicks(apply, &QAbstractButton::clicked);
  note->setFocus(Qt::TabFocusReason);
  QTest::keyClicks(note, QStringLiteral(" retest"));
  QTest::keyClick(note, Qt::Key_Return);
  EXPECT_EQ(clicks.count(), 1);
  // The typed text is added to the loaded label, and the joined result must have reached the bound
  // list, not just the field.
  EXPECT_EQ(local.drawings.front().label, "Breakout retest");
}

} // namespace
} // namespace lv
