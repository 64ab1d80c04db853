// Small widget helpers the two portfolio sections share: plain-text lines, error lines, rebuilt lists.
#pragma once

#include <QString>

#include <optional>

#include <string>

class QBoxLayout;
class QLabel;
class QLayout;
class QLineEdit;
class QWidget;

namespace lv {

// A plain-text label in the caption font; `selectable` lets the user copy it.
QLabel *sectionCaption(const std::string &text, QWidget *parent, bool selectable = false);
// The red, selectable error line, hidden until it has text.
QLabel *sectionErrorLine(QWidget *parent);
void showSectionError(QLabel *line, const std::optional<std::string> &error);
// Deletes every item of the layout and the widgets in it.
void clearSectionLayout(QLayout *layout);
// Sets the field's text only when it differs, so typing keeps its cursor.
void syncSectionField(QLineEdit *field, const std::string &text);

} // namespace lv
