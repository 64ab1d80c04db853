// The workbench screen against a real store on a scratch folder and the HTTP fake.
#include "app/intel/IntelligenceWorkbenchView.hpp"
#include "app/intel/WorkbenchLazyColumn.hpp"
#include "app/intel/WorkbenchTexts.hpp"
#include "app/kit/FieldLimit.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "core/intel/IntelligenceWorkbenchStore.hpp"
#include "core/intel/PublicIntelligenceProvider.hpp"
#include "app/core/ChartStore.hpp"
#include "core/settings/Sidebar.hpp"
#include "tests/app/core/CoordinatorRig.hpp"
#include "tests/app/core/DesktopFakes.hpp"
#include "tests/support/ScopedQtLocale.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QStringListModel>
#include <QTabWidget>
#include <QTest>

#include <QPlainTextEdit>
#include <QToolButton>
#include <QApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace lv::testing {
namespace {

// Drives the workbench view through its visible widgets, with a store on a temporary folder,
// scripted file dialogs, a recording URL opener and faked HTTP. A test prepares routes, stored
// rules and dialog answers, calls open() to build the view, and lets settleUntilIdle() finish what
// is running before it looks at widgets, the view's archive or files on disk. The view keeps using
// the coordinator and the store, so the members stand in this order: C++ destroys them in reverse,
// the view first. The remaining helpers find widgets by what a user would read.
struct WorkbenchRig {
  CoordinatorRig rig;
  TempFolder storeFolder;
  std::shared_ptr<ScriptedFileDialogs> dialogs = std::make_shared<ScriptedFileDialogs>();
  std::shared_ptr<RecordingUrlOpener> opener = std::make_shared<RecordingUrlOpener>();
  // After the recorded Polymarket answer's last update, so its markets are not in the future.
  std::shared_ptr<ManualClock> storeClock = std::make_shared<ManualClock>(dateFromUnixSeconds(1'791'000'000));
  // The titles of desktop notifications, in the order the store asked for them; the message text
  // is dropped.
  std::vector<std::string> notices;
  std::shared_ptr<IntelligenceWorkbenchStore> store;
  std::unique_ptr<AppCoordinator> coordinator;
  std::unique_ptr<IntelligenceWorkbenchView> view;

  // The notify seam captures this rig's address, so a rig must stay where it was built. The
  // coordinator is created last, once the dialogs and the opener have been put into its
  // dependencies.
  WorkbenchRig() {
    IntelligenceWorkbenchStore::Seams seams;
    seams.http = rig.http;
    seams.clock = storeClock;
    seams.notify = [this](const std::string &title, const std::string &) {
      notices.push_back(title);
      // The returned text is stored with the hit as its delivery state, and the Polymarket test
      // finds it again in the hit's caption.
      return std::string("recorded by the test notifier");
    };
    // The store gets its own subfolder, so files that tests put directly in storeFolder do not mix
    // with the store's.
    store = std::make_shared<IntelligenceWorkbenchStore>(storeFolder.path / "intelligence", seams);
    AppDependencies deps = rig.dependencies();
    deps.fileDialogs = dialogs;
    deps.urlOpener = opener;
    coordinator = std::make_unique<AppCoordinator>(false, std::move(deps));
  }
  // The fixed size matters to the lazy timeline, where the height of the window decides how many
  // event boxes get built.
  void open() {
    view = std::make_unique<IntelligenceWorkbenchView>(*coordinator, nullptr, store);
    view->resize(1200, 800);
    view->show();
  }
  // Waits for the running operation to end, then handles the events still queued, so widgets
  // rebuilt as a result are in place when the caller looks.
  void settleUntilIdle() {
    runUntil([this] { return !view->isBusy(); });
    drainEvents();
  }
  // Finds the first button with exactly this text that is not hidden inside the view. A button on
  // another tab does not count, so null means "not shown" and tests use it as such. Look a button
  // up again after an operation, because a rebuild may have replaced it.
  QPushButton *button(const QString &text) const {
    for (QPushButton *candidate : view->findChildren<QPushButton *>())
      if (candidate->text() == text && candidate->isVisibleTo(view.get()))
        return candidate;
    return nullptr;
  }
  // Compares the label's raw text, markup included: a link is found by its whole anchor source,
  // not by the words the user sees.
  QLabel *labelWithText(const QString &text) const {
    for (QLabel *label : view->findChildren<QLabel *>())
      if (label->text() == text && label->isVisibleTo(view.get()))
        return label;
    return nullptr;
  }
  // Line edits are told apart by their placeholder, which stays the same whatever has been typed
  // into them.
  QLineEdit *field(const QString &placeholder) const {
    for (QLineEdit *candidate : view->findChildren<QLineEdit *>())
      if (candidate->placeholderText() == placeholder && candidate->isVisibleTo(view.get()))
        return candidate;
    return nullptr;
  }
  // A combo box shows just its current choice, so its accessible name identifies it.
  QComboBox *picker(const QString &name) const {
    for (QComboBox *candidate : view->findChildren<QComboBox *>())
      if (candidate->accessibleName() == name && candidate->isVisibleTo(view.get()))
        return candidate;
    return nullptr;
  }
  QCheckBox *toggle(const QString &text) const {
    for (QCheckBox *candidate : view->findChildren<QCheckBox *>())
      if (candidate->text() == text && candidate->isVisibleTo(view.get()))
        return candidate;
    return nullptr;
  }
  // Qt doubles an ampersand in a tab's text to keep it from marking a shortcut, so "Sources &&
  // watch rules" is folded to "Sources & watch rules" before comparing. A label that matches no
  // tab leaves the current one open.
  void showTab(const QString &label) {
    for (int index = 0; index < view->tabs()->count(); ++index)
      if (view->tabs()->tabText(index).replace("&&", "&") == label)
        view->tabs()->setCurrentIndex(index);
    drainEvents();
  }
  // The shown event boxes' texts, one joined line per box, top to bottom.
  std::vector<std::string> eventBoxes() const {
    // findChildren gives no screen order, so each text is paired with its box's top edge and the
    // pairs are sorted. Boxes at the same height fall back to text order.
    std::vector<std::pair<int, std::string>> boxes;
    for (QGroupBox *box : view->findChildren<QGroupBox *>()) {
      // Event boxes carry no title; a group box with a title belongs to some other part of the
      // screen and is skipped.
      if (!box->isVisibleTo(view.get()) || !box->title().isEmpty())
        continue;
      std::string joined;
      for (QLabel *label : box->findChildren<QLabel *>())
        joined += (joined.empty() ? "" : " | ") + label->text().toStdString();
      // Positions are mapped to the view, since y() alone is relative to each box's own parent.
      boxes.emplace_back(box->mapTo(view.get(), QPoint()).y(), joined);
    }
    std::sort(boxes.begin(), boxes.end());
    std::vector<std::string> texts;
    for (auto &[top, text] : boxes)
      texts.push_back(text);
    return texts;
  }
};

// Builds a macro event that differs from its siblings in id, title and ticker alone. The region
// stays unset, which the filter and observation-line checks rely on.
IntelligenceEvent timelineEvent(std::string id, std::string title, std::optional<std::string> ticker) {
  IntelligenceEvent event;
  event.id = std::move(id);
  event.vertical = IntelligenceVertical::macro;
  event.title = std::move(title);
  event.ticker = std::move(ticker);
  event.occurredAt = "2026-03-10";
  event.publishedAt = "2026-03-10T13:30:00Z";
  event.sourceURL = "https://stats.example.gov/cpi";
  event.sourceName = "Statistics office";
  event.detail = "Headline index.";
  // The two measures give the surprise that tests expect: 3.1 actual minus 2.9 consensus is 0.2,
  // shown as "0.200000 %".
  event.measures = {{"actual", 3.1, "%", "observed"}, {"consensus", 2.9, "%", "assumed"}};
  return event;
}

TEST(IntelligenceWorkbenchView, TheRunnerRunsOneOperationAndKeepsTheRefusalUntilTheNextStarts) {
  WorkbenchRig bench;
  bench.open();
  bench.settleUntilIdle();
  // The counter is shared with the operation's copy of the lambda and is atomic because an
  // operation may run on another thread.
  auto ran = std::make_shared<std::atomic<int>>(0);
  bench.view->perform([ran](const CancelToken &) { ++*ran; });
  EXPECT_TRUE(bench.view->isBusy());
  // Adding 100 tells the two operations apart: a final 1 means the first ran once and this one not
  // at all, while 101 would mean both ran.
  bench.view->perform([ran](const CancelToken &) { *ran += 100; });
  EXPECT_EQ(bench.view->error(), std::string(kSourceOperationRunningText));
  EXPECT_TRUE(bench.labelWithText(QString::fromUtf8("Reading source\u2026")) != nullptr) << "the busy row shows";
  bench.settleUntilIdle();
  EXPECT_EQ(ran->load(), 1) << "the refused operation never ran";
  EXPECT_EQ(bench.view->error(), std::string(kSourceOperationRunningText)) << "a success leaves the refusal shown";
  EXPECT_EQ(bench.labelWithText(QString::fromUtf8("Reading source\u2026")), nullptr);

  // The exception's text becomes the error line. It contains markup on purpose, so the check on
  // the label's format below shows that the text is not rendered as rich text.
  bench.view->perform([](const CancelToken &) { throw std::runtime_error("Source <b>gone</b>."); });
  EXPECT_FALSE(bench.view->error()) << "an accepted operation clears the line";
  bench.settleUntilIdle();
  EXPECT_EQ(bench.view->error(), std::string("Source <b>gone</b>."));
  QLabel *line = bench.labelWithText("Source <b>gone</b>.");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->textFormat(), Qt::PlainText);
}

TEST(IntelligenceWorkbenchView, CancelReachesTheOperationsTokenAndTheBusyRowStaysUntilItEnds) {
  WorkbenchRig bench;
  bench.open();
  bench.settleUntilIdle();
  // The operation reads its token and turns a cancel into its own message. Had the click not
  // reached the token, it would return normally and the error line would stay empty.
  bench.view->perform([](const CancelToken &cancel) {
    if (cancel.isCancelled())
      throw std::runtime_error("Cancelled by the user.");
  });
  bench.button("Cancel")->click();
  EXPECT_TRUE(bench.view->isBusy()) << "Cancel only asks; the operation ends the busy state";
  bench.settleUntilIdle();
  EXPECT_EQ(bench.view->error(), std::string("Cancelled by the user."));
}

TEST(IntelligenceWorkbenchView, ExportBeforeTheFirstLoadWritesTheEmptyArchive) {
  WorkbenchRig bench;
  // The rule is stored before the view exists. An export that read the store would contain it,
  // whereas one that writes the view's copy, still empty at this point, does not.
  IntelligenceWatchRule rule{"R1", IntelligenceVertical::whale, "", "amount", 5, "above", false};
  bench.store->addRule(rule);
  const std::filesystem::path target = bench.storeFolder.path / "out.json";
  // The scripted dialog hands out prepared answers, so the path must be queued before
  // exportArchive() asks for it.
  bench.dialogs->answers.push_back(QString::fromStdString(target.string()));
  bench.open();
  bench.view->exportArchive();
  bench.settleUntilIdle();
  // Compares the file's exact bytes with the encoding of a default archive.
  EXPECT_EQ(readFile(target), SelectionHash::data(toJson(IntelligenceArchive{})));
  EXPECT_EQ(bench.dialogs->suggestedNames.back(), "intelligence-workbench.json");
  ASSERT_EQ(bench.view->archive().rules.size(), 1u) << "the load then brings the stored rule";
}

// The archive grows with the user's captures: its encoding and its write wait for the worker, behind
// the busy row, and take the copy shown when the user asked.
TEST(IntelligenceWorkbenchView, TheExportWritesOffTheGuiThreadBehindTheBusyRow) {
  WorkbenchRig bench;
  bench.store->addRule(IntelligenceWatchRule{"R1", IntelligenceVertical::whale, "", "amount", 5, "above", false});
  bench.open();
  bench.settleUntilIdle();
  ASSERT_EQ(bench.view->archive().rules.size(), 1u);
  const std::filesystem::path target = bench.storeFolder.path / "out.json";
  bench.dialogs->answers.push_back(QString::fromStdString(target.string()));
  // Background work is now parked in heldWork instead of running, which gives the test a stable
  // moment between the start of the export and its write.
  bench.rig.holdBackgroundWork = true;
  bench.view->exportArchive();
  EXPECT_TRUE(bench.view->isBusy());
  EXPECT_NE(bench.labelWithText(QString::fromUtf8("Writing archive\u2026")), nullptr) << "the busy row shows";
  // Waits until the write has really been handed over. Without this, the missing file below would
  // prove nothing.
  ASSERT_TRUE(runUntil([&] { return !bench.rig.heldWork.empty(); }));
  EXPECT_FALSE(std::filesystem::exists(target)) << "nothing was written on the GUI thread";

  bench.view->exportArchive();
  EXPECT_EQ(bench.view->error(), std::string(kSourceOperationRunningText));
  // Still the one name from the first export: the busy check comes before the dialog.
  EXPECT_EQ(bench.dialogs->suggestedNames.size(), 1u) << "a refused export asks for no file";

  // Holding ends before the release so that later work, such as the second export below, runs by
  // itself again.
  bench.rig.holdBackgroundWork = false;
  bench.rig.release(0);
  bench.settleUntilIdle();
  EXPECT_EQ(readFile(target), SelectionHash::data(toJson(bench.view->archive())));
  EXPECT_EQ(bench.labelWithText(QString::fromUtf8("Writing archive\u2026")), nullptr);
  EXPECT_EQ(bench.view->error(), std::string(kSourceOperationRunningText)) << "a success shows nothing of its own";

  // A file stands where the target's folder would be.
  const std::filesystem::path blocker = bench.storeFolder.path / "not-a-folder";
  // The content "x" is read back at the end to show that the failed export left this file alone.
  writeFileAtomically(blocker, "x");
  const std::filesystem::path nowhere = blocker / "out.json";
  bench.dialogs->answers.push_back(QString::fromStdString(nowhere.string()));
  bench.view->exportArchive();
  bench.settleUntilIdle();
  // The accepted export cleared the earlier refusal when it started, so the text found now was set
  // by this run.
  ASSERT_TRUE(bench.view->error());
  EXPECT_NE(*bench.view->error(), kSourceOperationRunningText) << "the write's own failure shows";
  EXPECT_NE(bench.labelWithText(QString::fromStdString(*bench.view->error())), nullptr);
  EXPECT_EQ(readFile(blocker), "x");
}

TEST(IntelligenceWorkbenchView, ACapturedPageTakesAStatementAndShowsItsTitleLiterally) {
  WorkbenchRig bench;
  // The ampersand and query string make the address a useful title: the pane must show it
  // character by character.
  const std::string page = "https://example.org/rates?note=a&b";
  // The quote used below sits at a known place in this sentence: "The committee " takes 14
  // characters, and "held rates steady" is 4 + 1 + 5 + 1 + 6 = 17 long. That gives "offset 14,
  // length 17".
  bench.rig.http->route("example.org", 200, "The committee held rates steady in June.");
  bench.open();
  bench.settleUntilIdle();
  // Writes to the form's state directly instead of typing; the Capture button reads its address
  // from there.
  bench.view->form().sourceURL = page;
  bench.button("Capture")->click();
  bench.settleUntilIdle();
  // value_or turns "no error" into a word, so a failing check prints the actual error text. The
  // same pattern is used throughout these tests.
  ASSERT_EQ(bench.view->error().value_or("none"), "none");
  ASSERT_EQ(bench.view->archive().captures.size(), 1u);
  ASSERT_NE(bench.view->selectedCapture(), nullptr) << "the new capture is selected";
  // The search is limited to the first tab, because other tabs hold list views too.
  auto *list = bench.view->tabs()->widget(0)->findChild<QListView *>();
  ASSERT_EQ(list->model()->rowCount(), 1);
  // The view's selection and the list's own highlight are separate states, so both are checked.
  EXPECT_TRUE(list->selectionModel()->isSelected(list->model()->index(0, 0)));
  QLabel *title = bench.labelWithText(QString::fromStdString(page));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->textFormat(), Qt::PlainText) << "markup in a title stays text";

  bench.view->form().claim = "Rates held";
  bench.view->form().quote = "held rates steady";
  bench.view->form().role = "observed";
  bench.button("Link statement to excerpt")->click();
  bench.settleUntilIdle();
  ASSERT_EQ(bench.view->error().value_or("none"), "none");
  EXPECT_NE(bench.labelWithText(QString::fromUtf8("observed \u00B7 UTF-16 source offset 14, length 17")), nullptr);
  EXPECT_EQ(bench.view->form().claim, "Rates held") << "the fields keep their texts";
}

// A refresh that changes nothing the pane shows leaves its editors alone: the claim being typed
// keeps its focus and text, and the opened frozen text stays open. A new statement rebuilds it.
TEST(IntelligenceWorkbenchView, ARefreshKeepsTheClaimBeingTypedAndTheOpenFrozenText) {
  WorkbenchRig bench;
  bench.rig.http->route("example.org", 200, "The committee held rates steady in June.");
  bench.open();
  bench.settleUntilIdle();
  bench.view->form().sourceURL = "https://example.org/rates";
  bench.button("Capture")->click();
  bench.settleUntilIdle();
  ASSERT_NE(bench.view->selectedCapture(), nullptr);
  QWidget *tab = bench.view->tabs()->widget(0);
  // Searches afresh on each call instead of caching, so comparing the result with an earlier
  // pointer reveals whether the pane was rebuilt.
  const auto editor = [&](const QString &placeholder) -> QPlainTextEdit * {
    for (QPlainTextEdit *candidate : tab->findChildren<QPlainTextEdit *>())
      if (candidate->placeholderText() == placeholder && candidate->isVisibleTo(bench.view.get()))
        return candidate;
    return nullptr;
  };
  const auto disclosure = [&]() -> QToolButton * {
    for (QToolButton *candidate : tab->findChildren<QToolButton *>())
      if (candidate->text().startsWith("Frozen source text") && candidate->isVisibleTo(bench.view.get()))
        return candidate;
    return nullptr;
  };
  ASSERT_NE(disclosure(), nullptr);
  disclosure()->click();
  QPlainTextEdit *claim = editor("Statement / hypothesis");
  ASSERT_NE(claim, nullptr);
  // Qt gives a widget keyboard focus only in the active window; without this line hasFocus() below
  // would stay false.
  QApplication::setActiveWindow(bench.view.get());
  claim->setFocus(Qt::OtherFocusReason);
  // Real key events are used so that the text travels from the editor into the form, as it does
  // for a user.
  QTest::keyClicks(claim, "Rates");

  struct Case {
    const char *description;
    std::function<void()> refresh;
  };
  // Each case is a refresh that leaves the selected capture and its statements as they were, so
  // the pane has no reason to rebuild.
  const Case cases[] = {
      {"an error line set and cleared", [&] {
         bench.view->setError(std::string("Feed unavailable"));
         bench.view->setError(std::nullopt);
       }},
      {"an operation that ended", [&] { bench.view->operationEnded(); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    c.refresh();
    drainEvents();
    // Compares addresses, not texts: a rebuilt editor could be refilled with "Rates" and would
    // still have lost the cursor and focus.
    EXPECT_EQ(editor("Statement / hypothesis"), claim) << "the same editor";
    EXPECT_TRUE(claim->hasFocus());
    EXPECT_EQ(claim->toPlainText(), "Rates");
    ASSERT_NE(disclosure(), nullptr);
    EXPECT_TRUE(disclosure()->isChecked()) << "the frozen text stays open";
  }

  // The claim is deliberately not set here. The statement must take "Rates" from what was typed
  // above, which shows the refreshes did not disturb the form either.
  bench.view->form().quote = "held rates steady";
  bench.view->form().role = "observed";
  bench.button("Link statement to excerpt")->click();
  bench.settleUntilIdle();
  ASSERT_EQ(bench.view->error().value_or("none"), "none");
  EXPECT_NE(bench.labelWithText("Rates"), nullptr) << "the new statement is shown";
  // The editor is looked up again because the new statement rebuilds the pane, after which the old
  // pointer must not be used. The fresh editor is refilled from the form.
  EXPECT_EQ(editor("Statement / hypothesis")->toPlainText(), "Rates");
}

TEST(IntelligenceWorkbenchView, CaptionsFollowTheirStoredFields) {
  // With an empty ticker the caption keeps the separators on both sides of it, hence two dots with
  // two blanks between them. The threshold is printed with grouped thousands and six decimals.
  IntelligenceWatchRule rule{"R", IntelligenceVertical::whale, "", "amount", 1'000'000, "above", false};
  EXPECT_EQ(ruleCaption(rule), "whale \u00B7  \u00B7 amount above 1,000,000.000000 \u00B7 inbox");
  rule.notifications = true;
  EXPECT_EQ(ruleCaption(rule), "whale \u00B7  \u00B7 amount above 1,000,000.000000 \u00B7 desktop + inbox");
  IntelligenceFeed feed;
  feed.rightsReference = "contract 7";
  // A feed that was never retrieved has no time to show and reads "NOT TESTED".
  EXPECT_EQ(feedCaption(feed), "Retrieved: NOT TESTED \u00B7 rights: contract 7");
  IntelligenceArchive archive;
  IntelligenceEvent event;
  event.id = "E";
  event.title = "Spike";
  archive.events = {event};
  // A hit names its rule, its event and a time, then an optional delivery text. Without that text
  // the caption ends in "legacy inbox only".
  EXPECT_EQ(hitCaption({"R", "E", "2026-01-01T00:00:00Z", std::nullopt}, archive),
            "2026-01-01T00:00:00Z \u00B7 Spike \u00B7 rule R \u00B7 legacy inbox only");
  // The caption needs the event's title, so a hit whose event is not in the archive gives an empty
  // string.
  EXPECT_EQ(hitCaption({"R", "missing", "2026-01-01T00:00:00Z", std::nullopt}, archive), "");
}

TEST(IntelligenceWorkbenchView, HitCaptionsComeFromOneIndexOfTheEventsAndFillOnlyAShownTab) {
  IntelligenceArchive archive;
  // Two events share the id E1. The first must win, so "Later copy of E1" may not appear in any
  // caption.
  archive.events = {timelineEvent("E1", "First spike", std::nullopt), timelineEvent("E2", "Second spike", "AAPL"),
                    timelineEvent("E1", "Later copy of E1", std::nullopt)};
  archive.rules = {{"R", IntelligenceVertical::macro, "", "actual", 3, "above", false}};
  // Of these three hits, "gone" has no event and is dropped, which leaves two captions in the
  // order of the hits, not of the events: E2, then E1.
  archive.hits = {{"R", "E2", "2026-03-11T00:00:00Z", "delivered"},
                  {"R", "gone", "2026-03-11T00:00:00Z", std::nullopt},
                  {"R", "E1", "2026-03-10T00:00:00Z", std::nullopt}};
  const std::vector<std::string> expected = {
      "2026-03-11T00:00:00Z \u00B7 Second spike \u00B7 rule R \u00B7 delivered",
      "2026-03-10T00:00:00Z \u00B7 First spike \u00B7 rule R \u00B7 legacy inbox only"};
  EXPECT_EQ(hitCaptions(archive), expected) << "in hit order, a missing event left out, the first event of an id";

  WorkbenchRig bench;
  bench.open();
  bench.settleUntilIdle();
  // Collects rows from the string list models under the view without asking whether they are
  // visible. An empty result therefore means that nothing was computed, not just that nothing is
  // shown.
  const auto hitRows = [&bench] {
    std::vector<std::string> rows;
    for (QStringListModel *model : bench.view->findChildren<QStringListModel *>())
      for (const QString &row : model->stringList())
        rows.push_back(row.toStdString());
    return rows;
  };
  bench.view->applyArchive(archive);
  EXPECT_TRUE(hitRows().empty()) << "the hidden Sources tab computes nothing";
  EXPECT_EQ(bench.labelWithText(QString::fromStdString(ruleCaption(archive.rules[0]))), nullptr);
  bench.showTab("Sources & watch rules");
  EXPECT_EQ(hitRows(), expected) << "shown, it fills from the archive it missed";
  EXPECT_NE(bench.labelWithText(QString::fromStdString(ruleCaption(archive.rules[0]))), nullptr);
}

TEST(IntelligenceWorkbenchView, CancelStopsAStreamedDownloadBetweenItsPieces) {
  WorkbenchRig bench;
  // The fake delivers the page in two pieces and presses Cancel between them, so the cancel
  // arrives in the middle of a body that has already begun. The route can be set before open(),
  // since the callback runs when the page is requested.
  bench.rig.http->routeStream("slow.example.org", [&bench](const HttpRequest &, const HttpBodySink &sink) {
    sink("<html><body>first half ");
    bench.button("Cancel")->click();
    sink("second half</body></html>");
    return HttpResponse{};
  });
  bench.open();
  bench.settleUntilIdle();
  bench.view->form().sourceURL = "https://slow.example.org/page";
  bench.button("Capture")->click();
  bench.settleUntilIdle();
  EXPECT_TRUE(bench.view->error().has_value()) << "the download's own cancellation failure is the error line";
  EXPECT_TRUE(bench.view->archive().captures.empty());
  // Reads the store again in addition to the view's copy, so a capture that was saved but not
  // shown would be noticed.
  EXPECT_TRUE(bench.store->load().captures.empty()) << "nothing was frozen";
}

// The filter looks in title, ticker, region and source name, lower-cased and joined by single
// blanks. For the first event that is "us cpi aapl  statistics office", with two blanks where the
// region is missing. So "cpi aa" matches across two fields, while " us" fails because nothing
// stands before the title.
TEST(IntelligenceWorkbenchView, TheTimelineFilterFollowsItsRules) {
  IntelligenceEvent event = timelineEvent("cpi", "US CPI", "AAPL");
  event.sourceName = "Statistics Office";
  IntelligenceEvent bare = timelineEvent("bare", "Quiet day", std::nullopt);
  struct Case {
    const char *description;
    // Holds a reference, so the events must outlive the table of cases.
    const IntelligenceEvent &event;
    std::string vertical;
    std::string query;
    bool shown;
  };
  const Case cases[] = {
      {"a single space matches through the joining blanks", bare, "all", " ", true},
      {"a match across the end of the title and the ticker", event, "all", "cpi aa", true},
      {"case is ignored", event, "all", "STATISTICS office", true},
      {"an absent region still leaves its two blanks", event, "all", "aapl  statistics", true},
      {"the query is not trimmed", event, "all", " us", false},
      {"another vertical hides it", event, "news", "", false},
      {"its own vertical shows it", event, "macro", "cpi", true},
      {"no field holds the text", event, "all", "gdp", false},
  };
  for (const Case &test : cases)
    EXPECT_EQ(timelineShows(test.event, test.vertical, test.query), test.shown) << test.description;
  // Ticker and region are both missing, and the line keeps their separators with nothing after
  // them.
  EXPECT_EQ(observationLine(bare), "Observation 2026-03-10 \u00B7 source date 2026-03-10T13:30:00Z \u00B7  \u00B7 ");
  EXPECT_EQ(surpriseLine(event), "Calculated surprise: 0.200000 % \u00B7 actual minus declared consensus");
  // A copy that differs in its vertical alone; both measures are still there, so the empty result
  // comes from the vertical.
  IntelligenceEvent news = event;
  news.vertical = IntelligenceVertical::news;
  EXPECT_EQ(surpriseLine(news), "") << "only macro releases have a surprise";
}

TEST(IntelligenceWorkbenchView, AnImportedEventsFileHandsItsTickerToTheChartAndSwitchesToTheChartRow) {
  WorkbenchRig bench;
  const std::filesystem::path file = bench.storeFolder.path / "events.json";
  // The file holds a JSON array with one event that has a ticker and one that does not.
  writeFileAtomically(file, encodeJsonText(std::vector<IntelligenceEvent>{
                                timelineEvent("cpi-1", "US CPI", "NVDA"), timelineEvent("cpi-2", "Euro CPI", std::nullopt)}));
  bench.dialogs->openAnswers.push_back(QString::fromStdString(file.string()));
  bench.open();
  bench.settleUntilIdle();
  bench.showTab("Timelines");
  bench.button("Import sourced events JSON")->click();
  bench.settleUntilIdle();
  ASSERT_EQ(bench.view->error().value_or("none"), "none");
  const std::vector<std::string> boxes = bench.eventBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_NE(boxes[0].find("Calculated surprise: 0.200000 % \u00B7 actual minus declared consensus"), std::string::npos)
      << boxes[0];
  EXPECT_NE(boxes[0].find("actual: 3.100000 % \u00B7 observed"), std::string::npos) << boxes[0];
  int reviewButtons = 0;
  // Counts by adding the truth value of each comparison, so hidden buttons and other texts add 0.
  for (QPushButton *candidate : bench.view->findChildren<QPushButton *>())
    reviewButtons += candidate->text() == "Review ticker in chart" && candidate->isVisibleTo(bench.view.get());
  EXPECT_EQ(reviewButtons, 1) << "the event without a ticker has no button";

  // "nvd" is found in the ticker NVDA of the first event and nowhere in the second, so one box
  // remains. The filter follows the typing without a button.
  QTest::keyClicks(bench.field("Filter title, ticker, region or source"), "nvd");
  EXPECT_EQ(bench.view->form().query, "nvd");
  ASSERT_EQ(bench.eventBoxes().size(), 1u);

  AppCoordinator &coordinator = *bench.coordinator;
  ChartStore &chart = coordinator.chartStore;
  // Starts in replay mode so that the hand-off has to restore the live chart first; without this
  // there would be no "live" step to see.
  chart.replayModeEnabled.set(true);
  std::vector<std::string> steps;
  // The stores signal many changes, and a reached state stays true in later ones, so each step is
  // noted the first time it is seen.
  const auto note = [&steps](const std::string &step) {
    if (std::find(steps.begin(), steps.end(), step) == steps.end())
      steps.push_back(step);
  };
  // Every change signal checks the chart's state at that moment. If one signal brings several new
  // states, they are noted in the order of these checks.
  QObject::connect(&chart, &ObservableStore::changed, [&] {
    if (!chart.replayModeEnabled() && chart.replayStatus().message == "Live chart restored")
      note("live");
    if (chart.selectedChartTicker() == "NVDA")
      note("ticker");
    if (!chart.chartCandles().empty())
      note("candles");
    // rfind with position 0 tests whether the message begins with "Connecting".
    if (chart.streamingStatus().message.rfind("Connecting", 0) == 0)
      note("streaming");
  });
  QObject::connect(&coordinator, &ObservableStore::changed, [&] {
    if (coordinator.selectedSidebar() == SidebarItem::charts)
      note("charts");
  });
  bench.button("Review ticker in chart")->click();
  // The click returns before the chart has loaded, so the sidebar must still show the old row
  // here.
  EXPECT_NE(coordinator.selectedSidebar(), SidebarItem::charts) << "the row changes only after the chart loaded";
  ASSERT_TRUE(runUntil([&] { return coordinator.selectedSidebar() == SidebarItem::charts; }));
  EXPECT_EQ(steps, (std::vector<std::string>{"live", "ticker", "candles", "streaming", "charts"}));
  EXPECT_FALSE(bench.view->isBusy()) << "the hand-off is no source operation";
  EXPECT_EQ(bench.view->error().value_or("none"), "none");
}

TEST(IntelligenceWorkbenchView, AnEventsFileThatCannotBeReadOrDecodedNeverReachesTheStore) {
  WorkbenchRig bench;
  // Valid JSON, but an object where an array of events is expected, so it fails in decoding. The
  // second path in the loop does not exist and fails in reading.
  const std::filesystem::path object = bench.storeFolder.path / "object.json";
  writeFileAtomically(object, "{\"id\":\"one\"}");
  bench.open();
  bench.settleUntilIdle();
  bench.showTab("Timelines");
  for (const std::filesystem::path &file : {object, bench.storeFolder.path / "missing.json"}) {
    bench.dialogs->openAnswers.push_back(QString::fromStdString(file.string()));
    bench.button("Import sourced events JSON")->click();
    bench.settleUntilIdle();
    EXPECT_FALSE(bench.view->error().value_or("").empty()) << file;
  }
  EXPECT_FALSE(std::filesystem::exists(bench.store->directory() / "workbench.json")) << "the store was never called";
}

TEST(IntelligenceWorkbenchView, AnEventBoxShowsMarkupLiterallyAndLinksOnlyAParsableHttpsSource) {
  WorkbenchRig bench;
  bench.open();
  bench.settleUntilIdle();
  bench.showTab("Timelines");
  IntelligenceArchive archive;
  // "%zz" is not a valid percent escape, so this address does not parse and the box gets no link.
  // The http address of the other event does parse: it gets a link, but following it opens
  // nothing.
  IntelligenceEvent unparsable = timelineEvent("a", "<img src=x>Rates", std::nullopt);
  unparsable.sourceURL = "https://stats.example.gov/%zz";
  unparsable.sourceName = "Hidden bureau";
  IntelligenceEvent plain = timelineEvent("b", "Plain", std::nullopt);
  plain.sourceURL = "http://stats.example.gov/cpi";
  plain.sourceName = "Plain bureau";
  archive.events = {unparsable, plain};
  bench.view->applyArchive(archive);
  drainEvents();
  const std::vector<std::string> boxes = bench.eventBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].find("Hidden bureau"), std::string::npos) << "no link, so no source name";
  QLabel *title = bench.labelWithText("<img src=x>Rates");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->textFormat(), Qt::PlainText);
  QLabel *link = bench.labelWithText("<a href=\"#\">Plain bureau</a>");
  ASSERT_NE(link, nullptr);
  // Emits the label's signal directly instead of aiming a mouse click at the text. The anchor
  // holds just "#", so the address has to come from the event.
  emit link->linkActivated("#");
  EXPECT_TRUE(bench.opener->opened.empty()) << "plain http is never opened";

  // "hidden" occurs only in the source name of the event without a link, which shows that the
  // filter reads the event's data and not the labels on screen.
  QTest::keyClicks(bench.field("Filter title, ticker, region or source"), "hidden");
  ASSERT_EQ(bench.eventBoxes().size(), 1u) << "the filter still reads the unlinked source name";
}

TEST(IntelligenceWorkbenchView, APolymarketConnectorRefreshesAndShowsTheHitOfASavedOutcomePriceRule) {
  const test::ScopedQtLocale typedIn(QLocale::c()); // the threshold "0.1" as typed in the C locale
  WorkbenchRig bench;
  // The fake answers any request to this address from a recorded file, so the prices, and with
  // them the number of hits, stay the same on each run.
  bench.rig.http->route("gamma-api.polymarket.com/markets", 200,
                        FakeHttpClient::readFixture(std::string(LV_FIXTURES_DIR) +
                                                    "/polymarket/MarketDataEngine__markets_compact.json"));
  bench.open();
  bench.settleUntilIdle();
  bench.showTab("Sources & watch rules");
  ASSERT_NE(bench.field("GDELT search query"), nullptr);
  EXPECT_EQ(bench.field("GDELT search query")->text(), "markets");
  EXPECT_EQ(graphemeLimit(*bench.field("GDELT search query")), kGdeltQueryCharacterLimit)
      << "the field takes what a refresh accepts";
  QComboBox *source = bench.picker("Source");
  // Changing the index runs the same handler as a user's choice, which hides the query field.
  source->setCurrentIndex(source->findText("Polymarket observed outcome prices"));
  EXPECT_EQ(bench.field("GDELT search query"), nullptr) << "Polymarket takes no query";
  bench.button("Register public source")->click();
  bench.settleUntilIdle();
  ASSERT_EQ(bench.view->error().value_or("none"), "none");
  ASSERT_EQ(bench.view->archive().feeds.size(), 1u);
  // A copy, because later operations replace the view's archive.
  const IntelligenceFeed feed = bench.view->archive().feeds[0];
  EXPECT_EQ(feed.name, "Polymarket observed outcome prices");
  EXPECT_EQ(feed.query, "markets") << "the hidden query is still stored";
  EXPECT_EQ(feed.intendedUse, "Personal local metadata research");
  EXPECT_EQ(feed.rightsReference,
            "https://docs.polymarket.com/api-reference/markets/list-markets; commercial rights NOT TESTED");
  // The text form of a UUID has 36 characters: 32 hex digits and 4 hyphens.
  EXPECT_EQ(feed.id.size(), 36u);
  EXPECT_NE(bench.labelWithText(QString::fromStdString("Retrieved: NOT TESTED \u00B7 rights: " + feed.rightsReference)),
            nullptr);

  QComboBox *vertical = bench.picker("Vertical");
  vertical->setCurrentIndex(vertical->findText("prediction"));
  // The field already holds a metric, so it is cleared before typing; otherwise the two texts
  // would run together.
  bench.field("Metric name")->clear();
  QTest::keyClicks(bench.field("Metric name"), "outcome price: Yes");
  bench.field("Threshold")->clear();
  QTest::keyClicks(bench.field("Threshold"), "0.1");
  bench.toggle("Desktop notification for newly matched observations")->click();
  bench.button("Save watch rule")->click();
  bench.settleUntilIdle();
  ASSERT_EQ(bench.view->error().value_or("none"), "none");
  ASSERT_EQ(bench.view->archive().rules.size(), 1u);
  const std::string ruleID = bench.view->archive().rules[0].id;
  EXPECT_NE(bench.labelWithText(
                QString::fromUtf8("prediction \u00B7  \u00B7 outcome price: Yes above 0.100000 \u00B7 desktop + inbox")),
            nullptr);

  bench.button("Refresh source")->click();
  bench.settleUntilIdle();
  ASSERT_EQ(bench.view->error().value_or("none"), "none");
  ASSERT_EQ(bench.view->archive().hits.size(), 1u) << "only one market's Yes price is above 0.1";
  EXPECT_EQ(bench.notices.size(), 1u);
  // A reference is enough here, since no operation that could replace the archive follows.
  const IntelligenceArchive &archive = bench.view->archive();
  const std::string expected = hitCaption(archive.hits[0], archive);
  EXPECT_NE(expected.find(" \u00B7 rule " + ruleID + " \u00B7 recorded by the test notifier"), std::string::npos)
      << expected;
  // Picks the list by three conditions, because the view has other lists: it is visible, it has
  // exactly one row, and that row is the expected caption.
  auto lists = bench.view->findChildren<QListView *>();
  const auto shown = std::find_if(lists.begin(), lists.end(), [&](QListView *list) {
    return list->isVisibleTo(bench.view.get()) && list->model()->rowCount() == 1 &&
           list->model()->index(0, 0).data().toString().toStdString() == expected;
  });
  EXPECT_NE(shown, lists.end()) << "the hit's caption is listed";
  // The retrieval time comes from the store's manual clock: 1,791,000,000 seconds after 1970 is
  // 04:00 UTC on 3 October 2026.
  EXPECT_NE(feedCaption(archive.feeds[0]).find("Retrieved: 2026-10-03T04:00:00Z"), std::string::npos);
}

TEST(IntelligenceWorkbenchView, AMonitoringToggleShowsTheStoredValueUntilTheReloadAndBusyControlsFollowTheRules) {
  WorkbenchRig bench;
  bench.open();
  bench.settleUntilIdle();
  bench.showTab("Sources & watch rules");
  // The field starts with "markets" and is replaced by a single blank, which counts as no query
  // and is refused before anything is stored.
  bench.field("GDELT search query")->clear();
  QTest::keyClicks(bench.field("GDELT search query"), " ");
  bench.button("Register public source")->click();
  bench.settleUntilIdle();
  EXPECT_EQ(bench.view->error(), std::string("Enter a GDELT search query of at most 300 characters."));
  EXPECT_TRUE(bench.view->archive().feeds.empty());
  QTest::keyClicks(bench.field("Provider name"), "Desk feed");
  QTest::keyClicks(bench.field("HTTPS events JSON endpoint"), "https://feeds.example.com/events.json");
  QTest::keyClicks(bench.field("Rights / contract evidence reference"), "contract 7");
  // The rule form has not been touched, so what gets saved are its initial values.
  bench.button("Save watch rule")->click();
  bench.settleUntilIdle();
  EXPECT_NE(bench.labelWithText(QString::fromUtf8("whale \u00B7  \u00B7 amount above 1,000,000.000000 \u00B7 inbox")),
            nullptr)
      << "the initial rule, its empty ticker between two blanks";
  bench.button("Register feed")->click();
  bench.settleUntilIdle();
  ASSERT_EQ(bench.view->archive().feeds.size(), 1u);
  EXPECT_EQ(bench.view->archive().feeds[0].intendedUse, "Local research preview");
  EXPECT_EQ(bench.field("Provider name")->text(), "Desk feed") << "fields keep their texts";

  const QString monitorText = "Every 5 min while app runs";
  bench.toggle(monitorText)->click();
  // The checkbox shows the stored value, not the click. It jumps back at once and changes when the
  // reloaded archive says so, so a failed change would leave it correct.
  EXPECT_FALSE(bench.toggle(monitorText)->isChecked()) << "still the stored value while the change runs";
  EXPECT_TRUE(bench.view->isBusy());
  EXPECT_FALSE(bench.toggle(monitorText)->isEnabled());
  EXPECT_FALSE(bench.button("Refresh source")->isEnabled());
  EXPECT_FALSE(bench.button("Register public source")->isEnabled());
  // This button stays enabled during an operation, unlike those above. Clicking it meets the
  // runner's refusal, which is how the user learns why nothing happens.
  ASSERT_TRUE(bench.button("Register feed")->isEnabled());
  bench.button("Register feed")->click();
  EXPECT_EQ(bench.view->error(), std::string(kSourceOperationRunningText));
  bench.settleUntilIdle();
  EXPECT_TRUE(bench.toggle(monitorText)->isChecked()) << "the reload shows the stored change";
  EXPECT_EQ(bench.view->archive().feeds.size(), 1u) << "the refused registration stored nothing";

  // The locale is set before the second rig is built, so its view formats and reads numbers the
  // American way, with a comma for thousands: "2,500.5" is 2500.5.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  WorkbenchRig american;
  american.open();
  american.settleUntilIdle();
  american.showTab("Sources & watch rules");
  EXPECT_EQ(american.field("Threshold")->text(), "1,000,000");
  american.field("Threshold")->clear();
  QTest::keyClicks(american.field("Threshold"), "2,500.5");
  QTest::keyClicks(american.field("Ticker or blank"), " aapl");
  american.button("Save watch rule")->click();
  american.settleUntilIdle();
  // Put back after the save has finished but before the first ASSERT, which would leave the test
  // at once and carry the American locale into later tests.
  QLocale::setDefault(QLocale::c());
  ASSERT_EQ(american.view->archive().rules.size(), 1u);
  EXPECT_EQ(american.view->archive().rules[0].threshold, 2500.5);
  EXPECT_EQ(american.view->archive().rules[0].ticker, " AAPL") << "upper-cased, not trimmed";
}

TEST(IntelligenceWorkbenchView, TimelineBoxesAreBuiltOnlyAsTheyScrollIntoView) {
  WorkbenchRig bench;
  bench.open();
  bench.settleUntilIdle();
  IntelligenceArchive archive;
  for (int index = 0; index < 300; ++index)
    archive.events.push_back(timelineEvent("e" + std::to_string(index), "Release " + std::to_string(index), std::nullopt));
  bench.view->applyArchive(archive);
  drainEvents();
  EXPECT_TRUE(bench.eventBoxes().empty()) << "a hidden tab builds nothing";
  bench.showTab("Timelines");
  // Counts the group boxes of the whole view, hidden and titled ones included. The limit of 30
  // leaves room for those and is still far below 300.
  const std::size_t built = bench.view->findChildren<QGroupBox *>().size();
  EXPECT_GT(built, 0u);
  EXPECT_LT(built, 30u) << "only the boxes in view exist";
  // The column has no meta-object of its own, so findChild would take any scroll area for it.
  WorkbenchLazyColumn *column = nullptr;
  for (QAbstractScrollArea *area : bench.view->findChildren<QAbstractScrollArea *>())
    if (auto *candidate = dynamic_cast<WorkbenchLazyColumn *>(area))
      column = candidate;
  ASSERT_NE(column, nullptr);
  EXPECT_EQ(column->rows().size(), 300u);
  // Jumping to the end builds new boxes, which may change the scroll range, so the jump is
  // repeated until the bar rests at its maximum. The limit of 50 keeps a range that never settles
  // from hanging the test.
  for (int step = 0; step < 50 && column->verticalScrollBar()->value() < column->verticalScrollBar()->maximum(); ++step) {
    column->verticalScrollBar()->setValue(column->verticalScrollBar()->maximum());
    drainEvents();
  }
  const std::vector<std::string> boxes = bench.eventBoxes();
  ASSERT_FALSE(boxes.empty());
  // A box's joined text begins with the event's title, so the last box in view must be the last of
  // the 300 events.
  EXPECT_EQ(boxes.back().rfind("Release 299", 0), 0u) << boxes.back();
  EXPECT_LT(bench.view->findChildren<QGroupBox *>().size(), 30u) << "boxes scrolled out of view are gone";

  archive.events.resize(2);
  // Leaves the Timelines tab while it is scrolled to the end of 300 rows, so that the smaller
  // archive arrives when that tab is hidden. On return it must drop both the old rows and the old
  // scroll position to show the two events.
  bench.showTab("Evidence");
  bench.view->applyArchive(archive);
  bench.showTab("Timelines");
  EXPECT_EQ(bench.eventBoxes().size(), 2u) << "a smaller copy while hidden leaves no stale row";
}

} // namespace
} // namespace lv::testing
