// The one-time, read-only import of watchlists, presets and selections from the legacy database.
#pragma once

#include "core/workspace/WorkspaceSnapshot.hpp"

#include <filesystem>

namespace lv {

// Reads a scratch copy of the database with its -wal and -shm files (opened read-only, so rows the old
// program committed only to its log are read too; the original is never changed) and returns a schema-2
// snapshot: watchlists and presets most recently updated first, carried over as stored (tickers not
// cleaned), and the last selections from the 'app_state' setting when they name an imported entry,
// else the first entry of each list. A text that is not UTF-8 has its broken bytes replaced with U+FFFD
// and its row logged. Throws WorkspaceError::invalidWatchlist when the database cannot
// be copied, opened, queried or stepped, or holds an incomplete row; JsonSyntaxError / JsonDecodeError when a
// ticker list or the app state is not the JSON it should be. Nothing partial is returned.
WorkspaceSnapshot importLegacyWorkspace(const std::filesystem::path &database);

} // namespace lv
