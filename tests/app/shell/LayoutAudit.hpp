// Walks a laid-out window and names what it cuts: text that needs more room than its widget has, and
// widgets that lie outside the part of the window the user can see or scroll to.
#pragma once

#include <QString>

#include <set>
#include <string>

class QWidget;

namespace lv::testing {

// One line per fault, naming the widget by class, object name and named ancestors, with its text.
// Only widgets visible within `root` count; the window around `root` and every frame between clip them.
// A page (a scroll area that scrolls vertically across most of its window's width) that scrolls
// sideways is a fault too, whether its bar shows or not.
std::set<std::string> auditLayout(const QWidget &root);

// "QLabel 'title' in card < screen < main": the widget and the named widgets around it.
std::string describeWidget(const QWidget &widget);

} // namespace lv::testing
