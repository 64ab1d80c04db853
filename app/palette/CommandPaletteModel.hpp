// The command palette's logic without any widget: scoring, sections, recents, selection and running.
#pragma once

#include "app/palette/CommandItem.hpp"
#include "core/search/ArchiveSearchResult.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

class UserDefaults;

inline constexpr std::string_view kCommandPaletteRecentsKey = "commandPalette.recents";
inline constexpr std::size_t kCommandPaletteRecentLimit = 5;

// How well one text matches a query: 0 for an empty query, 1000 equal, 800 prefix, 600 after a
// space, 500 inside, else 200 + 20 per word-start character + matched characters for an in-order
// subsequence of characters; nothing when the query's characters do not all occur in order.
// Case is ignored (full Unicode lower-casing), nothing else is folded.
std::optional<int> commandTextScore(std::string_view text, std::string_view query);
// A command against the query trimmed of spaces and tabs: the larger of its title's score times
// 1.5 (cut to a whole number) and its subtitle's score; nothing when neither matches.
std::optional<int> commandScore(const CommandItem &item, std::string_view query);

struct DisplaySection {
  CommandSection section;
  std::vector<const CommandItem *> items;
};

// Lives while the palette is on screen and is driven from the GUI thread. Items are handed out as
// pointers into the command list, which never changes after construction.
class CommandPaletteModel {
public:
  // `close` sets the caller's presented flag to false.
  CommandPaletteModel(std::vector<CommandItem> commands, UserDefaults &defaults, std::function<void()> close);

  const std::vector<CommandItem> &commands() const { return commands_; }
  const std::string &query() const { return query_; }
  // Any change, even to the same text, selects the first row again.
  void setQuery(std::string query);
  int selectedIndex() const { return selectedIndex_; }

  // Empty query (after trimming spaces and tabs): recents, then actions, then navigate, each in the
  // caller's order. Otherwise the scored commands, best first (ties keep the caller's order),
  // grouped into actions then navigate. Empty sections are left out.
  std::vector<DisplaySection> displaySections() const;
  // The rows of displaySections() in order; a recent command appears twice.
  std::vector<const CommandItem *> flatItems() const;
  // The stored titles, most recent first.
  std::vector<std::string> recentKeys() const;
  // The first command of each recent title; titles naming no command are skipped.
  std::vector<const CommandItem *> recentCommands() const;
  // Puts the title first among the recents, keeping at most five.
  void recordRecent(const CommandItem &item);

  // Moves within the command rows and then the archive hits, without wrapping.
  void moveSelection(int delta);
  // A command row: recorded, run, then the palette closes. An archive row: its detail opens and the
  // palette stays. A selection past the rows does nothing, and so does a command that starts a run
  // while the selection is the one the palette opened on (no query typed, no row moved to).
  void executeSelected();
  // Whether Return on this command's row runs it now (see executeSelected).
  bool returnRuns(const CommandItem &item) const { return !item.startsRun || picked_; }
  // A click on a command row.
  void execute(const CommandItem &item);
  // Escape: the palette closes and nothing runs.
  void close() const {
    if (close_)
      close_();
  }

  const ArchiveSearchResult &archiveResult() const { return archiveResult_; }
  const std::optional<ArchiveSearchHit> &selectedArchive() const { return selectedArchive_; }
  void setSelectedArchive(std::optional<ArchiveSearchHit> hit) { selectedArchive_ = std::move(hit); }
  bool isSearching() const { return searching_; }

  // Archive searches are numbered; only the newest one may store its result or clear the searching
  // flag, so a superseded search that ends late changes nothing.
  std::uint64_t beginArchiveSearch();
  void finishArchiveSearch(std::uint64_t search, ArchiveSearchResult result);
  // The search failed: its result is one warning, the error's description.
  void failArchiveSearch(std::uint64_t search, std::string description);
  // The search was cancelled: the previous result stays.
  void abandonArchiveSearch(std::uint64_t search);

private:
  std::vector<CommandItem> commands_;
  UserDefaults &defaults_;
  std::function<void()> close_;
  std::string query_;
  int selectedIndex_ = 0;
  bool picked_ = false; // the user typed a query or moved the selection since the palette opened
  ArchiveSearchResult archiveResult_;
  std::optional<ArchiveSearchHit> selectedArchive_;
  bool searching_ = false;
  std::uint64_t newestSearch_ = 0;
};

} // namespace lv
