// What a kit widget's text holds, which decides whether it may be elided.
#pragma once

namespace lv {

// The program's own words, shown whole, or a name the user gave, elided to the room there is with
// the whole name in its tooltip.
enum class ShownText { ownWords, userName };

} // namespace lv
