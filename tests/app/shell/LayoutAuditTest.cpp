// The layout audit on small hand-built windows: each cut it must name, and each fit it must pass.
#include "tests/app/shell/LayoutAudit.hpp"

#include "app/kit/KitText.hpp"
#include "tests/app/core/CoordinatorRig.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace lv {
namespace {

using namespace lv::testing;

// The rows below match on how this text begins ("A sentence", "A sentence far too long"), so a
// change to its opening words has to be carried into their expected strings.
const QString kLong = QStringLiteral("A sentence far too long for the narrow room it is given here");

// One row of the table. `build` fills an empty window before it is given the size `window`, so a
// limit that `build` sets on the window itself outlasts that resize.
struct AuditCase {
  const char *description;
  QSize window;
  std::function<void(QWidget &window)> build;
  const char *expected; // a part of the one finding, or empty when the window must pass
  // Left empty, no text counts as a user's name, so the allowance for an elided name cannot apply
  // to the row.
  std::vector<QString> userNames = {};
};

// Two names a user gave that open alike, as names of one person's lists and portfolios do.
const QString kListName = QStringLiteral("Zephyr & Watchlist of growth names");
const QString kBookName = QStringLiteral("Zephyr & Portfolio for income");

// Returns the label it was given, so a row can create, name and place one in a single expression.
// Findings quote the object name, which is how a row tells its own widget's fault.
QLabel *named(QLabel *label, const char *name) {
  label->setObjectName(name);
  return label;
}

// A column in the window holding `widget`, with the window's margins gone.
void holdIn(QWidget &window, QWidget *widget) {
  // Built on the window, the layout becomes the window's own, and a widget can have only one: call
  // this once per window. Widgets added to it become the window's children and are deleted with
  // it.
  auto *column = new QVBoxLayout(&window);
  column->setContentsMargins(0, 0, 0, 0);
  // The stretch that follows takes the height the widget does not ask for, so a label stays as
  // tall as its text needs instead of filling the window.
  column->addWidget(widget);
  column->addStretch(1);
}

// A scroll area of a column taller than any window here, whose least width is `width`.
QScrollArea *tallPage(const char *name, int width) {
  auto *area = new QScrollArea;
  area->setObjectName(name);
  // The content follows the viewport's size but never goes below its own minimum. A least width of
  // 500 in a 300 px window therefore leaves at least 200 px to scroll sideways, while 200 fits.
  area->setWidgetResizable(true);
  area->setFrameShape(QFrame::NoFrame);
  auto *content = new QWidget;
  content->setMinimumSize(width, 900);
  area->setWidget(content);
  return area;
}

// Passing rows stand beside failing ones that differ in little, so that an audit which is too
// strict shows up as well as one which is too lax. Rows copy kListName and kBookName while this
// array is initialised, so those constants must stay above it.
const AuditCase kCases[] = {
    {"a label that fits", {400, 100}, [](QWidget &window) { holdIn(window, named(new QLabel("Fits"), "short")); }, ""},
    {"a one-line label narrower than its text",
     {400, 100},
     [](QWidget &window) {
       QLabel *label = named(new QLabel(kLong), "cut_label");
       label->setMinimumWidth(0);
       // With the Ignored policy the layout disregards the width the text asks for. Otherwise the
       // label's minimum would hold the window wide enough and nothing would be cut.
       label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
       holdIn(window, label);
       // The fixed width wins over the row's 400 px when the test resizes the window, so the label
       // is laid out in 120 px.
       window.setFixedWidth(120);
     },
     "QLabel 'cut_label' in audit_window: text 'A sentence far too long"},
    {"a wrapped label held to one line",
     {200, 100},
     [](QWidget &window) {
       QLabel *label = named(new QLabel(kLong), "squeezed_label");
       label->setWordWrap(true);
       // Room for one line only, while the sentence wraps to several in a 200 px window.
       label->setFixedHeight(QFontMetrics(label->font()).height());
       holdIn(window, label);
     },
     "'squeezed_label'"},
    {"a wrapped label given its lines", {200, 200}, [](QWidget &window) {
       QLabel *label = named(new QLabel(kLong), "wrapped_label");
       label->setWordWrap(true);
       holdIn(window, label);
     },
     ""},
    // One line shrinks and then elides: the tail of a sentence is gone, not merely put off.
    {"a one-line kit label that elides a sentence", {120, 100}, [](QWidget &window) {
       auto *label = new FittingLabel(kLong, 0.9);
       label->setObjectName("fitting");
       holdIn(window, label);
     },
     "'fitting' in audit_window: cuts 'A sentence"},
    {"a one-line kit label that elides a name, whole in its tooltip",
     {120, 100},
     [](QWidget &window) {
       // No tooltip is set here, unlike on the plain label in the last row: if the name is elided,
       // the label itself has to supply the whole one.
       auto *label = new NameLabel(kListName, QFont(), Qt::white);
       label->setObjectName("fitting_name");
       holdIn(window, label);
     },
     "",
     {kListName, kBookName}},
    {"a drop-down whose open list runs past its window",
     {300, 100},
     [](QWidget &window) {
       auto *combo = new QComboBox;
       combo->setObjectName("wide_list");
       // The first item added becomes the current choice. "Choose" is short, so the closed box
       // cuts nothing and the fault lies in the open list alone.
       combo->addItem("Choose");
       combo->addItem(kLong + " " + kLong + " " + kLong);
       combo->setFixedWidth(120);
       holdIn(window, combo);
     },
     "QComboBox 'wide_list' in audit_window: its open list is"},
    {"a menu wider than its window",
     {300, 100},
     [](QWidget &window) {
       auto *button = new QPushButton("Layouts");
       button->setObjectName("wide_menu");
       // setMenu does not take ownership; the button owns the menu because it is its parent.
       auto *menu = new QMenu(button);
       menu->addAction(kLong + " " + kLong);
       button->setMenu(menu);
       holdIn(window, button);
     },
     "QPushButton 'wide_menu' in audit_window: its menu asks for"},
    {"a check box narrower than its text",
     {400, 100},
     [](QWidget &window) {
       auto *box = new QCheckBox(kLong);
       box->setObjectName("cut_box");
       // The cap on the box causes the cut: the window has 400 px to give.
       box->setMaximumWidth(100);
       holdIn(window, box);
     },
     "QCheckBox 'cut_box' in audit_window: text 'A sentence"},
    {"a combo box narrower than its choice",
     {400, 100},
     [](QWidget &window) {
       auto *combo = new QComboBox;
       combo->setObjectName("cut_combo");
       combo->addItem(kLong);
       combo->setFixedWidth(80);
       holdIn(window, combo);
     },
     "QComboBox 'cut_combo' in audit_window: choice 'A sentence"},
    {"a button past the window's right edge",
     {200, 100},
     [](QWidget &window) {
       auto *button = new QPushButton("Go", &window);
       button->setObjectName("off_edge");
       // Placed by hand, with no layout to move it. It spans 170 to 230 across a 200 px window,
       // which is 30 px too far, and 10 to 40 down a 100 px one, which fits: hence 30x0.
       button->setGeometry(170, 10, 60, 30);
     },
     "QPushButton 'off_edge' in audit_window 'Go': lies 30x0 px outside"},
    {"a column wider than a scroll area that cannot scroll sideways",
     {200, 120},
     [](QWidget &window) {
       auto *area = new QScrollArea;
       area->setObjectName("no_sideways");
       // The two buttons need at least 300 px in a 200 px window. With the bar off, the part of
       // the right one beyond the edge cannot be reached.
       area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
       area->setWidgetResizable(true);
       auto *content = new QWidget;
       auto *row = new QHBoxLayout(content);
       auto *left = new QPushButton("Left");
       left->setMinimumWidth(150);
       auto *right = new QPushButton("Right");
       right->setObjectName("hidden_right");
       right->setMinimumWidth(150);
       row->addWidget(left);
       row->addWidget(right);
       area->setWidget(content);
       holdIn(window, area);
     },
     "'hidden_right'"},
    // Reachable, but only sideways: the window is too narrow for its column all the same.
    {"the same column in a scroll area that scrolls", {200, 120}, [](QWidget &window) {
       // The bar policy stays at its default, which shows a bar when needed, so the same 300 px of
       // buttons can be scrolled to and the finding is about the strip instead of a button.
       auto *area = new QScrollArea;
       area->setWidgetResizable(true);
       auto *content = new QWidget;
       auto *row = new QHBoxLayout(content);
       for (const char *text : {"Left", "Right"}) {
         auto *button = new QPushButton(text);
         button->setMinimumWidth(150);
         row->addWidget(button);
       }
       area->setWidget(content);
       holdIn(window, area);
     },
     "of its content behind a sideways scroll bar"},
    {"a page that scrolls sideways as well as up and down",
     {300, 200},
     [](QWidget &window) { holdIn(window, tallPage("wide_page", 500)); },
     "QScrollArea 'wide_page' in audit_window: the page scrolls"},
    {"the same page when its content fits the width", {300, 200}, [](QWidget &window) {
       QScrollArea *page = tallPage("fitting_page", 200);
       // Needed for the row to pass: the next row has the same page without this line and is a
       // fault.
       page->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
       holdIn(window, page);
     },
     ""},
    {"a fitting page whose bar policy still lets it scroll sideways", {300, 200}, [](QWidget &window) {
       holdIn(window, tallPage("loose_page", 200));
     },
     "QScrollArea 'loose_page' in audit_window: the page may scroll sideways"},
    {"a page held taller than its content, which scrolls into blank page",
     {300, 200},
     [](QWidget &window) {
       auto *area = new QScrollArea;
       area->setObjectName("blank_end");
       area->setWidgetResizable(true);
       area->setFrameShape(QFrame::NoFrame);
       area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
       auto *content = new QWidget;
       auto *column = new QVBoxLayout(content);
       column->addWidget(new QLabel("Operator notes"));
       // The layout needs only one line of text, so nearly all of the 900 px is blank. The content
       // of tallPage is equally tall but has no layout, and its fitting page passes.
       content->setMinimumHeight(900);
       area->setWidget(content);
       holdIn(window, area);
     },
     "QScrollArea 'blank_end' in audit_window: scrolls"},
    {"a page of wrapping text as tall as the text at its width",
     {300, 200},
     [](QWidget &window) {
       auto *area = new QScrollArea;
       area->setWidgetResizable(true);
       area->setFrameShape(QFrame::NoFrame);
       area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
       auto *content = new QWidget;
       auto *column = new QVBoxLayout(content);
       // No height is set on the labels or the content, so the page's height comes from the text
       // as wrapped at the page's width.
       for (int line = 0; line < 12; ++line) {
         auto *label = new QLabel(kLong);
         label->setWordWrap(true);
         column->addWidget(label);
       }
       area->setWidget(content);
       holdIn(window, area);
     },
     ""},
    {"a label that shows one name whole, which opens as the other name does",
     {400, 100},
     [](QWidget &window) { holdIn(window, named(new QLabel(kBookName + " \u00b7 1 position"), "whole_name")); },
     "",
     {kListName, kBookName}},
    {"a label that shows a name cut without an ellipsis",
     {400, 100},
     [](QWidget &window) { holdIn(window, named(new QLabel("From " + kListName.left(24)), "cut_name")); },
     "QLabel 'cut_name' in audit_window: cuts the name",
     {kListName, kBookName}},
    {"a label that elides a name, whole in its tooltip",
     {400, 100},
     [](QWidget &window) {
       // The first 24 characters are "Zephyr & Watchlist of gr". A plain QLabel does not elide by
       // itself, so the ellipsis is added by hand; with the tooltip it sets this row apart from
       // the one before, which is a fault.
       QLabel *label = named(new QLabel("From " + kListName.left(24) + QChar(0x2026)), "elided_name");
       label->setToolTip(kListName);
       holdIn(window, label);
     },
     "",
     {kListName, kBookName}},
};

// A failing row needs at least one finding that contains its expected text, and further findings
// do not fail it. The next test is stricter and wants exactly one.
TEST(LayoutAudit, NamesEachCutAndPassesEachFit) {
  for (const AuditCase &auditCase : kCases) {
    auto window = std::make_unique<QWidget>();
    window->setObjectName("audit_window");
    auditCase.build(*window);
    window->resize(auditCase.window);
    // The audit counts only visible widgets, so a window never shown would let the passing rows
    // pass without testing anything.
    window->show();
    drainEvents();
    const std::set<std::string> findings = auditLayout(*window, AuditContext{auditCase.userNames});
    std::string all;
    for (const std::string &finding : findings)
      all += "\n  " + finding;
    // Passing rows are settled here because a search for an empty string succeeds in any finding,
    // which would turn their meaning round.
    if (std::string(auditCase.expected).empty()) {
      EXPECT_TRUE(findings.empty()) << auditCase.description << ":" << all;
      continue;
    }
    // Hides the helper of the same name for the rest of the loop body.
    bool named = false;
    for (const std::string &finding : findings)
      named = named || finding.find(auditCase.expected) != std::string::npos;
    EXPECT_TRUE(named) << auditCase.description << ": expected a finding with \"" << auditCase.expected << "\", got:"
                       << all;
  }
}

// Names a user gave may open alike ("Zephyr & Watchlist …", "Zephyr & Portfolio …"): a label that
// shows one of them whole cuts none, while one that stops inside a name still does.
TEST(LayoutAudit, TellsNamesThatOpenAlikeApart) {
  const QString list = QStringLiteral("Zephyr & Watchlist of quality compounders");
  const QString book = QStringLiteral("Zephyr & Portfolio of dividend payers");
  struct Case {
    const char *description;
    QString shown;
    const char *expected; // a part of the one finding, or empty when the label must pass
  };
  // The names share "Zephyr & ", their first 9 characters. book.left(22) is "Zephyr & Portfolio of
  // ", cut well after that, so it can only be the second name, and the whole first name beside it
  // must not excuse the cut.
  const Case cases[] = {
      {"one name whole", list, ""},
      {"both names whole", list + " / " + book, ""},
      {"one name whole, the other cut without an ellipsis", list + " / " + book.left(22), "cuts the name in"},
      {"a name cut after its shared start", QStringLiteral("Zephyr & Watchlist of qual"), "cuts the name in"},
  };
  AuditContext context;
  context.userNames = {list, book};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    QWidget window;
    window.setObjectName("audit_window");
    holdIn(window, named(new QLabel(c.shown), "name_label"));
    // The longest text is 81 characters (41 + 3 + 37), which 900 px is to hold whole, so that a
    // finding comes from the text itself and not from a narrow label.
    window.resize(900, 100);
    window.show();
    drainEvents();
    const std::set<std::string> findings = auditLayout(window, context);
    std::string all;
    for (const std::string &finding : findings)
      all += "\n  " + finding;
    if (std::string(c.expected).empty()) {
      EXPECT_TRUE(findings.empty()) << all;
      continue;
    }
    // An assertion and not an expectation, because the next line reads the first finding and an
    // empty set has none. A failure here also ends the test before the remaining cases.
    ASSERT_EQ(findings.size(), 1u) << all;
    EXPECT_NE(findings.begin()->find(c.expected), std::string::npos) << all;
  }
}

} // namespace
} // namespace lv
