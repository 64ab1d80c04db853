// Walks a laid-out window and names what it cuts: text that needs more room than its widget has, and
// widgets that lie outside the part of the window the user can see or scroll to.
#pragma once

#include <QString>

#include <set>
#include <string>
#include <vector>

class QWidget;

namespace lv::testing {

// What the window shows that the user wrote.
struct AuditContext {
  // Names the user gave (lists, portfolios, layouts, notes): where one does not fit it is elided,
  // with the whole name in the widget's tooltip. Every other short text must show whole.
  std::vector<QString> userNames;
};

// One line per fault, naming the widget by class, object name and named ancestors, with its text.
// Only widgets visible within `root` count; the window around `root` and every frame between clip them.
// A page (a scroll area across most of its window's width that scrolls vertically or fills most of
// its height) that scrolls sideways is a fault too, whether its bar shows or not; so is a strip that
// hides part of its content behind a sideways bar. Kit labels and drop-downs that elide may elide
// only a user's name (with its tooltip) or a long text at the limit of its several lines; a one-line
// kit label that elides any other text is a fault. A drop-down's open list and a button's menu
// stay within the window they open from.
std::set<std::string> auditLayout(const QWidget &root, const AuditContext &context = {});

// "QLabel 'title' in card < screen < main": the widget and the named widgets around it.
std::string describeWidget(const QWidget &widget);

} // namespace lv::testing
