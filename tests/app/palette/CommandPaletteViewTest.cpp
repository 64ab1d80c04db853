// The palette card offscreen: typing, keys, the archive search's delay and results, the detail sheet, its surface.
#include "app/palette/CommandPaletteView.hpp"

#include "app/core/TimerSource.hpp"
#include "app/kit/AppStyle.hpp"
#include "app/palette/ArchiveHitSheet.hpp"
#include "app/palette/PaletteRows.hpp"
#include "app/palette/PaletteTextField.hpp"
#include "core/foundation/Clock.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "core/settings/Sidebar.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

namespace lv {
namespace {

using namespace std::chrono_literals;

// Delivers queued calls and the deletion of replaced rows.
void drain() {
  // Handling one event can post another, so a single pass might leave work behind; ten turns let
  // such chains run out.
  for (int turn = 0; turn < 10; ++turn) {
    QCoreApplication::sendPostedEvents();
    // Deferred deletions are asked for by type, because outside a running event loop processEvents
    // alone can leave objects passed to deleteLater alive.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
}

// Shows the real view with hand-driven time and a scripted archive search. Nothing waits on the
// wall clock: the delay elapses when wait advances the timers, and the job then runs on the
// calling thread. The helpers that send input or advance time finish with drain, so a test can
// look at the settled view straight after them.
struct PaletteRig {
  // Has to stand above timers, whose initialiser takes it; members are built in the order they are
  // declared.
  ManualClock clock;
  std::shared_ptr<ManualTimerSource> timers = std::make_shared<ManualTimerSource>(clock);
  std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>();
  std::vector<std::string> events;
  std::vector<std::string> searches;
  ArchiveSearchResult answer;
  std::optional<std::string> failure;
  // Declared last so that it is destroyed first, while the lists its callbacks write to still
  // exist.
  std::unique_ptr<CommandPaletteView> view;

  // The callbacks made here capture this, so the rig must not be moved. Commands beyond the end of
  // subtitles get "About " and their title, which with an empty list means all of them.
  explicit PaletteRig(std::vector<std::pair<std::string, CommandSection>> commands = {
                          {"Run Research Brief", CommandSection::actions},
                          {"Check Alerts Now", CommandSection::actions},
                          {"Open Home", CommandSection::navigate},
                          {"Open Charts", CommandSection::navigate}},
                      std::vector<std::string> subtitles = {}) {
    std::vector<CommandItem> items;
    for (std::size_t index = 0; index < commands.size(); ++index) {
      const auto &[title, section] = commands[index];
      const std::string name = title;
      const std::string subtitle = index < subtitles.size() ? subtitles[index] : "About " + title;
      items.push_back(makeCommand(title, subtitle, section, "play.fill", [this, name] { events.push_back("run " + name); }));
    }
    PaletteEnvironment environment;
    environment.defaults = defaults;
    environment.timers = timers;
    // Running the job at once makes the search finish inside the timer's callback, with no thread
    // to wait for.
    environment.executor = [](std::function<void()> job) { job(); };
    // Answer and failure are read when the search runs, not when it is scheduled, so a test can
    // set them after typing and before wait. A failure takes precedence and is thrown.
    environment.search = [this](const std::string &query, const CancelToken &) {
      searches.push_back(query);
      if (failure)
        throw std::runtime_error(*failure);
      return answer;
    };
    view = std::make_unique<CommandPaletteView>(std::move(items), std::move(environment), [this] { events.push_back("close"); });
    view->resize(700, 560);
    view->show();
    // Key input and the focus checks depend on the window being active.
    view->activateWindow();
    drain();
  }

  PaletteTextField &field() { return *view->searchField(); }
  // Sends real key events to the field, so the text is appended to what is there and takes the
  // same path as a user's typing. setQuery goes through the view and replaces the whole text.
  void type(const char *text) {
    QTest::keyClicks(&field(), QString::fromUtf8(text));
    drain();
  }
  void setQuery(const char *text) {
    view->setQuery(QString::fromUtf8(text));
    drain();
  }
  // Arrows, Return and Escape go to the text field as well, since it keeps the focus while the
  // list is being used.
  void key(Qt::Key key) {
    QTest::keyClick(&field(), key);
    drain();
  }
  void wait(std::chrono::milliseconds by) {
    timers->advance(by);
    drain();
  }
  QLabel *label(const char *name) { return view->findChild<QLabel *>(name); }
  // False both for a widget that does not exist and for one that is hidden, itself or through a
  // parent.
  bool visible(const char *name) {
    QWidget *widget = view->findChild<QWidget *>(name);
    return widget && widget->isVisible();
  }
  std::vector<std::string> rowNames() {
    std::vector<std::string> names;
    for (QWidget *row : view->rows())
      names.push_back(row->accessibleName().toStdString());
    return names;
  }
  // Reads the mark from the row widgets instead of asking the model, so it checks that the view
  // shows the selection. Gives the first marked row, or -1 if there is none.
  int selectedRow() {
    for (std::size_t i = 0; i < view->rows().size(); ++i) {
      QWidget *row = view->rows()[i];
      const auto *command = qobject_cast<PaletteCommandRow *>(row);
      const auto *archive = qobject_cast<PaletteArchiveRow *>(row);
      if ((command && command->isSelected()) || (archive && archive->isSelected()))
        return static_cast<int>(i);
    }
    return -1;
  }
};

// The hits carry different ids and titles, the first with a record of several lines for the detail
// sheet, and the warning shows that hits and warnings can come together.
ArchiveSearchResult twoHits() {
  return {{{"Market workspaces|W1", "NVDA semis", "Market workspaces", "{\n  \"id\" : \"W1\"\n}"},
           {"Research decisions|T1", "NVDA thesis", "Research decisions", "{}"}},
          {"Workspace index: offline"}};
}

TEST(CommandPaletteView, TakesFocusAndFiltersAsYouType) {
  PaletteRig rig;
  EXPECT_EQ(QApplication::focusWidget(), &rig.field());
  EXPECT_EQ(rig.field().placeholderText().toStdString(), "Search commands, tickers and local archives");
  EXPECT_FALSE(rig.visible("palette_match_count")) << "no count without a query";
  EXPECT_EQ(rig.rowNames().size(), 4u);

  rig.type("open");
  EXPECT_EQ(rig.view->model().query(), "open");
  // A command row's accessible name joins title and subtitle with a full stop.
  EXPECT_EQ(rig.rowNames(), (std::vector<std::string>{"Open Home. About Open Home", "Open Charts. About Open Charts"}));
  EXPECT_EQ(rig.label("palette_match_count")->text().toStdString(), "2");
  EXPECT_EQ(rig.label("palette_match_count")->accessibleName().toStdString(), "2 matches");

  // The field still holds "open", so the query becomes "openzzz".
  rig.type("zzz");
  EXPECT_TRUE(rig.rowNames().empty());
  EXPECT_TRUE(rig.visible("palette_empty_state"));
  EXPECT_EQ(rig.label("palette_match_count")->text().toStdString(), "0");

  rig.view->setQuery("   ");
  EXPECT_EQ(rig.field().text().toStdString(), "   ");
  EXPECT_EQ(rig.rowNames().size(), 4u) << "spaces list as the empty query";
  // The count depends on the text as typed: three spaces show it, although they list the same four
  // commands as no text.
  EXPECT_TRUE(rig.visible("palette_match_count"));
  EXPECT_EQ(rig.label("palette_match_count")->text().toStdString(), "4");
}

TEST(CommandPaletteView, ArrowsMoveTheSelectionAndReturnRunsIt) {
  PaletteRig rig;
  EXPECT_EQ(rig.selectedRow(), 0);
  rig.key(Qt::Key_Up);
  EXPECT_EQ(rig.selectedRow(), 0);
  rig.key(Qt::Key_Down);
  rig.key(Qt::Key_Down);
  EXPECT_EQ(rig.selectedRow(), 2);
  // The return mark follows the selection: visible on the selected row and hidden on the first,
  // which has lost it.
  EXPECT_TRUE(rig.view->rows()[2]->findChild<QLabel *>("palette_return_mark")->isVisible());
  EXPECT_FALSE(rig.view->rows()[0]->findChild<QLabel *>("palette_return_mark")->isVisible());

  rig.type("x");
  EXPECT_EQ(rig.view->model().selectedIndex(), 0) << "typing selects the first row again";
  rig.field().clear();
  rig.view->setQuery("");
  // With no recents stored the rows start with the Actions section, so one step down from the
  // first row is Check Alerts Now.
  rig.key(Qt::Key_Down);
  rig.key(Qt::Key_Return);
  EXPECT_EQ(rig.events, (std::vector<std::string>{"run Check Alerts Now", "close"}));
  EXPECT_EQ(rig.defaults->textValue("commandPalette.recents"), "Check Alerts Now");
}

TEST(CommandPaletteView, EveryRowAndItsReturnMarkFitInsideTheList) {
  // The shell's own commands: enough rows for the list to scroll, and screen purposes as subtitles, some
  // longer than the card is wide; plus a title that is too.
  std::vector<std::pair<std::string, CommandSection>> commands;
  std::vector<std::string> subtitles;
  for (const SidebarItem item : sidebarNavigationOrder()) {
    commands.emplace_back("Open " + std::string(title(item)), CommandSection::navigate);
    // An item without a guide gets a fixed text, so that its row has a subtitle too.
    const auto itemGuide = guide(item);
    subtitles.emplace_back(itemGuide ? std::string(itemGuide->purpose) : "Preferences, keys and models");
  }
  commands.emplace_back("Chart a ticker whose name runs on far longer than any palette card could ever show in one line",
                        CommandSection::actions);
  subtitles.emplace_back("Ticker in the current research basket");
  PaletteRig rig(commands, subtitles);
  const QScrollArea *list = rig.view->findChild<QScrollArea *>("palette_results");
  ASSERT_NE(list, nullptr);
  // Rows are measured against the viewport, because the visible scroll bar takes its width from
  // the list.
  const QWidget *viewport = list->viewport();
  // The size the shell gives the overlay inside its smallest window, and the card's largest.
  for (const QSize size : {rig.view->sizeHint().boundedTo(QSize(1180, 760)), QSize(700, 560)}) {
    SCOPED_TRACE(size.width());
    rig.view->resize(size);
    // Puts the selection back on row 0, so that in the second size the loop index and the selected
    // row agree again.
    rig.setQuery("");
    // Without a scroll bar the width check would miss the case it is meant for, so this is a
    // precondition.
    ASSERT_TRUE(list->verticalScrollBar()->isVisible());
    for (std::size_t index = 0; index < rig.view->rows().size(); ++index) {
      // Row 0 is selected already; one Down per further row keeps the selection on the row being
      // measured, which is the one that shows the mark.
      if (index > 0)
        rig.key(Qt::Key_Down);
      QWidget *row = rig.view->rows()[index];
      SCOPED_TRACE(row->accessibleName().toStdString());
      const QRect rowArea(row->mapTo(viewport, QPoint(0, 0)), row->size());
      // QRect::right() is the last column inside the rectangle, so a row that exactly fills a
      // viewport 600 wide ends at 599.
      EXPECT_LE(rowArea.right(), viewport->width() - 1);
      const QLabel *mark = row->findChild<QLabel *>("palette_return_mark");
      ASSERT_TRUE(mark->isVisible());
      const QRect markArea(mark->mapTo(row, QPoint(0, 0)), mark->size());
      EXPECT_LE(markArea.right(), row->width() - 1);
      // The mark must be at least as wide as its text, or the layout would have squeezed it to
      // make room for a long title.
      EXPECT_GE(mark->width(), mark->fontMetrics().horizontalAdvance(mark->text()));
      for (const QLabel *text : row->findChildren<QLabel *>()) {
        if (text != mark) {
          // The last column of each other label has to lie left of the mark, so long texts give
          // way instead of running under it.
          EXPECT_LE(text->mapTo(row, QPoint(text->width() - 1, 0)).x(), markArea.left() - 1) << text->text().toStdString();
        }
      }
    }
    // Saves a picture per size when the variable names a folder; without it the test writes
    // nothing.
    if (const QByteArray folder = qgetenv("LV_SCREENSHOT_DIR"); !folder.isEmpty())
      rig.view->grab().save(QString::fromLocal8Bit(folder) + QString("/palette-%1.png").arg(size.width()));
  }
}

TEST(CommandPaletteView, TheCardStandsOnTheScrimWithoutADarkerBoxAroundIt) {
  PaletteRig rig;
  const QSize size = rig.view->size();
  const QColor ground(40, 60, 80);
  QImage picture(size, QImage::Format_ARGB32_Premultiplied);
  // A known colour stands in for what lies under the palette, so anything painted over it can be
  // measured.
  picture.fill(ground);
  // DrawChildren without DrawWindowBackground leaves out the window's own backing, which would
  // otherwise cover the ground colour.
  rig.view->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
  // The card's margin, beyond the reach of its shadow: what lies under the palette shows unchanged.
  const struct {
    const char *where;
    QPoint at;
  } margins[] = {
      {"top left corner", QPoint(3, 3)},
      {"above the card", QPoint(size.width() / 2, 4)},
      {"left of the card", QPoint(4, size.height() / 2)},
      {"bottom right corner", QPoint(size.width() - 4, size.height() - 4)},
  };
  for (const auto &margin : margins) {
    SCOPED_TRACE(margin.where);
    const QColor shown = picture.pixelColor(margin.at);
    // The differences of the three channels are added up: rgb(41,61,81) is off by 3 and passes,
    // rgb(42,61,81) is off by 4 and fails.
    EXPECT_LE(std::abs(shown.red() - ground.red()) + std::abs(shown.green() - ground.green()) +
                  std::abs(shown.blue() - ground.blue()),
              3)
        << "rgb(" << shown.red() << "," << shown.green() << "," << shown.blue() << ")";
  }
}

TEST(CommandPaletteView, TheSearchFieldHasNoBoxOfItsOwnOnTheSearchBar) {
  // Under the program's own style sheet and palette, as the shell shows the palette.
  const QPalette savedPalette = QApplication::palette();
  const QString savedSheet = qApp->styleSheet();
  applyAppStyle(*qApp);
  // Declared before the rig, so it runs after the view is gone. The style is application-wide and
  // would otherwise carry over into later tests.
  const auto restore = qScopeGuard([&] {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    qApp->setStyleSheet(savedSheet);
    QApplication::setPalette(savedPalette);
  });
  // Built after applyAppStyle, so the view is created under the program's style from the start.
  PaletteRig rig;
  QImage picture(rig.view->size(), QImage::Format_ARGB32_Premultiplied);
  picture.fill(QColor(40, 60, 80));
  rig.view->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
  const QWidget &field = rig.field();
  // Past the placeholder's end inside the field, and the search bar just below the field.
  const QPoint inside = field.mapTo(rig.view.get(), QPoint(field.width() - 4, field.height() / 2));
  // Both points share a column and differ in height alone; five pixels below the field is still
  // the search bar.
  const QPoint below = field.mapTo(rig.view.get(), QPoint(field.width() - 4, field.height() + 5));
  const QColor a = picture.pixelColor(inside);
  const QColor b = picture.pixelColor(below);
  // The same summed tolerance of 3 as for the card's margin: the field must blend into the bar,
  // whatever the bar's colour is.
  EXPECT_LE(std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()), 3)
      << "field rgb(" << a.red() << "," << a.green() << "," << a.blue() << "), bar rgb(" << b.red() << "," << b.green()
      << "," << b.blue() << ")";
}

TEST(CommandPaletteView, EscapeClosesWithoutRunning) {
  PaletteRig rig;
  rig.type("open");
  rig.key(Qt::Key_Escape);
  // Exactly one event: no command ran, and a single press was enough although text was typed.
  EXPECT_EQ(rig.events, std::vector<std::string>{"close"});
  EXPECT_EQ(rig.field().text().toStdString(), "open") << "the text is not cleared first";
}

TEST(CommandPaletteView, AClickRunsTheCommand) {
  PaletteRig rig;
  // The row is used as a plain button, so the click reaches it without the selection being moved
  // there first.
  auto *row = qobject_cast<QAbstractButton *>(rig.view->rows()[3]);
  ASSERT_NE(row, nullptr);
  row->click();
  EXPECT_EQ(rig.events, (std::vector<std::string>{"run Open Charts", "close"}));
}

TEST(CommandPaletteView, SearchesTheArchivesOnceTheQueryRests) {
  PaletteRig rig;
  // The indicator is on from the moment a search is due, before the delay has passed and the
  // search has run.
  EXPECT_TRUE(rig.visible("palette_search_progress")) << "the first search runs for the empty query";
  rig.wait(250ms);
  EXPECT_EQ(rig.searches, std::vector<std::string>{""});
  EXPECT_FALSE(rig.visible("palette_search_progress"));

  rig.answer = twoHits();
  // Each letter restarts the delay. After the third wait 300 ms have passed since "n" but just 100
  // ms since "d", so no search has run yet.
  for (const char *letter : {"n", "v", "d"}) {
    rig.type(letter);
    EXPECT_TRUE(rig.visible("palette_search_progress"));
    rig.wait(100ms);
  }
  EXPECT_EQ(rig.searches, std::vector<std::string>{""}) << "nothing while typing";
  rig.wait(250ms);
  // The two shorter queries "n" and "nv" were dropped; one search runs, with the text as it stood
  // when typing stopped.
  EXPECT_EQ(rig.searches, (std::vector<std::string>{"", "nvd"}));
  EXPECT_FALSE(rig.visible("palette_search_progress"));
  EXPECT_TRUE(rig.visible("palette_archives_header"));
  EXPECT_FALSE(rig.visible("palette_empty_state")) << "archive hits alone are not an empty result";
  // No command matches "nvd", so both rows are archive hits, named by their titles alone.
  EXPECT_EQ(rig.rowNames(), (std::vector<std::string>{"NVDA semis", "NVDA thesis"}));
  EXPECT_EQ(rig.label("palette_match_count")->text().toStdString(), "2");
  ASSERT_NE(rig.label("palette_warning"), nullptr);
  EXPECT_EQ(rig.label("palette_warning")->text().toStdString(), "Workspace index: offline");

  // The previous hits stay until the next result is stored.
  rig.answer = {};
  // The query is now "nvda" and its search is still waiting, so the list keeps the rows found for
  // "nvd".
  rig.type("a");
  EXPECT_EQ(rig.rowNames().size(), 2u);
  rig.wait(250ms);
  EXPECT_TRUE(rig.rowNames().empty());
  // The warning label is removed, not just hidden, so the lookup finds nothing.
  EXPECT_EQ(rig.label("palette_warning"), nullptr);
}

TEST(CommandPaletteView, AFailedSearchIsOneWarningAndTheCommandsStay) {
  PaletteRig rig;
  // Makes the scripted search throw; the exception's text is what the warning shows.
  rig.failure = "Archive folder unreadable.";
  rig.type("open");
  rig.wait(250ms);
  ASSERT_NE(rig.label("palette_warning"), nullptr);
  EXPECT_EQ(rig.label("palette_warning")->text().toStdString(), "Archive folder unreadable.");
  // Both commands matching "open" stay listed, as the failure concerns the archives alone.
  EXPECT_EQ(rig.rowNames().size(), 2u);
  EXPECT_FALSE(rig.visible("palette_search_progress"));
}

TEST(CommandPaletteView, ReturnOnAnArchiveRowOpensItsRecord) {
  // The one command does not match "nvda", so the rows are just the two hits and row 0 is the
  // first of them.
  PaletteRig rig({{"Open Home", CommandSection::navigate}});
  rig.answer = twoHits();
  rig.type("nvda");
  rig.wait(250ms);
  ASSERT_EQ(rig.view->rows().size(), 2u);
  rig.key(Qt::Key_Down);
  EXPECT_EQ(rig.selectedRow(), 1);
  // Back up to row 0, so Return opens the first hit, whose record has several lines.
  rig.key(Qt::Key_Up);
  rig.key(Qt::Key_Return);
  ArchiveHitSheet *sheet = rig.view->detailSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(rig.events.empty()) << "opening a hit keeps the palette open";
  EXPECT_EQ(sheet->findChild<QLabel *>("archive_detail_title")->text().toStdString(), "NVDA semis");
  EXPECT_EQ(sheet->findChild<QLabel *>("archive_detail_category")->text().toStdString(),
            "Market workspaces \u00B7 frozen local record");
  // The record appears exactly as the search delivered it, line breaks and indentation included.
  EXPECT_EQ(sheet->recordText()->toPlainText().toStdString(), "{\n  \"id\" : \"W1\"\n}");
  EXPECT_TRUE(sheet->recordText()->isReadOnly());
  EXPECT_TRUE(sheet->recordText()->textInteractionFlags() & Qt::TextSelectableByMouse);
  ASSERT_TRUE(rig.view->model().selectedArchive().has_value());

  sheet->findChild<QAbstractButton *>("archive_detail_close")->click();
  drain();
  // Closing the sheet clears the opened hit in the model too, while the query and the selection
  // stay as they were.
  EXPECT_EQ(rig.view->detailSheet(), nullptr);
  EXPECT_FALSE(rig.view->model().selectedArchive().has_value());
  EXPECT_EQ(rig.view->model().query(), "nvda");
  EXPECT_EQ(rig.view->model().selectedIndex(), 0);
}

TEST(CommandPaletteView, ClosingCancelsThePendingSearch) {
  // Held by pointer like the view inside it. Just the view is destroyed below; the timers and the
  // search list live on to show whether anything still fires.
  auto rig = std::make_unique<PaletteRig>();
  rig->type("open");
  rig->view.reset();
  // Twice the wait that starts a search in the other tests, so a timer that survived the view
  // would show up here.
  rig->wait(500ms);
  EXPECT_TRUE(rig->searches.empty());
}

} // namespace
} // namespace lv
