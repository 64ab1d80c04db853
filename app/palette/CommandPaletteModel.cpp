// The command palette's logic without any widget: scoring, sections, recents, selection and running.
#include "app/palette/CommandPaletteModel.hpp"

#include "core/foundation/Ids.hpp"
#include "core/foundation/Text.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "core/search/SearchText.hpp"

#include <algorithm>
#include <utility>

namespace lv {

namespace {

// The caller's sections, in the order they are listed; recents come before them when shown.
constexpr CommandSection kListedSections[] = {CommandSection::actions, CommandSection::navigate};

// recordRecent() stores its titles through this and recentKeys() splits the text at the same
// comma, so the separator must change in both places at once. The comma goes in only once text
// holds something: one key is stored bare, and no keys give an empty string.
std::string joined(const std::vector<std::string> &keys) {
  std::string text;
  for (const std::string &key : keys) {
    if (!text.empty())
      text += ',';
    text += key;
  }
  return text;
}

// Greedy in-order match of the query's characters: a character earns 20 when it is the first one and
// meets the text's first character, or when the last character skipped before it is a space.
std::optional<int> subsequenceScore(const std::string &text, const std::string &query) {
  // Both sides are compared cluster by cluster, so a character of several bytes counts once and is
  // never matched halfway.
  const std::vector<std::string> textCharacters = graphemeClusters(text);
  const std::vector<std::string> queryCharacters = graphemeClusters(query);
  std::size_t position = 0;
  int bonus = 0;
  int count = 0;
  // position only moves forward: each query character is sought after the previous match. "oc" in
  // "open charts" takes the o at 0 (20), then skips "pen " and takes the c after the space (20),
  // giving 200 + 40 + 2 = 242.
  for (std::size_t q = 0; q < queryCharacters.size(); ++q) {
    bool wordStart = q == 0;
    while (position < textCharacters.size() && textCharacters[position] != queryCharacters[q]) {
      // Overwritten at each skipped character, so the last one decides. With nothing skipped, a
      // later query character keeps false: the p of "op" in "open" earns no bonus.
      wordStart = textCharacters[position] == " ";
      ++position;
    }
    if (position >= textCharacters.size())
      return std::nullopt;
    ++count;
    if (wordStart)
      bonus += 20;
    ++position;
  }
  return 200 + bonus + count;
}

} // namespace

std::string_view displayTitle(CommandSection section) {
  switch (section) {
  case CommandSection::recent:
    return "Recent";
  case CommandSection::actions:
    return "Actions";
  case CommandSection::navigate:
    return "Navigate";
  }
  // Reached only by a value that matches none of the cases.
  return "";
}

// The id is made at each call, while the recents find a command by its title, so the title is what
// ties a command to its stored use. startsRun is not a parameter: a caller that needs it sets it
// on the returned item.
CommandItem makeCommand(std::string title, std::string subtitle, CommandSection section,
                        std::optional<std::string> systemImage, std::function<void()> action) {
  return CommandItem{uuidUpper(), std::move(title), std::move(subtitle), section, std::move(systemImage), std::move(action)};
}

// The tests run from strictest to loosest and the first that holds decides. Equal text is also a
// prefix and a prefix is also contained, so reordering them would hand out the lower score.
std::optional<int> commandTextScore(std::string_view text, std::string_view query) {
  if (query.empty())
    return 0;
  // Lower-cased, then composed, so canonically equivalent spellings compare equal.
  const std::string lowText = normalizedNFC(lowerCased(text));
  const std::string lowQuery = normalizedNFC(lowerCased(query));
  if (lowText == lowQuery)
    return 1000;
  if (lowText.starts_with(lowQuery))
    return 800;
  // The second search covers the whole text, so a later word start counts even when the first
  // occurrence lies inside a word: "chart" in "rechart chart" scores 600, "hart" in it 500.
  if (lowText.find(lowQuery) != std::string::npos)
    return lowText.find(" " + lowQuery) != std::string::npos ? 600 : 500;
  return subsequenceScore(lowText, lowQuery);
}

// The weight lets a title prefix (800, so 1200) beat an equal subtitle (1000), while a title that
// merely contains the query (500, so 750) loses to a subtitle prefix (800). The cut shows on odd
// scores: 243 becomes 364.
std::optional<int> commandScore(const CommandItem &item, std::string_view query) {
  const std::string trimmedQuery(trimmedSpacesAndTabs(query));
  std::optional<int> title = commandTextScore(item.title, trimmedQuery);
  if (title)
    title = *title * 3 / 2;
  const std::optional<int> subtitle = commandTextScore(item.subtitle, trimmedQuery);
  if (title && subtitle)
    return std::max(*title, *subtitle);
  return title ? title : subtitle;
}

CommandPaletteModel::CommandPaletteModel(std::vector<CommandItem> commands, UserDefaults &defaults,
                                         std::function<void()> close)
    : commands_(std::move(commands)), defaults_(defaults), close_(std::move(close)) {}

// Clearing the field, or leaving only spaces and tabs in it, takes picked_ back to false even
// after the selection was moved, so Return again holds back a command that starts a run.
void CommandPaletteModel::setQuery(std::string query) {
  query_ = std::move(query);
  selectedIndex_ = 0;
  picked_ = !trimmedSpacesAndTabs(query_).empty();
}

std::vector<DisplaySection> CommandPaletteModel::displaySections() const {
  std::vector<DisplaySection> sections;
  const std::string trimmedQuery(trimmedSpacesAndTabs(query_));
  if (trimmedQuery.empty()) {
    if (std::vector<const CommandItem *> recents = recentCommands(); !recents.empty())
      sections.push_back({CommandSection::recent, std::move(recents)});
    for (const CommandSection section : kListedSections) {
      DisplaySection shown{section, {}};
      for (const CommandItem &item : commands_)
        if (item.section == section)
          shown.items.push_back(&item);
      if (!shown.items.empty())
        sections.push_back(std::move(shown));
    }
    return sections;
  }

  std::vector<std::pair<int, const CommandItem *>> scored;
  for (const CommandItem &item : commands_)
    if (const auto score = commandScore(item, query_))
      scored.emplace_back(*score, &item);
  // Sorted once over all commands and split afterwards, so each section inherits the order. The
  // section still outranks the score: an action scoring 500 is listed above a navigate command
  // scoring 1500.
  std::stable_sort(scored.begin(), scored.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
  for (const CommandSection section : kListedSections) {
    DisplaySection shown{section, {}};
    for (const auto &[score, item] : scored)
      if (item->section == section)
        shown.items.push_back(item);
    if (!shown.items.empty())
      sections.push_back(std::move(shown));
  }
  return sections;
}

// selectedIndex_ counts through this list first and the archive hits after it, so the view must
// lay out its rows in the same order. The list is worked out anew at each call, scores included.
std::vector<const CommandItem *> CommandPaletteModel::flatItems() const {
  std::vector<const CommandItem *> items;
  for (const DisplaySection &section : displaySections())
    items.insert(items.end(), section.items.begin(), section.items.end());
  return items;
}

// A setting that was never stored reads as empty text, and dropping empty pieces turns that into
// no keys instead of one empty title.
std::vector<std::string> CommandPaletteModel::recentKeys() const {
  std::vector<std::string> keys;
  for (std::string &piece : splitText(defaults_.textValue(kCommandPaletteRecentsKey).value_or(""), ','))
    if (!piece.empty())
      keys.push_back(std::move(piece));
  return keys;
}

// A title that names no command now stays stored and still takes one of the five places, so its
// command shows up again among the recents if it is offered before newer titles push it out.
std::vector<const CommandItem *> CommandPaletteModel::recentCommands() const {
  std::vector<const CommandItem *> recents;
  for (const std::string &key : recentKeys()) {
    const auto found = std::find_if(commands_.begin(), commands_.end(), [&](const CommandItem &item) { return item.title == key; });
    if (found != commands_.end())
      recents.push_back(&*found);
  }
  return recents;
}

// The old entry is removed before the title goes in front, so a title is held once: A, B, C with C
// used again becomes C, A, B.
void CommandPaletteModel::recordRecent(const CommandItem &item) {
  std::vector<std::string> keys = recentKeys();
  std::erase(keys, item.title);
  keys.insert(keys.begin(), item.title);
  // Only a longer list is resized; resizing a shorter one would pad it with empty titles.
  if (keys.size() > kCommandPaletteRecentLimit)
    keys.resize(kCommandPaletteRecentLimit);
  defaults_.set(kCommandPaletteRecentsKey, joined(keys));
}

void CommandPaletteModel::moveSelection(int delta) {
  // Signed, so that a negative delta can be added and clamped. The early return keeps std::clamp
  // from getting an upper bound below its lower one.
  const int total = static_cast<int>(flatItems().size() + archiveResult_.hits.size());
  if (total < 1)
    return;
  selectedIndex_ = std::clamp(selectedIndex_ + delta, 0, total - 1);
  // Set even when the clamp left the index where it was: pressing Up on the first row counts as
  // choosing it.
  picked_ = true;
}

// Rows come first, then hits: with 8 rows and 3 hits, index 9 is hit 1. A hit is only stored here;
// the view opens its detail afterwards.
void CommandPaletteModel::executeSelected() {
  const std::vector<const CommandItem *> items = flatItems();
  const int rows = static_cast<int>(items.size());
  const int hits = static_cast<int>(archiveResult_.hits.size());
  if (selectedIndex_ >= rows && selectedIndex_ < rows + hits) {
    selectedArchive_ = archiveResult_.hits[static_cast<std::size_t>(selectedIndex_ - rows)];
    return;
  }
  // A new archive result can hold fewer hits than before without the index being moved, so the
  // selection may lie past the end.
  if (selectedIndex_ < 0 || selectedIndex_ >= rows)
    return;
  // The palette opens on a run (first of its actions, or the last command used): a second Return
  // after Ctrl+K must not start one the user never chose.
  const CommandItem &item = *items[static_cast<std::size_t>(selectedIndex_)];
  if (!returnRuns(item))
    return;
  execute(item);
}

// Recorded before the action runs, while item surely still exists. A click comes straight here and
// so skips the returnRuns() check. A command without an action is still recorded and closes the
// palette.
void CommandPaletteModel::execute(const CommandItem &item) {
  recordRecent(item);
  // A copy: the action may close the palette that owns the list.
  const std::function<void()> action = item.action;
  if (action)
    action();
  if (close_)
    close_();
}

// The previous result is left in place, so its hits stay listed and selectable until the new
// search ends.
std::uint64_t CommandPaletteModel::beginArchiveSearch() {
  searching_ = true;
  return ++newestSearch_;
}

// An older number leaves the searching flag alone too, because the flag then belongs to the newer
// search.
void CommandPaletteModel::finishArchiveSearch(std::uint64_t search, ArchiveSearchResult result) {
  if (search != newestSearch_)
    return;
  archiveResult_ = std::move(result);
  searching_ = false;
}

// The hits of the previous search are dropped along with its warnings.
void CommandPaletteModel::failArchiveSearch(std::uint64_t search, std::string description) {
  if (search != newestSearch_)
    return;
  archiveResult_ = ArchiveSearchResult{{}, {std::move(description)}};
  searching_ = false;
}

void CommandPaletteModel::abandonArchiveSearch(std::uint64_t search) {
  if (search != newestSearch_)
    return;
  searching_ = false;
}

} // namespace lv
