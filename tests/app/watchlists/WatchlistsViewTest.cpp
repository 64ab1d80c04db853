// The watchlists screen offscreen: rail states, drafts, create, update, and the undoable delete.
#include "app/watchlists/WatchlistsView.hpp"

#include "app/core/AppCoordinatorWatchlists.hpp"

#include "app/kit/DegradedBanner.hpp"
#include "app/kit/LabeledMetric.hpp"
#include "app/kit/PremiumEditor.hpp"
#include "app/kit/PremiumTextField.hpp"
#include "app/kit/TokenCloud.hpp"
#include "app/watchlists/WatchlistCards.hpp"
#include "tests/app/kit/InstalledAppStyle.hpp"
#include "tests/app/watchlists/WatchlistsTestRig.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

namespace lv {
namespace {

using namespace lv::testing;
using namespace std::chrono_literals;

// The view works on the rig's coordinator, so declare the rig first and let it outlive the Screen.
// Settling in the constructor means a test starts from a view whose queued start-up work has run.
struct Screen {
  explicit Screen(WatchlistsRig &rig) : view(rig.app()) {
    view.resize(1180, 760);
    view.show();
    rig.settle();
  }
  // Looks widgets up by object name, hidden ones included, and gives null when there is no match.
  // The helpers below that use the result directly therefore need the name to exist with that
  // type.
  template <class T = QWidget> T *find(const char *name) { return view.findChild<T *>(QString::fromLatin1(name)); }
  // A failed ASSERT here leaves only this helper; the calling test carries on. The button's own
  // click() does nothing when the button is disabled, but works without the pointer and without
  // focus.
  void click(const char *name) {
    auto *button = find<QAbstractButton>(name);
    ASSERT_NE(button, nullptr) << name;
    button->click();
  }
  // Replaces both drafts whole, and the view treats the result as the user's edits: later tests
  // rely on that to tell edited drafts from untouched ones.
  void type(const QString &name, const QString &tickers) {
    find<PremiumTextField>("watchlist_name_field")->setText(name);
    find<PremiumEditor>("watchlist_tickers_editor")->setText(tickers);
  }
  QString metric(const char *name) { return find<LabeledMetric>(name)->valueText()->text(); }
  bool toastShown() { return find<WatchlistUndoToast>("watchlist_undo_toast")->isVisible(); }
  QString toastMessage() { return find<WatchlistUndoToast>("watchlist_undo_toast")->message(); }

  WatchlistsView view;
};

// Each case sets the two inputs of the rail, the lists and the health, and expects one state. The
// last row holds both a list and an error, to show that lists take precedence.
TEST(WatchlistsView, TheRailShowsOneOfFourStates) {
  struct Case {
    const char *description;
    std::vector<Watchlist> lists;
    DiagnosticStatus health;
    WatchlistRailState state;
    // The object name of a widget that must exist in this state, or null for loading, which is
    // recognised by its progress bar instead.
    const char *shownChild;
  };
  const DiagnosticStatus unavailable{DiagnosticSeverity::error, "Native market access unavailable: offline"};
  const Case cases[] = {
      {"no lists, start-up failed", {}, unavailable, WatchlistRailState::unavailable, "watchlists_retry"},
      {"no lists, start-up not done",
       {},
       {DiagnosticSeverity::info, "Not yet checked"},
       WatchlistRailState::loading,
       nullptr},
      {"no lists, ready",
       {},
       {DiagnosticSeverity::success, "ready"},
       WatchlistRailState::empty,
       "watchlists_start_in_editor"},
      {"no lists, warning",
       {},
       {DiagnosticSeverity::warning, "slow"},
       WatchlistRailState::empty,
       "watchlists_start_in_editor"},
      {"lists win over a failed start-up",
       {list("a", {"AAPL"})},
       unavailable,
       WatchlistRailState::list,
       "watchlist_row_a"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    // The coordinator is created with start false, so the test itself puts the lists and the
    // health into the stores before the view is built.
    WatchlistsRig rig({}, std::nullopt, false);
    rig.research().watchlists.set(c.lists);
    rig.app().settingsStore.healthStatus.set(c.health);
    Screen screen(rig);
    EXPECT_EQ(screen.view.shownRailState(), c.state);
    if (c.shownChild) {
      EXPECT_NE(screen.find(c.shownChild), nullptr);
    }
    // Checked in both directions: the progress bar must exist while loading and must not exist at
    // all, not even hidden, in the other states.
    EXPECT_EQ(screen.view.findChild<QProgressBar *>() != nullptr, c.state == WatchlistRailState::loading);
    if (c.state == WatchlistRailState::unavailable) {
      // The banner has to carry the reason itself, so the health message is looked for in its
      // accessible name.
      EXPECT_TRUE(screen.view.findChild<DegradedBanner *>()->accessibleName().contains(
          QString::fromStdString(unavailable.message)));
    }
    // The rail follows the stores as they change.
    rig.research().watchlists.set({list("z", {"SPY"})});
    // Gives queued updates a chance to run before the rail is read. Every case ends in the list
    // state here, whichever state it began in.
    rig.settle();
    EXPECT_EQ(screen.view.shownRailState(), WatchlistRailState::list);
    EXPECT_NE(screen.find("watchlist_row_z"), nullptr);
  }
}

// Covers the figures on the rail: the total, the count on each row and the shortened chips. The
// labels have no singular form, so one list reads "1 LISTS" and one ticker "1 NAMES".
TEST(WatchlistsView, CountsAndChips) {
  WatchlistsRig rig({list("one", {"AAPL"}), list("nine", {"A", "B", "C", "D", "E", "F", "G", "H", "I"})}, "one");
  Screen screen(rig);
  EXPECT_EQ(screen.find<QLabel>("watchlists_count")->text(), "2 LISTS");
  // The assertions by index need the rows to come back in the order of the stored lists: "one"
  // first, then "nine".
  const auto rows = screen.view.findChildren<WatchlistRow *>();
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0]->findChild<QLabel *>("watchlist_row_count")->text(), "1 NAMES");
  EXPECT_EQ(rows[1]->findChild<QLabel *>("watchlist_row_count")->text(), "9 NAMES");
  // The chips stop at six while the count tells the whole size: nine tickers show A to F beside "9
  // NAMES".
  EXPECT_EQ(rows[1]->findChild<TokenCloud *>()->items(), (QStringList{"A", "B", "C", "D", "E", "F"}));
  EXPECT_TRUE(rows[0]->isSelected());
  EXPECT_FALSE(rows[1]->isSelected());
  // The tag is the selected list's name in capitals, here "List one".
  EXPECT_EQ(screen.find<QLabel>("watchlist_editor_tag")->text(), "LIST ONE");
  // Goes straight to the coordinator's operation, without the button and its undo window, so the
  // list is gone when run returns and the count must follow the store.
  rig.run(deleteWatchlist(rig.app(), "nine"));
  EXPECT_EQ(screen.find<QLabel>("watchlists_count")->text(), "1 LISTS");
}

// Follows the drafts through every way of filling them: the first selection, typing, a row click
// and a template. The metrics and chips are always worked out from the draft text, not from the
// stored list.
TEST(WatchlistsView, DraftsFillOnceAndDriveTheMetrics) {
  WatchlistsRig rig({list("a", {"AAPL", "MSFT"}), list("b", {"ETH-USD"})}, "a");
  Screen screen(rig);
  EXPECT_EQ(screen.view.draftName(), "List a");
  // Stored tickers are joined by commas without spaces, so this is also the text a refill puts
  // back.
  EXPECT_EQ(screen.view.draftTickers(), "AAPL,MSFT");

  struct Case {
    const char *description;
    QString tickers;
    QString symbols, crypto, equity;
    QStringList chips;
  };
  const Case cases[] = {
      {"mixed", "BTC-USD, eth-usd, AAPL", "3", "2", "1", {"BTC-USD", "ETH-USD", "AAPL"}},
      {"empty: no chips", "", "0", "0", "0", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    // Nothing is settled after typing, so the metrics and chips have to be up to date as soon as
    // setText returns.
    screen.type("Draft", c.tickers);
    EXPECT_EQ(screen.metric("watchlist_metric_symbols"), c.symbols);
    EXPECT_EQ(screen.metric("watchlist_metric_crypto"), c.crypto);
    EXPECT_EQ(screen.metric("watchlist_metric_equity"), c.equity);
    auto *cloud = screen.find<TokenCloud>("watchlist_draft_tickers");
    // With no tickers the chip cloud is hidden rather than removed, so it can still be found and
    // asked for its items.
    EXPECT_EQ(cloud->isVisible(), !c.chips.isEmpty());
    EXPECT_EQ(cloud->items(), c.chips);
  }

  // A selection made elsewhere does not refill the drafts; clicking a row does.
  rig.run(selectWatchlist(rig.app(), std::string("b")));
  // "Draft" is left from the last round of the loop. The typed text counts as an edit, which is
  // why the new selection leaves it alone.
  EXPECT_EQ(screen.view.draftName(), "Draft");
  screen.click("watchlist_row_a");
  // The click fills the drafts at once, before anything is settled; the selection in the store is
  // checked only after settling.
  EXPECT_EQ(screen.view.draftName(), "List a");
  EXPECT_EQ(screen.view.draftTickers(), "AAPL,MSFT");
  rig.settle();
  EXPECT_EQ(rig.research().selectedWatchlistID(), "a");

  // A template changes the drafts and nothing else: afterwards "a" is still selected and the
  // workspace file still holds just "a" and "b". A list is stored only when the user creates or
  // updates one.
  screen.click("template_crypto_majors");
  EXPECT_EQ(screen.view.draftName(), "Crypto Majors");
  EXPECT_EQ(screen.view.draftTickers(), "BTC-USD,ETH-USD,SOL-USD,BNB-USD");
  EXPECT_EQ(screen.metric("watchlist_metric_crypto"), "4");
  rig.settle();
  EXPECT_EQ(rig.research().selectedWatchlistID(), "a");
  EXPECT_EQ(rig.storedIDs(), (std::vector<std::string>{"a", "b"}));
}

// A refusal must leave the typed text as it was so the user can correct it; a success replaces it
// with the list as stored.
TEST(WatchlistsView, CreateShowsTheNewListInTheEditorOnlyOnSuccess) {
  struct Case {
    const char *description;
    QString name, tickers;
    bool created;
    QString shownName, shownTickers; // the drafts afterwards
  };
  // The second case gets past parsing, which keeps "BRK B" as one entry with a blank in it, and is
  // refused later. Both kinds of refusal have to end the same way: one list, drafts untouched.
  const Case cases[] = {
      {"refused: empty name", "", "AAPL", false, "", "AAPL"},
      {"refused by the store: not a symbol", "Odd", "BRK B", false, "Odd", "BRK B"},
      {"created: the editor shows the new, selected list as stored", "Chips", "nvda, amd", true, "Chips", "NVDA,AMD"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    WatchlistsRig rig({list("a", {"AAPL"})}, "a");
    Screen screen(rig);
    screen.type(c.name, c.tickers);
    screen.click("create_watchlist");
    rig.settle();
    EXPECT_EQ(rig.research().watchlists().size(), c.created ? 2u : 1u);
    EXPECT_EQ(screen.view.draftName(), c.shownName);
    // Shows where the text comes from after a success: "nvda, amd" was typed, but the editor reads
    // "NVDA,AMD", the stored tickers joined again.
    EXPECT_EQ(screen.view.draftTickers(), c.shownTickers);
    if (!c.created)
      continue;
    EXPECT_EQ(screen.metric("watchlist_metric_symbols"), "2");
    EXPECT_EQ(screen.find<QLabel>("watchlist_editor_tag")->text(), "CHIPS");
    // A new list goes to the front, so front() is the one just created and "a" moves to second
    // place.
    EXPECT_EQ(rig.research().watchlists().front().tickers, (std::vector<std::string>{"NVDA", "AMD"}));
    EXPECT_EQ(rig.research().selectedWatchlistID(), rig.research().watchlists().front().id);
    // Rows are named after the list's id, which is made up on creation, so the name has to be
    // built from the store.
    EXPECT_NE(screen.find(("watchlist_row_" + rig.research().watchlists().front().id).c_str()), nullptr);
  }
}

class WatchlistsKeys : public test::InstalledAppStyle {};

// The tickers are one comma-separated line: Tab and Shift+Tab move on from the Symbols box as from
// the name, and Return or Enter in either creates the list as "Create Watchlist" does. Neither key
// is typed into the text.
TEST_F(WatchlistsKeys, TabLeavesTheEntriesAndReturnCreatesTheList) {
  struct Case {
    const char *description;
    const char *entry;
    // Shift+Tab reaches Qt as Key_Backtab with the Shift modifier, and the keypad's Enter is
    // Key_Enter, a different key from Key_Return. Each needs its own case.
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool creates;
  };
  const Case cases[] = {
      {"Tab in Symbols", "watchlist_tickers_editor", Qt::Key_Tab, Qt::NoModifier, false},
      {"Shift+Tab in Symbols", "watchlist_tickers_editor", Qt::Key_Backtab, Qt::ShiftModifier, false},
      {"Return in Symbols", "watchlist_tickers_editor", Qt::Key_Return, Qt::NoModifier, true},
      {"keypad Enter in Symbols", "watchlist_tickers_editor", Qt::Key_Enter, Qt::KeypadModifier, true},
      {"Tab in the name", "watchlist_name_field", Qt::Key_Tab, Qt::NoModifier, false},
      {"Return in the name", "watchlist_name_field", Qt::Key_Return, Qt::NoModifier, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    // Starts with no lists, so the number of lists afterwards is simply 1 when the key created one
    // and 0 when it did not.
    WatchlistsRig rig;
    Screen screen(rig);
    screen.view.activateWindow();
    // Without an active window QApplication::focusWidget() gives null and the focus checks below
    // mean nothing, so the test stops here if the window does not become active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&screen.view));
    screen.type("Chips", "NVDA,AMD");
    rig.settle();
    screen.find(c.entry)->setFocus(Qt::TabFocusReason);
    // Focus may land on a widget inside the named entry. The key goes to whichever widget really
    // has it, as a key press from the user would.
    QWidget *typedIn = QApplication::focusWidget();
    ASSERT_NE(typedIn, nullptr);
    ASSERT_TRUE(screen.find(c.entry)->isAncestorOf(typedIn));
    QTest::keyClick(typedIn, c.key, c.modifiers);
    rig.settle();
    // The text is typed in the form the store keeps, so one expectation serves both outcomes:
    // drafts left alone after Tab, and drafts refilled from the new list after Return. A tab or
    // line break typed into the text would show up here.
    EXPECT_EQ(screen.view.draftName(), "Chips");
    EXPECT_EQ(screen.view.draftTickers(), "NVDA,AMD");
    EXPECT_EQ(rig.research().watchlists().size(), c.creates ? 1u : 0u);
    if (!c.creates) {
      EXPECT_FALSE(typedIn->hasFocus()) << "the key did not move on";
    }
  }
}

// A list named at the longest a user may, and a second one made from the editor: at the main
// window's least and roomy widths the editor column is as wide as its panels, so none of them loses
// its right edge behind the rail.
TEST(WatchlistsView, LongNamesLeaveTheEditorItsWidth) {
  // QString counts UTF-16 units, so the rocket counts as two and the phrase comes to 49. Six
  // repeats give 294, which left() cuts to 200.
  const QString longName =
      QString("Z\u00e9phyr & Watchlist R&D \u00b7 Z\u00fcrich \u7814\u7a76 \U0001F680 Cr\u00e8me & \u6771\u4eac ")
          .repeated(6)
          .left(200)
          .trimmed();
  // The widths under test are 898 and 1318.
  for (const int width : {1180 - 282, 1600 - 282}) {
    SCOPED_TRACE(width);
    Watchlist named = list("a", {"MSFT", "AAPL", "NVDA"});
    named.name = longName.toStdString();
    WatchlistsRig rig({named}, "a");
    Screen screen(rig);
    screen.view.resize(width, 760);
    rig.settle();
    // Takes 190 units of the long name and adds three, 193 in all: still close to the longest, but
    // within the limit and different from the first list's name.
    screen.type(longName.left(190) + " II", "AMD, TSM, ASML");
    screen.click("create_watchlist");
    rig.settle();
    ASSERT_EQ(rig.research().watchlists().size(), 2u);
    const auto *editor = screen.find<QScrollArea>("watchlists_editor");
    ASSERT_NE(editor, nullptr);
    // The scroll area's content may not be wider than the part that can be seen. If a label's text
    // is allowed to set its minimum width, one long name pushes the whole column past the
    // viewport; the message then gives the width the panels ask for.
    EXPECT_LE(editor->widget()->width(), editor->viewport()->width())
        << "the editor's panels need " << editor->widget()->minimumSizeHint().width() << " px";
    EXPECT_EQ(screen.view.draftName(), longName.left(190) + " II") << "the editor shows the new, selected list";
  }
}

// Updating differs from creating in what the editor shows afterwards. The store takes QQQ and SPY,
// yet the drafts keep "qqq, spy" exactly as typed.
TEST(WatchlistsView, UpdateRewritesTheSelectedListAndKeepsTheDrafts) {
  WatchlistsRig rig({list("a", {"AAPL"}), list("b", {"MSFT"})}, "b");
  Screen screen(rig);
  screen.type("Renamed", "qqq, spy");
  screen.click("update_watchlist");
  rig.settle();
  // Read back from the file, not from memory. Index 1 is "b": an updated list keeps its place and
  // does not move to the front as a new one does.
  EXPECT_EQ(rig.workspace->load().watchlists[1].tickers, (std::vector<std::string>{"QQQ", "SPY"}));
  EXPECT_EQ(rig.research().watchlists()[1].name, "Renamed");
  EXPECT_EQ(screen.view.draftName(), "Renamed");
  EXPECT_EQ(screen.view.draftTickers(), "qqq, spy");
  // The tag follows the stored name, so it changes only because the update went through.
  EXPECT_EQ(screen.find<QLabel>("watchlist_editor_tag")->text(), "RENAMED");
}

// Whatever moves underneath a kept editor (its own delete, the coordinator's selection, another writer
// of the workspace file), "Update Selected" stores only what the editor shows, into the list it shows
// it for: drafts the user never edited follow the store, edited ones stay with the list they were made
// on and are never written into another.
TEST(WatchlistsView, UpdateSelectedWritesOnlyWhatTheEditorShows) {
  // The first deletes "a" through the button and waits out the undo window, so the selection moves
  // on. The second selects "c" while the view is hidden. The third changes "a" in the file through
  // another store object.
  enum class Underneath { deleteInScreen, coordinatorSelectsWhileAway, otherWriterAddsATicker };
  struct Case {
    const char *description;
    // Without a value the editor is left as the screen filled it, which is what makes the drafts
    // untouched.
    std::optional<std::pair<QString, QString>> typed; // edits made before the change
    Underneath change;
    int presses;
    std::vector<std::string> stored; // "id|name|tickers" afterwards
    QString shownName, shownTickers;
    const char *note; // a piece of the note under the editor, or "" for none
  };
  const std::pair<QString, QString> edits{"Mine", "qqq"};
  const std::string a = "a|List a|AAPL", b = "b|List b|MSFT,NVDA,AMD", c = "c|List c|SPY";
  // Read the cases in two groups. Without edits, one press ends with the editor showing the
  // current list and the file keeping that list's tickers. With edits, a press stores nothing
  // while the list is gone, deselected or changed; only in the last case, where the user has been
  // told of the change, does the second press turn "a|List a|AAPL,TSLA" into "a|Mine|QQQ".
  const Case cases[] = {
      {"untouched drafts follow the selection a delete moved", std::nullopt, Underneath::deleteInScreen, 1, {b, c},
       "List b", "MSFT,NVDA,AMD", ""},
      {"untouched drafts follow a selection made while the screen was away", std::nullopt,
       Underneath::coordinatorSelectsWhileAway, 1, {a, b, c}, "List c", "SPY", ""},
      {"a ticker another writer added is not removed by an update with no edit", std::nullopt,
       Underneath::otherWriterAddsATicker, 1, {"a|List a|AAPL,TSLA", b, c}, "List a", "AAPL,TSLA", ""},
      {"edits stay with the deleted list and go into no other", edits, Underneath::deleteInScreen, 1, {b, c}, "Mine",
       "qqq", "Nothing was updated. These edits belong to \"List a\", which was deleted"},
      {"edits stay with their list when the coordinator selects another", edits,
       Underneath::coordinatorSelectsWhileAway, 1, {a, b, c}, "Mine", "qqq",
       "Nothing was updated. These edits belong to \"List a\", which is no longer selected"},
      {"edits over a list changed elsewhere are not stored until the user has seen the change", edits,
       Underneath::otherWriterAddsATicker, 1, {"a|List a|AAPL,TSLA", b, c}, "Mine", "qqq",
       "\"List a\" changed since these edits began"},
      {"once told, a second press stores what is shown", edits, Underneath::otherWriterAddsATicker, 2,
       {"a|Mine|QQQ", b, c}, "Mine", "qqq", ""},
  };
  // Puts id, name and tickers in one line per list, so a single comparison shows a write that went
  // into the wrong list as well as one with the wrong content.
  const auto lines = [](const std::vector<Watchlist> &lists) {
    std::vector<std::string> result;
    for (const Watchlist &list : lists)
      result.push_back(list.id + "|" + list.name + "|" + joinedTickers(list.tickers));
    return result;
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    WatchlistsRig rig({list("a", {"AAPL"}), list("b", {"MSFT", "NVDA", "AMD"}), list("c", {"SPY"})}, "a");
    Screen screen(rig);
    ASSERT_EQ(screen.view.draftName(), "List a");
    if (c.typed)
      screen.type(c.typed->first, c.typed->second);
    switch (c.change) {
    case Underneath::deleteInScreen:
      screen.click("delete_watchlist");
      rig.settle();
      // The full window has to pass: until then "a" is only marked for deletion and remains the
      // selected list.
      rig.advance(4000ms);
      break;
    case Underneath::coordinatorSelectsWhileAway:
      // The selection changes while the view is hidden, so untouched drafts have to catch up by
      // the time it is shown again and settled.
      screen.view.hide();
      rig.run(selectWatchlist(rig.app(), std::string("c")));
      screen.view.show();
      rig.settle();
      break;
    case Underneath::otherWriterAddsATicker: {
      // A second store on the same file, like another process writing it. The coordinator is not
      // told, so its lists still say AAPL alone when the button is pressed.
      NativeWorkspaceStore other(rig.file, rig.base.folder.path / "no-legacy.sqlite3", *rig.base.clock);
      other.updateWatchlist("a", "List a", {"AAPL", "TSLA"});
      break;
    }
    }
    // Settles after each press, so a second press meets the result of the first, including the
    // note that tells the user of the change.
    for (int press = 0; press < c.presses; ++press) {
      screen.click("update_watchlist");
      rig.settle();
    }
    EXPECT_EQ(lines(rig.workspace->load().watchlists), c.stored);
    EXPECT_EQ(screen.view.draftName().toStdString(), c.shownName.toStdString());
    EXPECT_EQ(screen.view.draftTickers().toStdString(), c.shownTickers.toStdString());
    // A single press is turned down with this message whether or not there were edits. What
    // differs is the editor: untouched drafts now show AAPL,TSLA, edited ones stay as typed.
    if (c.change == Underneath::otherWriterAddsATicker && c.presses == 1) {
      EXPECT_EQ(rig.toastText(), std::optional<std::string>("Watchlist \"List a\" was changed elsewhere, so nothing "
                                                            "was updated. Check it and update again."));
    }
    auto *note = screen.find<QLabel>("watchlist_draft_note");
    ASSERT_NE(note, nullptr);
    // Every string contains the empty one, so for cases without a note the check of the text
    // proves nothing and this check of the visibility does the work.
    EXPECT_EQ(note->isVisible(), *c.note != '\0') << note->text().toStdString();
    EXPECT_TRUE(note->text().contains(QString::fromUtf8(c.note))) << note->text().toStdString();
  }
}

// Each case is a script of steps played on the hand-driven clock, so no real time passes. It ends
// by comparing the file, the lists in memory, the toast and the pending delete.
TEST(WatchlistsView, DeleteWaitsOutItsUndoWindow) {
  // "wait" moves the clock 3900 ms, just short of the window, and "wait4s" the full 4000 ms.
  enum class Step { deleteSelected, select, undo, wait, wait4s };
  struct Case {
    const char *description;
    std::vector<std::pair<Step, std::string>> steps; // select takes a list id
    std::vector<std::string> remaining;
    bool toastAtEnd;
  };
  // The last case is the one that tells a restarted window from a running one: 3900 ms, a second
  // click, then 3900 ms more make 7800 ms in all, yet the list is still there because only 3900 ms
  // have passed since the second click.
  const Case cases[] = {
      {"undo inside the window deletes nothing",
       {{Step::deleteSelected, ""}, {Step::wait, ""}, {Step::undo, ""}, {Step::wait4s, ""}},
       {"a", "b", "c"},
       false},
      {"still there just before four seconds", {{Step::deleteSelected, ""}, {Step::wait, ""}}, {"a", "b", "c"}, true},
      {"deleted after four seconds", {{Step::deleteSelected, ""}, {Step::wait4s, ""}}, {"b", "c"}, false},
      {"a second list inside the window: the first goes at once, the second waits",
       {{Step::deleteSelected, ""}, {Step::select, "b"}, {Step::deleteSelected, ""}},
       {"b", "c"},
       true},
      {"the same list twice restarts its window",
       {{Step::deleteSelected, ""}, {Step::wait, ""}, {Step::deleteSelected, ""}, {Step::wait, ""}},
       {"a", "b", "c"},
       true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    WatchlistsRig rig({list("a", {"AAPL"}), list("b", {"MSFT"}), list("c", {"NVDA"})}, "a");
    Screen screen(rig);
    for (const auto &[step, argument] : c.steps) {
      switch (step) {
      case Step::deleteSelected:
        screen.click("delete_watchlist");
        // Checked before settling: the toast has to be up as soon as the click returns.
        EXPECT_TRUE(screen.toastShown());
        break;
      case Step::select:
        screen.click(("watchlist_row_" + argument).c_str());
        rig.settle();
        break;
      case Step::undo:
        screen.click("undo_watchlist_delete");
        break;
      case Step::wait:
        rig.advance(3900ms);
        break;
      case Step::wait4s:
        rig.advance(4000ms);
        break;
      }
      rig.settle();
    }
    EXPECT_EQ(rig.storedIDs(), c.remaining);
    // A list waiting to be deleted stays in the coordinator's lists as well as in the file, so
    // undo has nothing to put back.
    EXPECT_EQ(rig.shownIDs(), c.remaining);
    EXPECT_EQ(screen.toastShown(), c.toastAtEnd);
    // The toast and the pending delete must come and go together; a toast without one would offer
    // an undo with nothing behind it.
    EXPECT_EQ(screen.view.pendingDelete().has_value(), c.toastAtEnd);
  }
}

// Only one delete can be pending. Starting a second finishes the first immediately and must not
// hand its remaining time to the second.
TEST(WatchlistsView, ASecondDeleteShowsItsOwnToastAndWindow) {
  WatchlistsRig rig({list("a", {"AAPL"}), list("b", {"MSFT"}), list("c", {"NVDA"})}, "a");
  Screen screen(rig);
  screen.click("delete_watchlist");
  EXPECT_EQ(screen.toastMessage(), "\"List a\" will be deleted");
  // Half of the first window is used up. If "b" took over that window it would go after another
  // 2000 ms, which the 3900 ms wait below would reveal.
  rig.advance(2000ms);
  screen.click("watchlist_row_b");
  rig.settle();
  screen.click("delete_watchlist");
  rig.settle();
  EXPECT_EQ(screen.toastMessage(), "\"List b\" will be deleted");
  EXPECT_EQ(screen.view.pendingDelete(), (WatchlistsView::PendingDelete{"b", "List b"}));
  // The first list goes at once instead of being forgotten; the second keeps its full window.
  EXPECT_EQ(rig.storedIDs(), (std::vector<std::string>{"b", "c"}));
  rig.advance(3900ms);
  EXPECT_EQ(rig.storedIDs(), (std::vector<std::string>{"b", "c"}));
  // 3900 and 100 ms make exactly 4000 since the second click, the moment "b" has to go.
  rig.advance(100ms);
  EXPECT_EQ(rig.storedIDs(), (std::vector<std::string>{"c"}));
  EXPECT_FALSE(screen.toastShown());
  // Deleting the selected list moves the selection to one that is left, here the only one.
  EXPECT_EQ(rig.research().selectedWatchlistID(), "c");
}

TEST(WatchlistsView, DeletingAnUnknownSelectionNamesItWatchlist) {
  WatchlistsRig rig({list("a", {"AAPL"})}, "a");
  Screen screen(rig);
  // Puts an id into the store that no list has. There is then no name to show, and the toast falls
  // back to "Watchlist".
  rig.research().selectedWatchlistID.set(std::string("ghost"));
  rig.settle();
  screen.click("delete_watchlist");
  rig.settle();
  EXPECT_EQ(screen.toastMessage(), "\"Watchlist\" will be deleted");
  // The delete fails only when the window ends and the store looks for the id. The undo toast
  // closes all the same, and the failure is told in the coordinator's own toast.
  rig.advance(4000ms);
  EXPECT_FALSE(screen.toastShown());
  EXPECT_EQ(rig.toastText(), "Unable to delete watchlist: Watchlist ghost was not found.");
  EXPECT_EQ(rig.storedIDs(), (std::vector<std::string>{"a"}));
}

// The inner block destroys the view while the delete is still pending, and the rig lives on. The
// delete therefore may not depend on the view being there when the four seconds are over.
TEST(WatchlistsView, LeavingTheScreenStillDeletes) {
  WatchlistsRig rig({list("a", {"AAPL"}), list("b", {"MSFT"})}, "a");
  {
    Screen screen(rig);
    screen.click("delete_watchlist");
    rig.settle();
  }
  rig.advance(4000ms);
  EXPECT_EQ(rig.storedIDs(), (std::vector<std::string>{"b"}));
}

TEST(WatchlistsView, DeleteSelectedShowsOnlyWithASelection) {
  WatchlistsRig rig({list("a", {"AAPL"})}, "a");
  Screen screen(rig);
  EXPECT_TRUE(screen.find("delete_watchlist")->isVisible());
  rig.research().selectedWatchlistID.set(std::nullopt);
  rig.settle();
  // The button stays in the view and is only hidden, so looking it up still works without a
  // selection.
  EXPECT_FALSE(screen.find("delete_watchlist")->isVisible());
  // With nothing selected there is no list name to show, and the tag reads "NEW BASKET" instead.
  EXPECT_EQ(screen.find<QLabel>("watchlist_editor_tag")->text(), "NEW BASKET");
}

TEST(WatchlistsView, StartInEditorPreparesADraft) {
  WatchlistsRig rig({}, std::nullopt, false);
  // No lists together with a success put the rail in its empty state, the one that offers this
  // button.
  rig.app().settingsStore.healthStatus.set({DiagnosticSeverity::success, "ready"});
  Screen screen(rig);
  // Text left in both fields shows that the button overwrites them: the name becomes "My
  // Watchlist" and the tickers are cleared, not kept.
  screen.type("Left over", "AAPL");
  screen.click("watchlists_start_in_editor");
  EXPECT_EQ(screen.view.draftName(), "My Watchlist");
  EXPECT_EQ(screen.view.draftTickers(), "");
  EXPECT_EQ(rig.toastText(), "Add tickers in the editor, then create the watchlist.");
  EXPECT_EQ(rig.app().toast()->type, ToastType::info);
}

} // namespace
} // namespace lv
