// The selection lab page offscreen: form binding, action row, run panels, comparison, journal, exports, hand-overs.
#include "app/selection/SelectionLabView.hpp"

#include "SelectionLabRig.hpp"

#include "app/selection/LazySection.hpp"
#include "app/selection/SelectionFactList.hpp"
#include "app/selection/SelectionLabPanels.hpp"
#include "app/selection/SelectionRequestForm.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/Fmt.hpp"
#include "core/selection/SelectionRunStore.hpp"
#include "tests/support/ScopedNumberLocales.hpp"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace lv {
namespace {

using testing::LabRig;

// The type is matched by Qt class name, subclasses included, which makes the static casts in the
// helpers below valid. Visibility is asked relative to the root, so a widget counts when neither
// it nor a parent below the root is hidden, even if the root itself is not on screen.
std::vector<QWidget *> shownOf(QWidget &root, const char *type) {
  std::vector<QWidget *> shown;
  for (QWidget *widget : root.findChildren<QWidget *>())
    if (widget->inherits(type) && widget->isVisibleTo(&root))
      shown.push_back(widget);
  return shown;
}

// `nth` counts from zero among visible buttons with this exact text, as it is only lowered after
// the text has matched. With 1, the first match lowers it to 0 and the second is returned. Too few
// matches give a null pointer, which several tests use to show that a button is absent.
QPushButton *buttonNamed(QWidget &root, const QString &text, std::size_t nth = 0) {
  for (QWidget *widget : shownOf(root, "QPushButton"))
    if (static_cast<QPushButton *>(widget)->text() == text && nth-- == 0)
      return static_cast<QPushButton *>(widget);
  return nullptr;
}

QStringList labelTexts(QWidget &root) {
  QStringList texts;
  for (QWidget *widget : shownOf(root, "QLabel"))
    texts << static_cast<QLabel *>(widget)->text();
  return texts;
}

QStringList groupTitles(QWidget &root) {
  QStringList titles;
  for (QWidget *widget : shownOf(root, "QGroupBox"))
    titles << static_cast<QGroupBox *>(widget)->title();
  return titles;
}

// The whole header text has to match, and the section must be visible below the root, so one
// inside a collapsed section is not found until its parent is opened.
LazySection *sectionTitled(QWidget &root, const QString &title) {
  for (LazySection *section : root.findChildren<LazySection *>())
    if (section->header()->text() == title && section->isVisibleTo(&root))
      return section;
  return nullptr;
}

QString fmtText(const std::string &text) { return QString::fromStdString(text); }

// setText alone does not emit editingFinished, so the signal is sent by hand to stand for Return
// or a loss of focus.
void commitNumber(QLineEdit &field, const QString &text) {
  field.setText(text);
  emit field.editingFinished();
}

// A complete run of hand-made comparable snapshots with the first `ranked` of them ranked.
SelectionRun handRun(const std::vector<std::string> &tickers, const std::string &id = "0A0B0C0D-0000-4000-8000-000000000001") {
  std::vector<SelectionSnapshot> snapshots;
  // Quality rises by 0.05 per ticker, so with five of them AAA gets 0.05 and EEE 0.25. Solvency is
  // the same for all, which leaves quality alone to separate their scores.
  double quality = 0.05;
  for (const std::string &ticker : tickers) {
    snapshots.push_back(testing::labSnapshot(ticker, quality, "2024-05-01"));
    quality += 0.05;
  }
  return SelectionEngine::run(testing::labRequest(tickers), snapshots, id,
                              *parseIso8601(std::string("2024-06-01T00:00:00Z")), false);
}

struct ViewRig : LabRig {
  // The expected texts use English number formats, so the default locale is set before any page is
  // built. It holds for the whole process and is not set back.
  ViewRig() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
  // Events are drained after the page is shown, so what it does on first appearance is done when
  // the caller gets it. The page refers to the rig's coordinator, so it has to be destroyed before
  // the rig; declaring it after the rig does that.
  std::unique_ptr<SelectionLabView> view(std::shared_ptr<SelectionLabStore> lab = {}) {
    auto made = std::make_unique<SelectionLabView>(*coordinator, nullptr, lab ? lab : store);
    made->resize(900, 1200);
    made->show();
    testing::drainEvents();
    return made;
  }
};

// Qt reads a single ampersand in a button's text as the mark of a shortcut key: AT&T would be
// drawn without it and would take Alt+T. The header's text, measured with mnemonics applied, must
// therefore be as wide as the plain title.
TEST(LazySection, CompanyNamesWithAnAmpersandShowAsWritten) {
  const QFontMetrics metrics(QApplication::font());
  for (const QString &title : {QStringLiteral("AT&T INC."), QStringLiteral("R&D leaders?"), QStringLiteral("Plain")}) {
    SCOPED_TRACE(title.toStdString());
    LazySection section(title, [] { return new QWidget; });
    const QString kept = section.header()->text();
    EXPECT_TRUE(section.header()->shortcut().isEmpty()) << "the header took a mnemonic shortcut";
    EXPECT_EQ(metrics.size(Qt::TextShowMnemonic, kept).width(), metrics.size(0, title).width());
  }
}

TEST(SelectionLabView, FirstAppearanceFillsTheUniverseFromTheResearchDraftOnly) {
  ViewRig rig;
  // The draft holds blanks, an empty entry and a ticker repeated in another case. The page takes
  // it over cleaned, which leaves AAPL, MSFT.
  rig.coordinator->researchStore.tickersInput.set(" aapl, msft,, AAPL");
  const auto page = rig.view();
  EXPECT_EQ(rig.store->tickerText(), "AAPL, MSFT");
  // The universe is the second line edit in the page's object tree. A new field placed ahead of it
  // would shift this index, here and in the other tests that use it.
  EXPECT_EQ(page->findChildren<QLineEdit *>().at(1)->text(), "AAPL, MSFT");
  EXPECT_FALSE(page->form()->weightsSection()->isExpanded());
  EXPECT_EQ(page->form()->weightsSection()->content(), nullptr) << "built when first opened";
  EXPECT_EQ(page->form()->scenarioSection()->content(), nullptr);
  EXPECT_TRUE(labelTexts(*page).contains("Choose a universe and check coverage."));
  EXPECT_TRUE(labelTexts(*page).contains("Saved selection runs appear here with their exact inputs, data and rules."));
  EXPECT_EQ(groupTitles(*page), (QStringList{"Selection request", "Immutable research journal"}));
  EXPECT_NE(page->findChild<QPushButton *>("selection_check_coverage"), nullptr);
  EXPECT_FALSE(page->findChild<QPushButton *>("selection_save_run")->isVisibleTo(page.get()));
  EXPECT_EQ(buttonNamed(*page, "Cancel"), nullptr);
  rig.store->error.set("Boom.");
  EXPECT_TRUE(labelTexts(*page).contains("Boom."));
  rig.store->error.set(std::nullopt);
  EXPECT_FALSE(labelTexts(*page).contains("Boom.")) << "the error line goes with the error";

  // This store gets its universe before a page shows it, so the first appearance finds the field
  // filled and must not put the draft over it.
  const auto second = rig.makeStore();
  second->tickerText.set("NVDA");
  const auto other = rig.view(second);
  EXPECT_EQ(second->tickerText(), "NVDA") << "a typed universe is kept";
}

// The universe field the user never typed in reads the active watchlist's tickers as they are now,
// while the page shows and while it is away; one the user typed in, or a forked run's, stays.
TEST(SelectionLabView, AnUntypedUniverseFollowsTheActiveWatchlist) {
  struct Case {
    const char *description;
    std::optional<QString> typed;
    bool away;
    std::string universe;                // the field
    std::vector<std::string> requested; // what a coverage check would ask for
  };
  const Case cases[] = {
      {"untyped, page showing", std::nullopt, false, "NVDA, QQQ", {"NVDA", "QQQ"}},
      {"untyped, page away", std::nullopt, true, "NVDA, QQQ", {"NVDA", "QQQ"}},
      {"typed by the user", QStringLiteral("MSFT, AMD"), false, "MSFT, AMD", {"MSFT", "AMD"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description);
    ViewRig rig;
    rig.coordinator->researchStore.tickersInput.set("NVDA,QQQ,AAPL");
    const auto page = rig.view();
    QLineEdit *field = page->findChildren<QLineEdit *>().at(1);
    ASSERT_EQ(field->text(), "NVDA, QQQ, AAPL");
    if (c.typed) {
      field->setText(*c.typed);
      // setText only reports a changed text. The page tells the user's typing from its own updates
      // by textEdited, so that signal is sent by hand.
      emit field->textEdited(*c.typed);
    }
    if (c.away)
      page->hide();
    // In the second case the watchlist changes while the page is hidden. The field has to catch up
    // by the time the page is shown again, and the store is checked too, since a coverage check
    // reads its tickers from there.
    rig.coordinator->researchStore.tickersInput.set("NVDA,QQQ");
    testing::drainEvents();
    if (c.away) {
      page->show();
      testing::drainEvents();
    }
    EXPECT_EQ(field->text().toStdString(), c.universe);
    EXPECT_EQ(rig.store->tickerText(), c.universe);
    EXPECT_EQ(rig.store->request().tickers, c.requested);
  }
}

TEST(SelectionLabView, WeightAndShockFieldsReadAndShowLocaleNumbers) {
  ViewRig rig;
  // Three factors have no entry, so the test can see both how an absent weight is shown and that
  // committing a number creates it.
  rig.store->weights.set({{"quality", 30}, {"valuation", 25}});
  auto scenarios = rig.store->scenarios();
  scenarios[1].shocks = {{"quality", 0.03}};
  rig.store->scenarios.set(scenarios);
  const auto page = rig.view();
  // The sections build their content when first opened, so the fields searched for below do not
  // exist before this.
  page->form()->weightsSection()->setExpanded(true);
  page->form()->scenarioSection()->setExpanded(true);
  // The fields are gathered in creation order, five per scenario. Index 5 is therefore quality in
  // the second scenario, index 6 its valuation, and index 0 quality in the first.
  std::vector<QLineEdit *> weights, shocks;
  for (QLineEdit *field : page->findChildren<QLineEdit *>()) {
    if (field->placeholderText() == "Weight %")
      weights.push_back(field);
    if (field->placeholderText() == "Shock pp")
      shocks.push_back(field);
  }
  ASSERT_EQ(weights.size(), 5u);
  ASSERT_EQ(shocks.size(), 5u * rig.store->scenarios().size());
  EXPECT_EQ(weights[0]->text(), "30");
  EXPECT_EQ(weights[4]->text(), "0") << "a factor without an entry shows 0";
  EXPECT_EQ(shocks[5]->text(), "3") << "a stored 0.03 shows in percentage points";

  // The comma is read as the English thousands separator, so the store gets 1234.5 and the field
  // shows the same grouped text again.
  commitNumber(*weights[4], "1,234.5");
  EXPECT_EQ(rig.store->weights().at("priceRisk"), 1234.5) << "the entry is created";
  EXPECT_EQ(weights[4]->text(), "1,234.5");
  commitNumber(*weights[0], "abc");
  EXPECT_EQ(rig.store->weights().at("quality"), 30) << "text that is no number changes nothing";
  // Shocks are typed in percentage points and stored as fractions: 12.5 becomes 0.125 and -20
  // becomes -0.2.
  commitNumber(*shocks[6], "12.5");
  EXPECT_EQ(rig.store->scenarios()[1].shocks.at("valuation"), 0.125);
  commitNumber(*shocks[0], "-20");
  EXPECT_EQ(rig.store->scenarios()[0].shocks.at("quality"), -0.2);

  // The weights add up to 200, so valuation goes from 50 to 25. The fields gathered earlier are
  // read again, which also shows that they are updated in place and not rebuilt.
  rig.store->weights.set({{"quality", 60}, {"valuation", 50}, {"growth", 40}, {"solvency", 30}, {"priceRisk", 20}});
  buttonNamed(*page, "Normalize weights to 100%")->click();
  EXPECT_EQ(weights[1]->text(), "25") << "store changes reach the fields";
}

TEST(SelectionLabView, TheActionRowFollowsTheCheckAndCancelShowsTheSavedCancelledRun) {
  ViewRig rig;
  const auto page = rig.view();
  rig.holdBackgroundWork = true;
  rig.fillUniverse(*rig.store);
  auto *check = page->findChild<QPushButton *>("selection_check_coverage");
  check->click();
  EXPECT_FALSE(check->isEnabled());
  QPushButton *cancel = buttonNamed(*page, "Cancel");
  ASSERT_NE(cancel, nullptr);
  // The first job is released alone, so the page can be looked at with one snapshot prepared while
  // the check still runs.
  ASSERT_TRUE(testing::runUntil([&] { return !rig.heldWork.empty(); }));
  rig.release(0);
  ASSERT_TRUE(testing::runUntil([&] { return rig.store->prepared().size() == 1; }));
  EXPECT_TRUE(groupTitles(*page).contains("Facts, coverage and exclusions")) << "the prepared evidence shows";
  cancel->click();
  // Holding is switched off before the loop, otherwise each release could lead to another held
  // job. The loop then lets go whatever was held when the cancel came.
  rig.holdBackgroundWork = false;
  while (!rig.heldWork.empty())
    rig.release(0);
  ASSERT_TRUE(rig.finishCheck(*rig.store));
  EXPECT_TRUE(check->isEnabled());
  EXPECT_EQ(buttonNamed(*page, "Cancel"), nullptr);
  ASSERT_NE(rig.store->selected(), nullptr);
  EXPECT_TRUE(groupTitles(*page).contains("Run cancelled \u00b7 cutoff 2009-09-01"));
  EXPECT_TRUE(labelTexts(*page).contains(
      "Coverage is insufficient or the run is incomplete. Review the evidence and errors below."));
  // A journal entry is found by its button text, made of creation time, question and status. The
  // time is taken from the stored run, as the test cannot know it beforehand.
  EXPECT_NE(buttonNamed(*page, QString::fromStdString(rig.store->runs().front()->createdAt + " \u00b7 " +
                                                       rig.store->runs().front()->request.question + " \u00b7 cancelled")),
            nullptr);
}

TEST(SelectionLabView, ResultGroupsFollowStatusAndRankCount) {
  struct Case {
    const char *description;
    std::function<void(SelectionRun &)> edit;
    bool ranked;
  };
  // The ranked groups need two things at once: the status complete and at least two ranks. The
  // cases change one of them at a time, with two and one ranks on either side of the limit.
  const Case cases[] = {
      {"complete with five ranks", [](SelectionRun &) {}, true},
      {"complete with two ranks", [](SelectionRun &run) { run.ranks.resize(2); }, true},
      {"complete with one rank", [](SelectionRun &run) { run.ranks.resize(1); }, false},
      {"partial", [](SelectionRun &run) { run.status = "partial"; }, false},
      {"failed", [](SelectionRun &run) { run.status = "failed"; }, false},
      {"cancelled", [](SelectionRun &run) { run.status = "cancelled"; }, false},
  };
  ViewRig rig;
  const auto page = rig.view();
  int serial = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    // The serial number ends the id, running from 100 to 105, so the page is given a run with its
    // own id in every case.
    SelectionRun run = handRun({"AAA", "BBB", "CCC", "DDD", "EEE"},
                               "0A0B0C0D-0000-4000-8000-00000000010" + std::to_string(serial++));
    // Every case starts from a complete run. If the engine judged the hand-made snapshots
    // otherwise, the edits below would no longer test what they describe.
    ASSERT_EQ(run.status, "complete");
    c.edit(run);
    rig.store->selected.set(std::make_shared<const SelectionRun>(run));
    testing::drainEvents();
    const QStringList titles = groupTitles(*page);
    EXPECT_TRUE(titles.contains(QString::fromStdString("Run " + run.status + " \u00b7 cutoff 2024-05-01")));
    EXPECT_EQ(titles.contains("Why A ahead of B?"), c.ranked);
    EXPECT_TRUE(titles.contains("Facts, coverage and exclusions"));
    EXPECT_TRUE(titles.contains("Scenario sensitivity \u2014 hypothetical score points"));
    const QStringList labels = labelTexts(*page);
    EXPECT_EQ(labels.contains(
                  "Coverage is insufficient or the run is incomplete. Review the evidence and errors below."),
              !c.ranked);
    EXPECT_EQ(labels.contains("1. " + QString::fromStdString(run.ranks.front().ticker)), c.ranked);
    EXPECT_TRUE(labels.contains(QString::fromStdString("Snapshot SHA-256: " + run.snapshotHash)));
    // Each rank brings one score label ending in " / 100", so cutting the run to two ranks must
    // leave two of them, and an unranked run none.
    EXPECT_EQ(labels.filter(" / 100").size(), c.ranked ? static_cast<qsizetype>(run.ranks.size()) : 0);
  }
}

TEST(SelectionLabView, ComparisonLinesAndPickers) {
  SelectionRun run = handRun({"AAA", "BBB", "CCC", "DDD", "EEE"});
  EXPECT_TRUE(selectionComparisonLines(run, "", "").empty());
  EXPECT_TRUE(selectionComparisonLines(run, "aaa", "BBB").empty()) << "the match is exact";
  const auto same = selectionComparisonLines(run, "CCC", "CCC");
  ASSERT_EQ(same.size(), 2u);
  // The zero goes through the same formatter as the lines, so the test does not depend on how a
  // signed zero is written.
  const std::string zero = Fmt::signedDecimal(0, 2);
  EXPECT_EQ(same[0], "Net margin: " + zero + " contribution points for CCC relative to CCC");
  EXPECT_EQ(same[1], "Liabilities / assets: " + zero + " contribution points for CCC relative to CCC");
  // AAA has the lowest quality of the five and EEE the highest, so the margin line must start with
  // a minus sign. Solvency is equal for both and only its presence is checked, through the number
  // of lines.
  const auto lower = selectionComparisonLines(run, "AAA", "EEE");
  ASSERT_EQ(lower.size(), 2u);
  EXPECT_EQ(lower[0].rfind("Net margin: -", 0), 0u) << lower[0];
  // This takes quality, the first factor, away from EEE, the fifth snapshot. Only the factor both
  // companies still have can be compared.
  run.snapshots[4].factors.erase(run.snapshots[4].factors.begin());
  const auto missing = selectionComparisonLines(run, "AAA", "EEE");
  ASSERT_EQ(missing.size(), 1u) << "a factor B lacks has no line";
  EXPECT_EQ(missing[0].rfind("Liabilities / assets: ", 0), 0u);

  ViewRig rig;
  const auto page = rig.view();
  rig.store->selected.set(std::make_shared<const SelectionRun>(handRun({"AAA", "BBB", "CCC", "DDD", "EEE"})));
  testing::drainEvents();
  const auto pickers = page->findChildren<QComboBox *>();
  QComboBox *pickerB = pickers.back();
  ASSERT_EQ(pickerB->count(), 6) << "Choose and one option per rank";
  EXPECT_EQ(pickerB->itemText(0), "Choose");
  page->setLeftTicker("CCC");
  // The option is found by its data and not by its shown text. Setting the index does not emit
  // activated, the signal for a user's choice, so it is sent by hand on the next line.
  pickerB->setCurrentIndex(pickerB->findData(QString("CCC")));
  emit pickerB->activated(pickerB->currentIndex());
  testing::drainEvents();
  EXPECT_EQ(page->rightTicker(), "CCC");
  EXPECT_TRUE(labelTexts(*page).contains(QString::fromStdString(same[0])));
  // The lower-case ticker matches no rank, so the lines shown a moment ago have to disappear
  // again.
  page->setLeftTicker("ccc");
  testing::drainEvents();
  EXPECT_TRUE(labelTexts(*page).filter("contribution points for").isEmpty());
}

TEST(SelectionLabView, CoverageSectionsJournalCountsAndFactLinks) {
  ViewRig rig;
  // Six tickers are requested and five snapshots follow. FFF has none and EEE loses its factors
  // below, which leaves four covered out of six.
  std::vector<std::string> tickers = {"AAA", "BBB", "CCC", "DDD", "EEE", "FFF"};
  std::vector<SelectionSnapshot> snapshots;
  for (const char *ticker : {"AAA", "BBB", "CCC", "DDD"})
    snapshots.push_back(testing::labSnapshot(ticker, 0.1, "2024-05-01"));
  SelectionSnapshot excluded = testing::labSnapshot("EEE", 0.1, "2024-05-01");
  excluded.factors.clear();
  // With these three gone, the section for EEE has to fall back to its wording for unknown values.
  excluded.cik.reset();
  excluded.exchange.reset();
  excluded.currency.reset();
  snapshots.push_back(excluded);
  const SelectionRun run = SelectionEngine::run(testing::labRequest(tickers), snapshots,
                                                "0A0B0C0D-0000-4000-8000-000000000201",
                                                *parseIso8601(std::string("2024-06-01T00:00:00Z")), false);
  EXPECT_EQ(selectionCoveredText(run), "4/6 covered");
  // The run is written straight to the folder before the page exists, so the journal can only show
  // it by loading it from disk.
  SelectionRunStore(rig.runFolder.path).save(run);
  const auto page = rig.view();
  EXPECT_TRUE(labelTexts(*page).contains("4/6 covered"));
  buttonNamed(*page, QString::fromStdString(run.createdAt + " \u00b7 Which hold up? \u00b7 " + run.status))->click();
  testing::drainEvents();
  ASSERT_NE(rig.store->selected(), nullptr);
  // Full equality is asserted here because the texts checked below are worked out from the local
  // run, while the page shows the one read from its file.
  ASSERT_EQ(*rig.store->selected(), run);

  LazySection *comparable = sectionTitled(*page, "AAA \u00b7 AAA Corp \u00b7 Comparable");
  LazySection *missing = sectionTitled(*page, "EEE \u00b7 EEE Corp \u00b7 Excluded");
  ASSERT_NE(comparable, nullptr);
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(comparable->content(), nullptr);
  missing->setExpanded(true);
  EXPECT_TRUE(labelTexts(*missing).contains("CIK unknown \u00b7 unknown venue \u00b7 unknown currency"));
  comparable->setExpanded(true);
  EXPECT_TRUE(labelTexts(*comparable).contains("Fixed bounds are research assumptions."));
  // The title is put together from its parts: the contribution is the normalised value times the
  // weight of 0.6, formatted by the same helpers as the page. The solvency title below does the
  // same with 0.4.
  LazySection *quality = sectionTitled(
      *comparable, fmtText("Calculated Net margin: " + Fmt::percent(0.1, 2) + " \u00b7 contribution " +
                           Fmt::decimal(run.snapshots[0].factors[0].normalizedValue * 0.6, 2)));
  ASSERT_NE(quality, nullptr);
  quality->setExpanded(true);
  // Quality cites three ids, of which two name facts in the snapshot. The list holds those two and
  // leaves out the third.
  auto *cited = quality->content()->findChild<SelectionFactList *>();
  ASSERT_NE(cited, nullptr);
  ASSERT_EQ(cited->rowCount(), 2) << "an id that names no fact shows nothing";
  EXPECT_TRUE(cited->rowText(0).startsWith(fmtText("Revenues: " + Fmt::decimal(1000, 4) + " USD\n")))
      << "the snapshot's order, not the ids'";
  EXPECT_TRUE(cited->rowText(1).startsWith(fmtText("NetIncomeLoss: " + Fmt::decimal(120, 4) + " USD\n")));
  LazySection *solvency = sectionTitled(
      *comparable, fmtText("Calculated Liabilities / assets: " + Fmt::percent(0.4, 2) + " \u00b7 contribution " +
                           Fmt::decimal(run.snapshots[0].factors[1].normalizedValue * 0.4, 2)));
  ASSERT_NE(solvency, nullptr);
  solvency->setExpanded(true);
  EXPECT_EQ(solvency->content()->findChild<SelectionFactList *>(), nullptr) << "only the formula";
  EXPECT_TRUE(labelTexts(*solvency).contains("liabilities / assets"));

  LazySection *all = sectionTitled(*comparable, "All observed facts");
  all->setExpanded(true);
  auto *facts = qobject_cast<SelectionFactList *>(all->content());
  ASSERT_NE(facts, nullptr);
  ASSERT_EQ(facts->rowCount(), 3);
  EXPECT_EQ(facts->rowText(0), fmtText("Revenues: " + Fmt::decimal(1000, 4) +
                                       " USD\nPeriod 2023-12-31 \u00b7 published 2024-02-01 \u00b7 retrieved "
                                       "2024-05-01T20:00:00Z"));
  // Only the https fact is a link: the file URL and the unparsable one show the fact alone.
  EXPECT_EQ(facts->linkText(0), "SEC EDGAR \u00b7 original evidence");
  EXPECT_EQ(facts->linkUrl(1), std::nullopt);
  EXPECT_EQ(facts->linkUrl(2), std::nullopt);
  // The click goes to the middle of the link's rectangle in the first row. The later one at (4, 4)
  // lands in the same row but outside the link, so it must select text and open nothing further.
  QTest::mouseClick(facts, Qt::LeftButton, {}, facts->linkRect(0).center());
  ASSERT_EQ(rig.links->opened.size(), 1u);
  EXPECT_EQ(rig.links->opened[0].toString(), "https://www.sec.example/Archives/AAA");
  QTest::mouseClick(facts, Qt::LeftButton, {}, QPoint(4, 4));
  EXPECT_EQ(facts->selectedText(), facts->rowText(0)) << "a click elsewhere selects the row";
  EXPECT_EQ(rig.links->opened.size(), 1u);
}

// Every text of the page, the lazy sections opened and their fact rows included, one per line.
QString everyShownText(QWidget &page) {
  // Opening a section builds its content, which can hold more sections that the list being walked
  // does not know. Each pass searches anew and reaches one level deeper, so four passes open four
  // levels of nesting.
  for (int pass = 0; pass < 4; ++pass)
    for (LazySection *section : page.findChildren<LazySection *>())
      section->setExpanded(true);
  testing::drainEvents();
  QStringList texts = labelTexts(page);
  for (LazySection *section : page.findChildren<LazySection *>())
    texts << section->header()->text();
  for (SelectionFactList *facts : page.findChildren<SelectionFactList *>())
    for (int row = 0; row < facts->rowCount(); ++row)
      texts << facts->rowText(row);
  return texts.join(QLatin1Char('\n'));
}

TEST(SelectionLabView, NumbersReadAsFmtShowsThemWhateverTheCLibrarysLocale) {
  // The first name sets the C library's locale and the second the one Fmt reads. Setting them
  // against each other shows which of the two formatted a number.
  const test::ScopedNumberLocales locales("de_DE.UTF-8", "en_US");
  ASSERT_TRUE(locales.applied()) << "de_DE.UTF-8 is generated by scripts/setup.sh";
  ViewRig rig;
  SelectionRun run = handRun({"AAA", "BBB", "CCC", "DDD", "EEE"});
  // A value above a million with a fraction needs both the grouping and the decimal sign, so a
  // wrong locale shows up in either.
  run.snapshots[0].facts[0].value = 1234567.5;
  const SelectionRank &first = run.ranks.front();
  const auto page = rig.view();
  rig.store->selected.set(std::make_shared<const SelectionRun>(run));
  testing::drainEvents();
  const QString shown = everyShownText(*page);
  struct Case {
    const char *description;
    std::string text;
  };
  const Case cases[] = {
      {"a fact value, grouped", "Revenues: 1,234,567.5000 USD"},
      {"a small fact value", "NetIncomeLoss: 120.0000 USD"},
      {"a factor's raw value as a percentage", "Calculated Liabilities / assets: 40.00% \u00b7 contribution "},
      {"a base score", "Base score " + Fmt::decimal(first.score, 2, "en_US") + " / 100"},
  };
  for (const Case &c : cases)
    EXPECT_TRUE(shown.contains(QString::fromStdString(c.text))) << c.description << ": " << c.text;
  // With the C library's comma, 120.0000 would read 120,0000 and contain this piece. The English
  // grouping of 1,000.0000 does not, so the search raises no false alarm.
  EXPECT_FALSE(shown.contains(QStringLiteral("0,00"))) << "no number in the C library's decimal comma";

  // A German user's page: Fmt's decimal comma and percent style while the C library keeps its full stop.
  const test::ScopedNumberLocales german("C.UTF-8", "de_DE");
  // The page shown before formatted its texts under the English setting, so a second page over the
  // same store is built after the switch.
  const auto germanPage = rig.view();
  const QString germanShown = everyShownText(*germanPage);
  // The grouping and decimal signs change places here, and the percent sign follows a no-break
  // space, which an ordinary space in the expected text would not match.
  const Case germanCases[] = {
      {"a fact value, grouped", "Revenues: 1.234.567,5000 USD"},
      {"a factor's raw value as a percentage", "Calculated Liabilities / assets: 40,00\u00A0% \u00b7 contribution "},
      {"a base score", "Base score " + Fmt::decimal(first.score, 2, "de_DE") + " / 100"},
  };
  for (const Case &c : germanCases)
    EXPECT_TRUE(germanShown.contains(QString::fromStdString(c.text))) << c.description << ": " << c.text;
  EXPECT_FALSE(germanShown.contains(QStringLiteral("40.00"))) << "no number in the C library's full stop";
}

TEST(SelectionLabView, ChartAndPaperOrderHandOvers) {
  ViewRig rig;
  const auto page = rig.view();
  auto *paper = buttonNamed(*page, "Add to paper order draft");
  EXPECT_FALSE(paper->isEnabled());
  QLineEdit *field = nullptr;
  for (QLineEdit *edit : page->findChildren<QLineEdit *>())
    if (edit->placeholderText() == "Ticker for paper review")
      field = edit;
  ASSERT_NE(field, nullptr);
  // The blanks around the ticker are there on purpose: they do not keep the button disabled, and
  // the hand-over below changes the case but does not trim.
  field->setText(" nvda ");
  emit field->textEdited(field->text());
  EXPECT_TRUE(paper->isEnabled());
  paper->click();
  EXPECT_EQ(rig.coordinator->portfolioStore.manualOrderTicker(), " NVDA ");
  EXPECT_EQ(rig.coordinator->selectedSidebar(), SidebarItem::portfolio);

  rig.store->selected.set(std::make_shared<const SelectionRun>(handRun({"AAA", "BBB", "CCC", "DDD", "EEE"})));
  testing::drainEvents();
  // Ranks and buttons are both counted from zero, so the second rank belongs to the second visible
  // Chart button.
  const std::string second = rig.store->selected()->ranks[1].ticker;
  buttonNamed(*page, "Chart", 1)->click();
  EXPECT_EQ(rig.coordinator->chartStore.selectedChartTicker(), second);
  EXPECT_EQ(rig.coordinator->selectedSidebar(), SidebarItem::charts);
  EXPECT_EQ(rig.store->stage(), "Choose a universe and check coverage.") << "the lab's state is untouched";
}

// Return in the request's entries checks its coverage, and a checked request too: saving runs the
// selection, which takes its own button.
TEST(SelectionLabView, ReturnInTheRequestChecksItAndNeverSavesIt) {
  ViewRig rig;
  const auto page = rig.view();
  rig.fillUniverse(*rig.store);
  auto *universe = page->findChild<QLineEdit *>("selection_universe");
  auto *check = page->findChild<QPushButton *>("selection_check_coverage");
  auto *save = page->findChild<QPushButton *>("selection_save_run");
  ASSERT_TRUE(universe && check && save);
  // The spies count clicks on the buttons themselves, so a Return that Qt passes on to a button is
  // noticed even if the store did nothing with it.
  QSignalSpy checks(check, &QAbstractButton::clicked);
  QSignalSpy saves(save, &QAbstractButton::clicked);
  universe->setFocus(Qt::TabFocusReason);
  QTest::keyClick(universe, Qt::Key_Return);
  EXPECT_EQ(checks.count(), 1);
  EXPECT_EQ(saves.count(), 0);
  ASSERT_TRUE(rig.finishCheck(*rig.store));
  // Only now, with a checked request, is the save button on show and open to being triggered by a
  // key. The second key press is the keypad's Enter, which Qt reports as a key of its own.
  ASSERT_TRUE(save->isVisibleTo(page.get())) << rig.store->stage();
  QTest::keyClick(universe, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(saves.count(), 0);
  testing::drainEvents();
  EXPECT_TRUE(rig.store->runs().empty()) << "Return ran the selection";
  // A real click has to save at the end. Otherwise the empty journal above could have come from a
  // button that does nothing.
  save->click();
  ASSERT_TRUE(testing::runUntil([&] { return !rig.store->runs().empty(); })) << rig.store->error().value_or("");
}

TEST(SelectionLabView, AWholeRunChecksSavesListsOpensExportsAndForks) {
  ViewRig rig;
  const auto page = rig.view();
  rig.fillUniverse(*rig.store);
  page->findChild<QPushButton *>("selection_check_coverage")->click();
  ASSERT_TRUE(rig.finishCheck(*rig.store));
  auto *save = page->findChild<QPushButton *>("selection_save_run");
  ASSERT_TRUE(save->isVisibleTo(page.get())) << rig.store->stage();
  // An edited question no longer matches the checked request, so the button goes. Putting the
  // default text back brings it out again without a new check.
  rig.store->question.set("Changed?");
  EXPECT_FALSE(save->isVisibleTo(page.get()));
  rig.store->question.set(kSelectionDefaultQuestion);
  ASSERT_TRUE(save->isVisibleTo(page.get()));
  save->click();
  ASSERT_TRUE(testing::runUntil([&] { return !rig.store->runs().empty(); })) << rig.store->error().value_or("");
  testing::drainEvents();
  EXPECT_FALSE(save->isVisibleTo(page.get()));
  // The run is copied because the selection is emptied below and the fork clears it once more,
  // while its id, question and content are needed until the end.
  const SelectionRun run = *rig.store->runs().front();
  EXPECT_EQ(run.status, "complete");
  EXPECT_TRUE(groupTitles(*page).contains("Why A ahead of B?"));

  // The saved run is taken off the page first, so the click in the journal has to be what selects
  // it again.
  rig.store->selected.set(nullptr);
  testing::drainEvents();
  buttonNamed(*page, QString::fromStdString(run.createdAt + " \u00b7 " + run.request.question + " \u00b7 complete"))
      ->click();
  testing::drainEvents();
  ASSERT_NE(rig.store->selected(), nullptr);
  ASSERT_EQ(*rig.store->selected(), run);

  const std::string runFile = readFile(rig.runFolder.path / (run.id + ".json"));
  const auto exported = rig.runFolder.path / "out";
  std::filesystem::create_directories(exported);
  // The dialogs use up these answers in order: a JSON path, a report path, a cancelled panel, and
  // a path below a.json. By then a.json is a file and cannot act as a folder, so the last write is
  // bound to fail.
  rig.dialogs->answers = {QString::fromStdString((exported / "a.json").string()),
                          QString::fromStdString((exported / "a.md").string()), std::nullopt,
                          QString::fromStdString((exported / "a.json" / "b.json").string())};
  buttonNamed(*page, "Export JSON")->click();
  EXPECT_EQ(readFile(exported / "a.json"), runFile) << "the export is the run file's bytes";
  buttonNamed(*page, "Export sourced report")->click();
  EXPECT_EQ(readFile(exported / "a.md"), SelectionRunStore::markdown(run));
  EXPECT_EQ(rig.dialogs->suggestedNames[0].toStdString(), "selection-" + run.id + ".json");
  EXPECT_EQ(rig.dialogs->suggestedNames[1].toStdString(), "selection-" + run.id + ".md");
  rig.store->error.set("older");
  buttonNamed(*page, "Export JSON")->click();
  EXPECT_EQ(rig.store->error(), "older") << "a cancelled panel changes nothing";
  buttonNamed(*page, "Export JSON")->click();
  ASSERT_TRUE(rig.store->error().has_value());
  EXPECT_NE(*rig.store->error(), "older") << "a failed write lands in the error line";
  EXPECT_TRUE(labelTexts(*page).contains(QString::fromStdString(*rig.store->error())));

  buttonNamed(*page, "What if\u2026")->click();
  testing::drainEvents();
  EXPECT_EQ(rig.store->parentRunID, run.id);
  EXPECT_EQ(rig.store->tickerText(), "AAPL, BRK-B, GOOG, GOOGL, NVDA");
  EXPECT_EQ(page->findChildren<QLineEdit *>().at(1)->text(), "AAPL, BRK-B, GOOG, GOOGL, NVDA");
  EXPECT_TRUE(labelTexts(*page).contains("Edit a hypothesis then check coverage to create a new immutable run."));
  EXPECT_FALSE(groupTitles(*page).contains("Why A ahead of B?"));
}

TEST(SelectionLabView, LeavingThePageMidCheckLetsTheCheckFinish) {
  ViewRig rig;
  // The page gets a store of its own that the rig does not keep. Once the page is gone, only the
  // running task can hold that store.
  auto page = rig.view(rig.makeStore());
  rig.holdBackgroundWork = true;
  // Only a weak reference is taken, as a shared one would keep the store alive and defeat the last
  // expectation.
  const std::weak_ptr<SelectionLabStore> lab = page->sharedStore();
  rig.fillUniverse(page->store());
  page->findChild<QPushButton *>("selection_check_coverage")->click();
  ASSERT_TRUE(testing::runUntil([&] { return !rig.heldWork.empty(); }));
  // The page is destroyed while the first job is held, so the check still has its tickers to go
  // through with nothing left to show them.
  page.reset();
  ASSERT_FALSE(lab.expired());
  rig.holdBackgroundWork = false;
  while (!rig.heldWork.empty())
    rig.release(0);
  // Either outcome ends the wait: the store is already gone, or it still exists with its check
  // done. Expiry is asked first so that lock() is not dereferenced when null, and draining the
  // events then lets the last reference go.
  ASSERT_TRUE(testing::runUntil([&] { return lab.expired() || !lab.lock()->isRunning(); }));
  testing::drainEvents();
  EXPECT_TRUE(lab.expired()) << "the finished check let the store go";
}

} // namespace
} // namespace lv
