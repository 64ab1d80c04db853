// How standard value fields take input once the application style is installed: the wheel steps
// only a field that holds focus (the page scrolls otherwise), and a typed whole date lands whole.
#include "app/kit/AppStyle.hpp"
#include "tests/app/kit/InstalledAppStyle.hpp"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyleFactory>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace lv {
namespace {

// The derived class adds nothing; it gives these tests a suite name of their own on top of the
// shared fixture.
class InstalledFieldInput : public test::InstalledAppStyle {};

// A page taller than its scroll area with the field near its top, as on the Research Lab.
struct ScrolledPage {
  // Destroying the area frees everything: it owns the page once setWidget is called, and the page
  // owns the field through its layout. A field passed in must therefore be made with new and not
  // deleted by the test.
  QScrollArea area;
  QWidget *page = new QWidget;
  QWidget *field;

  // The 2000 of spacing against a height of 300 ensures there is something to scroll. The wait
  // matters because a widget reports focus only in an active window. The check is non-fatal since
  // fatal ones cannot be used in a constructor.
  explicit ScrolledPage(QWidget *made) : field(made) {
    auto *column = new QVBoxLayout(page);
    column->addWidget(field);
    column->addSpacing(2000);
    area.setWidget(page);
    area.setWidgetResizable(true);
    area.resize(400, 300);
    area.show();
    area.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&area));
  }

  // An angle of -120 is one notch of a usual wheel turned down. The event is sent to the field; if
  // the field ignores it, Qt passes it on to the parents, and that is how the page gets to scroll.
  void turnWheelDownOverField() {
    const QPointF at(field->width() / 2.0, field->height() / 2.0);
    QWheelEvent turn(at, field->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(field, &turn);
    QApplication::processEvents();
  }
};

// Turning each kind of value into text lets one before-and-after comparison serve all three. Any
// other widget gives an empty string, which would always look unchanged, so a new kind of field
// needs a branch here.
QString fieldValue(QWidget *field) {
  if (auto *combo = qobject_cast<QComboBox *>(field))
    return combo->currentText();
  if (auto *date = qobject_cast<QDateEdit *>(field))
    return date->date().toString(Qt::ISODate);
  if (auto *spin = qobject_cast<QSpinBox *>(field))
    return QString::number(spin->value());
  return {};
}

TEST_F(InstalledFieldInput, TheWheelStepsOnlyAFocusedFieldAndScrollsThePageOtherwise) {
  // How the field came to hold focus, or not: a window that opens hands its first field focus, and a
  // screen just chosen hands its first field the keyboard, neither of which is the user choosing it.
  enum class Start { unfocused, focusedByTheOpeningWindow, focusedByTheProgram, clicked, tabbedInto };
  struct Kind {
    const char *what;
    // A factory rather than a widget, because each page destroys its field and every case needs a
    // fresh one.
    std::function<QWidget *()> make;
  };
  const Kind kinds[] = {
      {"drop-down",
       [] {
         auto *combo = new QComboBox;
         // The first entry is current at the start, so a wheel turn down has a next entry to move
         // to.
         combo->addItems({QStringLiteral("Net margin"), QStringLiteral("Annualized volatility"), QStringLiteral("Momentum")});
         return combo;
       }},
      {"spin box",
       [] {
         auto *box = new QSpinBox;
         box->setRange(0, 100);
         // The middle of the range, so a step is never swallowed by a limit.
         box->setValue(50);
         return box;
       }},
      {"date field", [] { return new QDateEdit(QDate(2025, 6, 2)); }},
  };
  struct Case {
    const char *what;
    Start start;
    bool steps;
  };
  const Case cases[] = {
      {"without focus", Start::unfocused, false},
      {"focused by its window opening", Start::focusedByTheOpeningWindow, false},
      {"focused by the program", Start::focusedByTheProgram, false},
      {"focused by a click", Start::clicked, true},
      {"reached with Tab", Start::tabbedInto, true},
  };
  for (const Kind &kind : kinds) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(kind.what) + " " + c.what);
      ScrolledPage page(kind.make());
      EXPECT_NE(page.field->focusPolicy(), Qt::WheelFocus) << "the wheel would focus it and then step it";
      switch (c.start) {
      case Start::unfocused:
        // The opening window may already have given the field focus, so it has to be taken away.
        page.field->clearFocus();
        break;
      // Nothing to do: the focus the window gave on opening is the case itself, and the check
      // after the switch confirms it is there.
      case Start::focusedByTheOpeningWindow:
        break;
      case Start::focusedByTheProgram:
        // Focus is cleared first because setting it on a widget that already has it sends no new
        // focus event, and the reason would never arrive. The click and Tab cases do the same and
        // differ only in the reason.
        page.field->clearFocus();
        page.field->setFocus(Qt::OtherFocusReason);
        break;
      case Start::clicked:
        page.field->clearFocus();
        page.field->setFocus(Qt::MouseFocusReason);
        break;
      case Start::tabbedInto:
        page.field->clearFocus();
        page.field->setFocus(Qt::TabFocusReason);
        break;
      }
      const bool focused = c.start != Start::unfocused;
      // Fatal, because the wheel result says nothing if the field did not start in the intended
      // state.
      ASSERT_EQ(page.field->hasFocus(), focused);
      const QString before = fieldValue(page.field);
      page.turnWheelDownOverField();
      // Value and scroll bar are checked together in both branches: a turn must do exactly one of
      // the two, never both or neither.
      if (c.steps) {
        EXPECT_NE(fieldValue(page.field), before) << "a field the user focused steps on the wheel";
        EXPECT_EQ(page.area.verticalScrollBar()->value(), 0);
      } else {
        EXPECT_EQ(fieldValue(page.field), before) << "changed without the user choosing the field";
        EXPECT_GT(page.area.verticalScrollBar()->value(), 0) << "the page did not scroll";
      }
      EXPECT_EQ(page.field->hasFocus(), focused) << "the wheel moved focus";
    }
  }
}

// Focus set by the program leaves the wheel to the page, but a later click or key in the same
// field must hand the wheel to the field, even though no new focus event comes.
TEST_F(InstalledFieldInput, AClickOrAKeyInAFieldTheProgramFocusedMakesItTheUsers) {
  struct Case {
    const char *what;
    std::function<void(QSpinBox &)> engage;
  };
  // The click lands 6 from the left edge, in the text and away from the step buttons at the other
  // end.
  const Case cases[] = {
      {"a click in its text", [](QSpinBox &box) { QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(6, box.height() / 2)); }},
      {"an arrow key", [](QSpinBox &box) { QTest::keyClick(&box, Qt::Key_Up); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto *box = new QSpinBox;
    box->setRange(0, 100);
    box->setValue(50);
    ScrolledPage page(box);
    box->clearFocus();
    box->setFocus(Qt::OtherFocusReason);
    c.engage(*box);
    // Read after the click or key, because the arrow key itself steps the value: 50 goes to 51 and
    // the wheel brings it back to 50, while after a click the wheel goes from 50 to 49.
    const int before = box->value();
    page.turnWheelDownOverField();
    EXPECT_EQ(box->value(), before - 1) << "the user's field steps on the wheel";
    EXPECT_EQ(page.area.verticalScrollBar()->value(), 0);
  }
}

// The rows vary what is selected when typing starts and how the date is written. A separator
// closes a short section, as in "2024-3-9", while "20250602" has to move on after four and two
// digits. Replacing only the day must keep the year and month.
TEST_F(InstalledFieldInput, TypingAWholeDateGivesThatDate) {
  enum class Start { wholeTextSelected, yearSelected, tabbedInto, daySelected };
  struct Case {
    const char *what;
    Start start;
    const char *typed;
    QDate expected;
  };
  const Case cases[] = {
      {"the whole text selected", Start::wholeTextSelected, "2025-06-02", QDate(2025, 6, 2)},
      {"the year selected by a click", Start::yearSelected, "2025-06-02", QDate(2025, 6, 2)},
      {"reached with Tab", Start::tabbedInto, "2025-06-02", QDate(2025, 6, 2)},
      {"digits without separators", Start::wholeTextSelected, "20250602", QDate(2025, 6, 2)},
      {"single-digit month and day", Start::wholeTextSelected, "2024-3-9", QDate(2024, 3, 9)},
      {"only the day replaced", Start::daySelected, "05", QDate(2026, 12, 5)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The year, month and day all differ from those of the whole dates typed, so a section that
    // was missed shows up in the result.
    QDateEdit field(QDate(2026, 12, 17));
    field.setCalendarPopup(true);
    field.setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    field.show();
    field.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&field));
    switch (c.start) {
    case Start::wholeTextSelected:
      field.setFocus(Qt::MouseFocusReason);
      field.selectAll();
      break;
    case Start::yearSelected:
      field.setFocus(Qt::MouseFocusReason);
      field.setSelectedSection(QDateTimeEdit::YearSection);
      break;
    // No selection is made here; what Tab focus selects by itself has to be enough for the typed
    // date to land.
    case Start::tabbedInto:
      field.setFocus(Qt::TabFocusReason);
      break;
    case Start::daySelected:
      field.setFocus(Qt::MouseFocusReason);
      field.setSelectedSection(QDateTimeEdit::DaySection);
      break;
    }
    // The characters arrive one key at a time, as from a user, so the field has to move between
    // sections while typing. Return then commits the text before the date is read.
    QTest::keyClicks(&field, QString::fromLatin1(c.typed));
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(field.date(), c.expected) << field.date().toString(Qt::ISODate).toStdString();
  }
}

} // namespace
} // namespace lv
