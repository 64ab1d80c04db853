// Room beside a tool button's label for the arrow of the menu it opens.
#pragma once

class QString;
class QToolButton;

namespace lv {

// For a text-only button that opens its menu on a click (instant or delayed popup): the style draws
// the menu's arrow in the button's lower right corner without widening the button for it, so the
// arrow lands on the label's last letter. The label is centred, so this pads both edges by the
// arrow's width. Replaces the button's own style sheet, so call it on buttons that have none.
void leaveRoomForMenuArrow(QToolButton &button);

// Labels a menu button `prefix` followed by a name the user gave, the name elided at the tail past
// `nameWidth` pixels of the button's font so the button keeps to its column; "&" shows as itself.
// The tooltip holds the whole name (as plain text) while it is elided, and is empty otherwise.
void setMenuNameLabel(QToolButton &button, const QString &prefix, const QString &name, int nameWidth);

} // namespace lv
