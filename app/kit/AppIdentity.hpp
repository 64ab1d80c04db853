// The program's desktop identity: one id names its desktop entry, icon, metainfo and bus identity.
#pragma once

#include <QIcon>

namespace lv {

// Reverse-DNS application id; the installed desktop entry is this id + ".desktop".
inline constexpr const char *kApplicationId = "org.lumbrevault.Lumbrevault";

// The program's icon: the icon theme's (what an installed copy put in hicolor), else the drawing built
// into the program, so a copy run from its build folder still shows its own picture; in each of the
// sizes desktops ask for. Needs the application object.
QIcon applicationIcon();

} // namespace lv
