// Messages of the workspace failures.
#include "core/workspace/WorkspaceError.hpp"

namespace lv {

WorkspaceError::WorkspaceError(Kind kind, const std::string &message) : std::runtime_error(message), kind(kind) {}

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

} // namespace lv
