// Room beside a tool button's label for the arrow of the menu it opens.
#pragma once

class QToolButton;

namespace lv {

// For a text-only button that opens its menu on a click (instant or delayed popup): the style draws
// the menu's arrow in the button's lower right corner without widening the button for it, so the
// arrow lands on the label's last letter. This pads the right edge by the arrow's width. Replaces
// the button's own style sheet, so call it on buttons that have none.
void leaveRoomForMenuArrow(QToolButton &button);

} // namespace lv
