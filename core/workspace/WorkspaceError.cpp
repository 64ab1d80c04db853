// Messages of the workspace failures.
#include "core/workspace/WorkspaceError.hpp"

#include "core/foundation/Files.hpp"
#include "core/foundation/Text.hpp"

namespace lv {

// An identifier from a URL or a file may hold a NUL, where what() would stop: control characters are
// shown escaped. `text` keeps the value as given.
WorkspaceError::WorkspaceError(Kind kind, const std::string &message)
    : std::runtime_error(escapedControlCharacters(message)), kind(kind) {}

WorkspaceError WorkspaceError::unsupportedSchema(std::int64_t version) {
  WorkspaceError error(Kind::unsupportedSchema,
                       "This workspace uses unsupported schema version " + std::to_string(version) + ".");
  error.version = version;
  return error;
}

WorkspaceError WorkspaceError::invalidWatchlist(std::string reason) {
  WorkspaceError error(Kind::invalidWatchlist, "Invalid watchlist: " + reason);
  error.text = std::move(reason);
  return error;
}

WorkspaceError WorkspaceError::watchlistNotFound(std::string identifier) {
  WorkspaceError error(Kind::watchlistNotFound, "Watchlist " + identifier + " was not found.");
  error.text = std::move(identifier);
  return error;
}

WorkspaceError WorkspaceError::full(std::size_t limit, Filler filler) {
  const char *advice = nullptr;
  switch (filler) {
  case Filler::watchlists:
    advice = "its watchlists fill most of it: shorten or delete a watchlist.";
    break;
  case Filler::strategyPresets:
    advice = "its strategy presets fill most of it: shorten or delete a strategy preset.";
    break;
  }
  return WorkspaceError(Kind::full, "The workspace would pass its " + byteSizeText(limit) + " limit; " + advice);
}

} // namespace lv
