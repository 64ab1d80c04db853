// Qt's own (non-native) save and open panels, run modally: the same dialog on every desktop, and one
// that tests can drive offscreen.
#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace lv {

inline constexpr const char *kSavePanelName = "file_save_panel";
inline constexpr const char *kOpenPanelName = "file_open_panel";

// Starts in `folder` proposing `suggestedName`; an empty `nameFilter` allows any file type. Asks
// before replacing a file. The chosen absolute path, or nothing when the user cancels.
std::optional<QString> runSavePanel(QWidget *parent, const QString &folder, const QString &suggestedName,
                                    const QString &nameFilter = {});
// One existing file matching `nameFilter` (for example "JSON (*.json)"), starting in `folder`;
// nothing when cancelled.
std::optional<QString> runOpenPanel(QWidget *parent, const QString &folder, const QString &nameFilter);

} // namespace lv
