// Stand-in screens for the families not built yet: the screen's title and what it is for.
#pragma once

#include "app/core/SceneContents.hpp"

#include <QWidget>

#include <string>

namespace lv {

// A centred title (and line of purpose, when given); objectName "placeholder_<identifier>".
SceneContentFactory placeholderScreen(std::string title, std::string identifier, std::string purpose = {});
// The placeholder of a sidebar item: its title and its guide's purpose.
SceneContentFactory placeholderScreenFor(SidebarItem item);

} // namespace lv
