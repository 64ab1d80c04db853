// The study library on the coordinator rig: the editor, the list actions, the previews, the ticker
// search and the preset file through Qt's own save and open panels.
#include "tests/app/chartworkspace/ChartScreenFixtures.hpp"
#include "tests/app/core/CoordinatorRig.hpp"

#include "app/chartworkspace/ChartStudyLibraryView.hpp"
#include "app/chartworkspace/ChartStudyPreview.hpp"
#include "app/core/ChartStore.hpp"
#include "app/core/FilePanels.hpp"
#include "core/charts/ChartStudyPreset.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/Ids.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "tests/support/ScopedQtLocale.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lv {
namespace {

using namespace lv::testing;

// Tests the study library by typing into and clicking its named widgets, then reading the result
// from the chart store and from the rows on screen. The editor's values go through the Add button
// into the store's list of studies, and the view shows that list as rows whose buttons change the
// store in turn. The rig builds a coordinator and a visible view on it; the view may edit another
// store than the coordinator's, which the ticker search test uses. File panels are modal and block
// the click that opens them, so their answer has to be queued before that click.
struct LibraryRig {
  CoordinatorRig rig;
  // Made from `rig`, so it has to be declared after it. The view comes last and is therefore
  // destroyed first, while its store and coordinator still exist.
  std::unique_ptr<AppCoordinator> coordinator = rig.make(false);
  std::unique_ptr<ChartStudyLibraryView> view;

  // Without a `store` the view edits the coordinator's own. A store passed in has to outlive the
  // rig, and it is not given candles here: the 60 candles go to the coordinator's store in either
  // case.
  explicit LibraryRig(bool showTickerSearch = true, ChartStore *store = nullptr) {
    chart().setChartData(screenCandles(60));
    view = std::make_unique<ChartStudyLibraryView>(store ? *store : chart(), *coordinator, showTickerSearch);
    view->resize(900, 700);
    view->show();
  }
  ChartStore &chart() { return coordinator->chartStore; }
  template <class W = QWidget> W *find(const char *name) const { return view->findChild<W *>(name); }
  // False both for a hidden widget and for one that does not exist. A test that needs to tell them
  // apart uses `find`.
  bool shows(const char *name) const {
    QWidget *widget = find(name);
    return widget && widget->isVisibleTo(view.get());
  }
  // In the order the list lays them out.
  std::vector<QWidget *> rows() const {
    std::vector<QWidget *> shown;
    // Walks the layout because the order of child objects need not be the order on screen. Items
    // without a widget and hidden rows are left out.
    QLayout *list = view->findChild<QWidget *>("study_list")->layout();
    for (int index = 0; index < list->count(); ++index)
      if (QWidget *row = list->itemAt(index)->widget(); row && row->isVisibleTo(view.get()))
        shown.push_back(row);
    return shown;
  }
  // Empty while the line is hidden, so text left in a hidden label does not count as an error.
  QString errorLine() const { return shows("study_error") ? find<QLabel>("study_error")->text() : QString(); }
  void typeMultiplier(const QString &text) {
    auto *field = find<QLineEdit>("study_multiplier");
    // The selection makes the typed keys replace the old text. An empty `text` sends no keys and
    // so leaves the field as it was.
    field->selectAll();
    QTest::keyClicks(field, text);
  }
  void add() { QTest::mouseClick(find<QPushButton>("study_add"), Qt::LeftButton); }
};

QPushButton *rowButton(QWidget *row, const char *name) { return row->findChild<QPushButton *>(name); }

// Counts descendants at any depth, so a preview nested inside the row is found too.
int countIn(QWidget *row, const char *name) { return static_cast<int>(row->findChildren<QWidget *>(name).size()); }

// What a test saw of the panel it answered.
struct PanelSeen {
  bool shown = false;
  // Starts as true so that a check for a non-native panel can pass only after a panel has been
  // looked at.
  bool native = true;
  QString objectName;
  QStringList selected;
  QStringList nameFilters;
  QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
};

// Answers the next modal file panel from inside its own event loop: chooses `path`, or cancels.
void answerNextPanel(std::optional<std::filesystem::path> path, PanelSeen &seen) {
  // Shared because the function queues itself again after this call has returned; the closure's
  // own copy of the pointer keeps it alive. `seen` is held by reference and has to live until the
  // panel is answered.
  auto attempt = std::make_shared<std::function<void()>>();
  *attempt = [attempt, path, &seen] {
    // Null until the click has opened the panel; then the attempt goes back to the event queue and
    // runs again on a later pass.
    auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
    if (!dialog) {
      QTimer::singleShot(0, *attempt);
      return;
    }
    // Everything is noted before the panel is answered, since the code that opened it may destroy
    // it afterwards.
    seen.shown = true;
    seen.native = !dialog->testOption(QFileDialog::DontUseNativeDialog);
    seen.objectName = dialog->objectName();
    seen.selected = dialog->selectedFiles();
    seen.nameFilters = dialog->nameFilters();
    seen.mode = dialog->acceptMode();
    if (!path) {
      dialog->reject();
      return;
    }
    dialog->selectFile(QString::fromStdString(path->string()));
    // The cast is needed because `accept` is protected in QFileDialog but public in QDialog; the
    // call is virtual and still runs the file dialog's version.
    static_cast<QDialog *>(dialog)->accept(); // the panel's own checks run, as on its Save button
  };
  // Only queues the first attempt. It runs once an event loop turns, which is the panel's own loop
  // after the click.
  QTimer::singleShot(0, *attempt);
}

TEST(ChartStudyLibrary, StartsFromTheEditorDefaults) {
  LibraryRig lib;
  EXPECT_EQ(lib.view->title(), "Study library \u00B7 parameterized and versioned");
  EXPECT_EQ(lib.find<QComboBox>("study_kind")->currentText(), "SMA");
  EXPECT_EQ(lib.find<QSpinBox>("study_period")->text(), "Period 20");
  EXPECT_EQ(lib.find<QSpinBox>("study_secondary")->text(), "Slow / base 26");
  EXPECT_EQ(lib.find<QSpinBox>("study_smoothing")->text(), "Smoothing 9");
  // The expected text is built with the current locale, so the test does not depend on the
  // machine's decimal sign.
  EXPECT_EQ(lib.find<QLineEdit>("study_multiplier")->text(), QLocale().toString(2.0, 'g', QLocale::FloatingPointShortest));
  EXPECT_FALSE(lib.shows("study_formula"));
  EXPECT_FALSE(lib.shows("study_error"));
  EXPECT_TRUE(lib.shows("study_ticker_search"));
  EXPECT_TRUE(lib.rows().empty());
  EXPECT_EQ(lib.find<QLabel>("study_caption")->text(),
            "Save a named chart layout to preserve studies, parameters and favorites across launches.");
}

// One entry is added first, so that a search which also filtered the list would show up as a
// missing row.
TEST(ChartStudyLibrary, TheSearchFiltersOnlyThePicker) {
  LibraryRig lib;
  lib.add();
  ASSERT_EQ(lib.chart().selectedStudies().size(), 1u);
  struct Case {
    const char *search;
    QStringList titles;
  };
  const Case cases[] = {
      {"bench", {"Relative return vs benchmark", "Rolling beta vs benchmark", "Rolling correlation vs benchmark"}},
      {"BENCH", {"Relative return vs benchmark", "Rolling beta vs benchmark", "Rolling correlation vs benchmark"}},
      {"zzz", {}},
  };
  auto *picker = lib.find<QComboBox>("study_kind");
  for (const Case &c : cases) {
    lib.find<QLineEdit>("study_search")->setText(c.search);
    QStringList shown;
    for (int index = 0; index < picker->count(); ++index)
      shown << picker->itemText(index);
    EXPECT_EQ(shown, c.titles) << c.search;
    // With "zzz" the picker is empty, so the kind cannot be read from its current item; the view
    // has to keep it by itself.
    EXPECT_EQ(lib.view->kind(), ChartStudyKind::sma) << c.search << ": the kind stays";
    EXPECT_EQ(lib.rows().size(), 1u) << c.search << ": the list stays";
  }
  lib.find<QLineEdit>("study_search")->clear();
  // Clearing the search brings back the full choice and selects the kept kind again.
  EXPECT_EQ(picker->count(), 18);
  EXPECT_EQ(picker->currentText(), "SMA");
}

TEST(ChartStudyLibrary, PickingAKindSetsItsDefaults) {
  LibraryRig lib;
  // Differs from the default of 2, so a pick that reset the multiplier would be noticed.
  lib.typeMultiplier("3");
  auto *picker = lib.find<QComboBox>("study_kind");
  struct Case {
    ChartStudyKind kind;
    const char *period;
    const char *smoothing;
    bool formula;
  };
  const Case cases[] = {
      {ChartStudyKind::stochastic, "Period 14", "Smoothing 3", false},
      {ChartStudyKind::macd, "Period 12", "Smoothing 9", false},
      {ChartStudyKind::ichimoku, "Period 9", "Smoothing 9", false},
      {ChartStudyKind::custom, "Period 20", "Smoothing 9", true},
  };
  for (const Case &c : cases) {
    // Moved off its default before each pick; otherwise a pick that never touched the field would
    // still read 26.
    lib.find<QSpinBox>("study_secondary")->setValue(40);
    const int index = picker->findText(QString::fromStdString(std::string(title(c.kind))));
    ASSERT_GE(index, 0);
    picker->setCurrentIndex(index);
    // Setting the index from code does not emit `activated`, which Qt sends only for a user's
    // choice, so the test emits it itself.
    emit picker->activated(index);
    EXPECT_EQ(lib.view->kind(), c.kind);
    EXPECT_EQ(lib.find<QSpinBox>("study_period")->text(), c.period) << title(c.kind);
    EXPECT_EQ(lib.find<QSpinBox>("study_secondary")->text(), "Slow / base 26") << title(c.kind);
    EXPECT_EQ(lib.find<QSpinBox>("study_smoothing")->text(), c.smoothing) << title(c.kind);
    EXPECT_EQ(lib.shows("study_formula"), c.formula) << title(c.kind);
    EXPECT_EQ(lib.view->editorValues().multiplier, 3) << "the multiplier stays";
    EXPECT_EQ(lib.view->editorValues().formula, kDefaultStudyFormula) << "the formula stays";
  }
}

TEST(ChartStudyLibrary, AFailedAddShowsWhyAndAValidOneClearsIt) {
  const test::ScopedQtLocale typedIn(QLocale::c()); // "0.05" as typed in the C locale
  LibraryRig lib;
  lib.typeMultiplier("0.05");
  lib.add();
  // The text reads as a number, as the editor's value below shows; it is the add that refuses
  // 0.05.
  EXPECT_EQ(lib.errorLine(), "Invalid strategy: Invalid study parameters or schema.");
  EXPECT_TRUE(lib.chart().selectedStudies().empty());
  EXPECT_EQ(lib.view->editorValues().multiplier, 0.05) << "the editor keeps its values";

  lib.typeMultiplier("2");
  lib.add();
  // The same values may be added twice: each add makes a new entry with an id of its own.
  lib.add();
  EXPECT_EQ(lib.errorLine(), QString());
  const auto &studies = lib.chart().selectedStudies();
  ASSERT_EQ(studies.size(), 2u);
  EXPECT_NE(studies[0].id, studies[1].id);
  for (const ChartStudyConfig &entry : studies) {
    EXPECT_TRUE(isUuidText(entry.id));
    // Equal to its own upper-case form, so the id holds no lower-case hex digits.
    EXPECT_EQ(QString::fromStdString(entry.id), QString::fromStdString(entry.id).toUpper());
    EXPECT_EQ(entry.version, 1);
    EXPECT_TRUE(entry.enabled);
    EXPECT_FALSE(entry.favorite);
  }
  ASSERT_EQ(lib.rows().size(), 2u);
  EXPECT_EQ(lib.rows()[0]->findChild<QLabel *>("study_row_title")->text(), "SMA \u00B7 period 20 \u00B7 v1");

  // A formula that does not parse is the strategy language's error, and nothing is added.
  lib.view->pickKind(ChartStudyKind::custom);
  // The plus sign has no right-hand operand, so parsing the formula fails.
  lib.find<QPlainTextEdit>("study_formula")->setPlainText("score = close +");
  lib.add();
  EXPECT_FALSE(lib.errorLine().isEmpty());
  // Another text than the one for bad parameters shows that the parser's own error got through.
  EXPECT_NE(lib.errorLine(), "Invalid strategy: Invalid study parameters or schema.");
  EXPECT_EQ(lib.chart().selectedStudies().size(), 2u);
}

// A multiplier that does not read is refused at the add, and the typed text stays to be mended.
TEST(ChartStudyLibrary, AMultiplierThatDoesNotReadIsRefusedNotReplaced) {
  const QString cases[] = {QStringLiteral("abc"), QStringLiteral("2..5"), QStringLiteral(" ")};
  for (const QString &typed : cases) {
    SCOPED_TRACE(typed.toStdString());
    LibraryRig lib;
    // Gives the view a last good value first. If it fell back on that, the add would succeed with
    // 3 instead of being refused.
    lib.typeMultiplier("3");
    auto *field = lib.find<QLineEdit>("study_multiplier");
    field->selectAll();
    // Deletes the selection, so the keys go into an empty field and the text is exactly what was
    // typed.
    field->del();
    QTest::keyClicks(field, typed);
    lib.add();
    EXPECT_EQ(lib.errorLine(), "Invalid strategy: Invalid study parameters or schema.");
    EXPECT_TRUE(lib.chart().selectedStudies().empty()) << "the last good value 3 is not used";
    // Emitted by hand to stand for leaving the field, the moment at which a view could put a
    // formatted number in place of the text.
    field->editingFinished();
    EXPECT_EQ(field->text(), typed) << "the typed text stays";
    // The same view has to recover: once a readable number replaces the text, the add goes
    // through.
    lib.typeMultiplier("3");
    lib.add();
    ASSERT_EQ(lib.chart().selectedStudies().size(), 1u);
    EXPECT_EQ(lib.chart().selectedStudies()[0].multiplier, 3);
  }
}

TEST(ChartStudyLibrary, ReadsTheMultiplierInTheUsersLocale) {
  // Keeps the default locale so that it can be put back at the end.
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  {
    // The inner scope destroys the view before the default locale changes back.
    LibraryRig lib;
    EXPECT_EQ(lib.find<QLineEdit>("study_multiplier")->text(), "2");
    // With a comma as the decimal sign "2,5" has to be stored as 2.5 and shown as "2,5" again
    // after editing.
    lib.typeMultiplier("2,5");
    lib.add();
    ASSERT_EQ(lib.chart().selectedStudies().size(), 1u);
    EXPECT_EQ(lib.chart().selectedStudies()[0].multiplier, 2.5);
    lib.find<QLineEdit>("study_multiplier")->editingFinished();
    EXPECT_EQ(lib.find<QLineEdit>("study_multiplier")->text(), "2,5");
  }
  QLocale::setDefault(before);
}

TEST(ChartStudyLibrary, StarsHidesShowsAndRemovesEntries) {
  LibraryRig lib;
  lib.add();
  lib.add();
  auto *favoritesOnly = lib.find<QCheckBox>("study_favorites_only");
  favoritesOnly->setChecked(true);
  EXPECT_TRUE(lib.rows().empty()) << "no favourite yet";
  EXPECT_TRUE(lib.shows("study_add")) << "the add controls stay";
  favoritesOnly->setChecked(false);

  // A copy of the id, because the list it is read from changes below.
  const std::string second = lib.chart().selectedStudies()[1].id;
  QTest::mouseClick(rowButton(lib.rows()[1], "study_favorite"), Qt::LeftButton);
  EXPECT_TRUE(lib.chart().selectedStudies()[1].favorite);
  // A filled star marks a favourite and an outline star the rest; the first row is checked too, so
  // that a click which marked both would fail.
  EXPECT_EQ(rowButton(lib.rows()[1], "study_favorite")->text(), "\u2605");
  EXPECT_EQ(rowButton(lib.rows()[0], "study_favorite")->text(), "\u2606");
  favoritesOnly->setChecked(true);
  ASSERT_EQ(lib.rows().size(), 1u);
  // One row alone could be the wrong one, so its id is compared with that of the starred entry.
  EXPECT_EQ(lib.rows()[0]->property("studyId").toString().toStdString(), second);
  favoritesOnly->setChecked(false);

  QWidget *row = lib.rows()[0];
  EXPECT_EQ(countIn(row, "study_preview"), 1);
  QTest::mouseClick(rowButton(row, "study_toggle"), Qt::LeftButton);
  EXPECT_FALSE(lib.chart().selectedStudies()[0].enabled);
  // The rows are asked for again after each click, since a change in the store may have replaced
  // the row widgets.
  EXPECT_EQ(rowButton(lib.rows()[0], "study_toggle")->text(), "Show");
  EXPECT_EQ(countIn(lib.rows()[0], "study_preview"), 0) << "a hidden entry shows no preview";
  QTest::mouseClick(rowButton(lib.rows()[0], "study_toggle"), Qt::LeftButton);
  EXPECT_EQ(countIn(lib.rows()[0], "study_preview"), 1);
  EXPECT_EQ(rowButton(lib.rows()[0], "study_toggle")->text(), "Hide");

  QTest::mouseClick(rowButton(lib.rows()[0], "study_remove"), Qt::LeftButton);
  // Lets work queued by the removal run before the rows are counted.
  drainEvents();
  ASSERT_EQ(lib.chart().selectedStudies().size(), 1u);
  EXPECT_EQ(lib.chart().selectedStudies()[0].id, second);
  EXPECT_EQ(lib.rows().size(), 1u);
}

TEST(ChartStudyLibrary, PreviewsFollowTheRendererAndTheStore) {
  LibraryRig lib;
  ChartStore &chart = lib.chart();
  // Set before the adds, so the first previews are made for the native chart.
  chart.chartRenderer.set(ChartRenderer::native);
  lib.add(); // sma
  lib.view->pickKind(ChartStudyKind::volumeProfile);
  lib.add();
  ASSERT_EQ(lib.rows().size(), 2u);
  EXPECT_GE(countIn(lib.rows()[0], "study_line_chart"), 1) << "native: the sma's lines";
  EXPECT_EQ(countIn(lib.rows()[1], "study_volume_chart"), 1);
  EXPECT_GE(countIn(lib.rows()[1], "study_note"), 1) << "the volume profile's approximation note";

  chart.chartRenderer.set(ChartRenderer::interactive);
  // The same two entries under the other renderer: the overlay loses its lines, while the volume
  // profile keeps its chart.
  EXPECT_EQ(countIn(lib.rows()[0], "study_line_chart"), 0) << "web renderer: no overlay lines";
  EXPECT_EQ(countIn(lib.rows()[1], "study_volume_chart"), 1) << "a pane study keeps its preview";

  // The preview follows the replay cursor; changes that touch no input compute nothing.
  chart.chartRenderer.set(ChartRenderer::native);
  // Gives the id of the last mark in the first row's first line chart, which is the day of the
  // last bar drawn, or an empty text when the row has no such chart.
  auto lastPoints = [&] {
    const auto charts = lib.rows()[0]->findChildren<StudyLineChart *>("study_line_chart");
    return charts.isEmpty() ? QString() : charts.front()->marks().back().id;
  };
  // The rig's 60 candles have indexes 0 to 59, so the last mark is day 59; a replay from index 30
  // ends on day 30.
  EXPECT_EQ(lastPoints(), QString::fromStdString(screenDay(59)));
  chart.startReplay(30);
  EXPECT_EQ(lastPoints(), QString::fromStdString(screenDay(30)));
  const std::size_t computed = lib.view->previewComputations();
  chart.streamingStatus.set({DiagnosticSeverity::info, "Streaming elsewhere"});
  // The star changes the study list itself but none of the values a preview is computed from, so
  // the counter has to stand still.
  QTest::mouseClick(rowButton(lib.rows()[0], "study_favorite"), Qt::LeftButton);
  EXPECT_EQ(lib.view->previewComputations(), computed);
  chart.stepReplayForward();
  // One step moves the last bar for both entries, so each is computed once more: two in all.
  EXPECT_EQ(lib.view->previewComputations(), computed + 2);
  EXPECT_EQ(lastPoints(), QString::fromStdString(screenDay(31)));

  // A failing entry shows its error in its own row only.
  std::vector<ChartStudyConfig> studies = chart.selectedStudies();
  ChartStudyConfig broken;
  broken.id = "broken";
  broken.period = 1;
  studies.push_back(broken);
  // Put straight into the store, which goes round the check at the add. Only in this way does an
  // entry with a period of 1 get as far as its preview.
  chart.selectedStudies.set(studies);
  ASSERT_EQ(lib.rows().size(), 3u);
  auto *failure = lib.rows()[2]->findChild<QLabel *>("study_preview_error");
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->text(), "Invalid strategy: Invalid study parameters or schema.");
  EXPECT_EQ(lib.rows()[0]->findChild<QLabel *>("study_preview_error"), nullptr);
  EXPECT_EQ(lib.errorLine(), QString());
}

TEST(ChartStudyLibrary, TheTickerSearchTrimsChecksAndOpensOnTheCoordinatorsChart) {
  UserDefaults paneDefaults;
  // A store apart from the coordinator's: the view edits this one, while the search has to act on
  // the other.
  ChartStore pane(paneDefaults);
  pane.setChartData(screenCandles(40));
  LibraryRig lib(true, &pane);
  ChartStore &main = lib.chart();
  // Replay is started so that the test can see a refused search keep it and an accepted one end
  // it.
  main.startReplay(20);
  ASSERT_TRUE(main.replayModeEnabled());
  auto *field = lib.find<QLineEdit>("study_ticker_search");

  // A blank inside the text is refused, unlike the blanks around "msft" below, which are trimmed.
  field->setText("MS FT");
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_TRUE(lib.shows("study_ticker_error"));
  EXPECT_EQ(main.selectedChartTicker(), "AAPL");
  EXPECT_TRUE(main.replayModeEnabled());

  field->setText("  msft ");
  QTest::keyClick(field, Qt::Key_Return);
  runUntil([&] { return main.selectedChartTicker() == "MSFT"; });
  EXPECT_FALSE(lib.shows("study_ticker_error"));
  EXPECT_EQ(main.selectedChartTicker(), "MSFT");
  EXPECT_FALSE(main.replayModeEnabled()) << "the search leaves bar replay";
  EXPECT_EQ(pane.selectedChartTicker(), "AAPL") << "the edited store is not the one searched";
  EXPECT_EQ(field->text(), "  msft ") << "the field keeps its text";
  // The ticker changes before the data has arrived, so the test also waits until a request for the
  // new symbol has been made.
  EXPECT_TRUE(runUntil([&] {
    for (const HttpRequest &request : lib.rig.http->requests())
      if (request.url.find("/MSFT") != std::string::npos)
        return true;
    return false;
  })) << "the chart of MSFT loads";

  LibraryRig sheet(false, &pane);
  // Without the search the field is not made at all, which `find` shows and `shows` could not.
  EXPECT_EQ(sheet.find("study_ticker_search"), nullptr);
}

TEST(ChartStudyLibrary, ExportsAndImportsThroughTheFilePanels) {
  TempFolder folder;
  LibraryRig lib;
  ChartStore &chart = lib.chart();
  lib.add();
  lib.view->pickKind(ChartStudyKind::custom);
  lib.find<QPlainTextEdit>("study_formula")->setPlainText("score = (close - ema) / ema * 100");
  lib.add();
  // The star on one entry and the hiding of the other give each flag a value that differs from its
  // default, so the comparison after the import covers both.
  QTest::mouseClick(rowButton(lib.rows()[0], "study_favorite"), Qt::LeftButton);
  QTest::mouseClick(rowButton(lib.rows()[1], "study_toggle"), Qt::LeftButton);
  const std::vector<ChartStudyConfig> made = chart.selectedStudies();
  ASSERT_EQ(made.size(), 2u);

  // Cancelling writes nothing and says nothing.
  PanelSeen seen;
  // Has to come before the click, which does not return until the panel has been answered.
  answerNextPanel(std::nullopt, seen);
  QTest::mouseClick(lib.find<QPushButton>("study_export"), Qt::LeftButton);
  ASSERT_TRUE(seen.shown);
  EXPECT_FALSE(seen.native);
  EXPECT_EQ(seen.objectName, kSavePanelName);
  EXPECT_EQ(seen.mode, QFileDialog::AcceptSave);
  ASSERT_FALSE(seen.selected.isEmpty());
  // The panel suggests this name by itself; the test has not chosen a file yet.
  EXPECT_TRUE(seen.selected.front().endsWith("/chart-studies.json"));
  EXPECT_TRUE(std::filesystem::is_empty(folder.path));
  EXPECT_EQ(lib.errorLine(), QString());

  const auto file = folder.path / "chart-studies.json";
  // The assignment clears the record and passes it on, so nothing from the cancelled panel can
  // satisfy a later check.
  answerNextPanel(file, seen = {});
  QTest::mouseClick(lib.find<QPushButton>("study_export"), Qt::LeftButton);
  ASSERT_TRUE(std::filesystem::exists(file));

  // Emptied so that the studies seen after the import can only have come from the file.
  chart.selectedStudies.set({});
  answerNextPanel(std::nullopt, seen = {});
  QTest::mouseClick(lib.find<QPushButton>("study_import"), Qt::LeftButton);
  ASSERT_TRUE(seen.shown);
  EXPECT_FALSE(seen.native);
  EXPECT_EQ(seen.objectName, kOpenPanelName);
  EXPECT_EQ(seen.nameFilters, QStringList{"JSON (*.json)"});
  EXPECT_TRUE(chart.selectedStudies().empty()) << "a cancelled import changes nothing";

  answerNextPanel(file, seen = {});
  QTest::mouseClick(lib.find<QPushButton>("study_import"), Qt::LeftButton);
  // Compares the whole entries, so ids, flags and the custom formula have to survive the trip
  // through the file.
  EXPECT_EQ(chart.selectedStudies(), made);
  ASSERT_EQ(lib.rows().size(), 2u);
  EXPECT_EQ(rowButton(lib.rows()[0], "study_favorite")->text(), "\u2605");
  EXPECT_EQ(rowButton(lib.rows()[1], "study_toggle")->text(), "Show");

  // A refused file: its text in the error line, the list untouched; a good import clears the line.
  const auto bad = folder.path / "bad.json";
  // Well-formed JSON whose entry gives version 2, where entries made by the editor carry version
  // 1.
  writeFileAtomically(bad, "[{\"id\":\"A\",\"version\":2,\"kind\":\"sma\",\"period\":20,\"secondary\":26,\"smoothing\":9,"
                           "\"multiplier\":2,\"formula\":\"\",\"favorite\":false,\"enabled\":true}]");
  answerNextPanel(bad, seen = {});
  QTest::mouseClick(lib.find<QPushButton>("study_import"), Qt::LeftButton);
  EXPECT_EQ(lib.errorLine(), "Invalid strategy: Invalid study parameters or schema.");
  // A refused file must not leave the list empty or half replaced.
  EXPECT_EQ(chart.selectedStudies(), made);
  answerNextPanel(file, seen = {});
  QTest::mouseClick(lib.find<QPushButton>("study_import"), Qt::LeftButton);
  EXPECT_EQ(lib.errorLine(), QString());

  // A failed write shows its text and leaves no file behind (a folder we may not write to).
  if (::geteuid() == 0)
    return;
  const auto locked = folder.path / "locked";
  std::filesystem::create_directory(locked);
  // Reading and entering stay allowed so that the panel can still go to the folder; only writing
  // is taken away.
  std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  answerNextPanel(locked / "chart-studies.json", seen = {});
  QTest::mouseClick(lib.find<QPushButton>("study_export"), Qt::LeftButton);
  EXPECT_TRUE(seen.shown);
  EXPECT_FALSE(lib.errorLine().isEmpty());
  // Looks at the whole folder and not just the file name, so a leftover temporary file would be
  // caught as well.
  EXPECT_TRUE(std::filesystem::is_empty(locked));
  // Gives the owner full access again, so the folder does not stay locked after the test.
  std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
}

} // namespace
} // namespace lv
