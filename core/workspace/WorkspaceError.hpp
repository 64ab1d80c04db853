// The failure of a workspace operation; what() is the sentence shown after the operation's prefix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace lv {

class WorkspaceError : public std::runtime_error {
public:
  enum class Kind { unsupportedSchema, invalidWatchlist, watchlistNotFound, full };

  // "This workspace uses unsupported schema version <version>."
  static WorkspaceError unsupportedSchema(std::int64_t version);
  // "Invalid watchlist: <reason>"; also carries the strategy-preset and legacy-import refusals.
  static WorkspaceError invalidWatchlist(std::string reason);
  // "Watchlist <id> was not found."
  static WorkspaceError watchlistNotFound(std::string identifier);
  // What fills most of a full workspace.
  enum class Filler { watchlists, strategyPresets };
  // "The workspace would pass its <limit> limit; its watchlists fill most of it: shorten or delete a
  // watchlist." (or "its strategy presets … a strategy preset."). Nothing was written: the file
  // stays one the next load reads.
  static WorkspaceError full(std::size_t limit, Filler filler);

  Kind kind;
  std::int64_t version = 0; // unsupportedSchema only
  std::string text;         // the reason or the identifier

private:
  WorkspaceError(Kind kind, const std::string &message);
};

} // namespace lv
