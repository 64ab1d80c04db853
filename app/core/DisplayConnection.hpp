// Whether a display server answers at the address a display name gives, asked before Qt is.
#pragma once

#include <QString>

namespace lv {

// True when a connection to the X display `display` ("[host]:number[.screen]") opens: the local
// socket of ":n" and "unix:n" (the abstract one first, then /tmp/.X11-unix/Xn), TCP port 6000 + n
// of any other host, given two seconds. Only the socket is tried, not the server's authorisation.
// False for a name that is not of that form.
bool xDisplayAnswers(const QString &display);

// True when the Wayland socket `name` accepts a connection: an absolute path as it is, any other name
// inside `runtimeFolder` (XDG_RUNTIME_DIR); false without a runtime folder for a relative name.
bool waylandDisplayAnswers(const QString &name, const QString &runtimeFolder);

} // namespace lv
