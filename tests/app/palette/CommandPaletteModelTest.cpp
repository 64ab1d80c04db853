// The palette's sections, recents, selection, running and the archive search's result rules.
#include "app/palette/CommandPaletteModel.hpp"

#include "core/foundation/UserDefaults.hpp"

#include <gtest/gtest.h>

namespace lv {
namespace {

// Tests the palette model without a view: what it lists for a query, how it keeps recents and the
// selection, and which archive results it accepts. The rig gives the model its own UserDefaults,
// and the commands and the close callback append to one event list, so a test can check the order
// in which things happen. Archive searches are played by hand: beginArchiveSearch returns a number
// and finish, fail or abandon hand it back, so a test can answer them in whatever order it needs.
struct Rig {
  UserDefaults defaults;
  std::vector<std::string> events;
  std::unique_ptr<CommandPaletteModel> model;

  // The command actions and the close callback capture this, so a rig has to stay at the address
  // where it was built.
  explicit Rig(std::vector<std::pair<std::string, CommandSection>> commands, std::string recents = "") {
    // An empty argument leaves the key unset, which is the state before a first run.
    if (!recents.empty())
      defaults.set(kCommandPaletteRecentsKey, recents);
    std::vector<CommandItem> items;
    for (const auto &[title, section] : commands) {
      // The action outlives the commands parameter that title refers to, so it needs its own copy
      // of the text.
      const std::string name = title;
      items.push_back(makeCommand(title, "About " + title, section, std::nullopt, [this, name] {
        // Reading the stored recents while the action runs shows whether they were written before
        // it.
        events.push_back("run " + name + " (recents " + defaults.textValue(kCommandPaletteRecentsKey).value_or("") + ")");
      }));
    }
    model = std::make_unique<CommandPaletteModel>(std::move(items), defaults, [this] { events.push_back("close"); });
  }

  // Flattens the display to one line per section, such as "Navigate: Open Home Open Charts", so a
  // whole layout compares as a list of strings.
  std::vector<std::string> sections() const {
    std::vector<std::string> out;
    for (const DisplaySection &section : model->displaySections()) {
      std::string line = std::string(displayTitle(section.section)) + ":";
      for (const CommandItem *item : section.items)
        line += " " + item->title;
      out.push_back(line);
    }
    return out;
  }
  std::string recents() const { return defaults.textValue(kCommandPaletteRecentsKey).value_or(""); }
};

// The two sections are interleaved here, so the expected lists show both the grouping and that the
// given order is kept inside a section.
const std::vector<std::pair<std::string, CommandSection>> kCommands = {
    {"Run Research Brief", CommandSection::actions},
    {"Open Home", CommandSection::navigate},
    {"Check Alerts Now", CommandSection::actions},
    {"Open Charts", CommandSection::navigate},
    {"Chart AAPL", CommandSection::actions},
};

// Builds a result without warnings; hits(2) holds the ids "Market workspaces|W0" and "Market
// workspaces|W1".
ArchiveSearchResult hits(int count) {
  ArchiveSearchResult result;
  for (int i = 0; i < count; ++i)
    result.hits.push_back({"Market workspaces|W" + std::to_string(i), "W" + std::to_string(i), "Market workspaces", "{}"});
  return result;
}

TEST(CommandPaletteModel, ListsSectionsForTheQuery) {
  struct Case {
    const char *description;
    std::string recents;
    std::string query;
    std::vector<std::string> sections;
  };
  // For "chart", Chart AAPL starts with the query while Check Alerts Now merely holds its letters
  // in order, so it comes second although it was given earlier. For "open", both matches start
  // with the query and tie.
  const Case cases[] = {
      {"no query, no recents", "", "",
       {"Actions: Run Research Brief Check Alerts Now Chart AAPL", "Navigate: Open Home Open Charts"}},
      {"recents first, each also in its own section", "Open Charts,Chart AAPL", "",
       {"Recent: Open Charts Chart AAPL", "Actions: Run Research Brief Check Alerts Now Chart AAPL",
        "Navigate: Open Home Open Charts"}},
      {"a query of spaces lists as the empty query", "Open Charts", "   ",
       {"Recent: Open Charts", "Actions: Run Research Brief Check Alerts Now Chart AAPL",
        "Navigate: Open Home Open Charts"}},
      {"recents naming no command give no section", "Gone,Also gone", "",
       {"Actions: Run Research Brief Check Alerts Now Chart AAPL", "Navigate: Open Home Open Charts"}},
      {"a query: best first, no recents", "Open Charts", "chart",
       {"Actions: Chart AAPL Check Alerts Now", "Navigate: Open Charts"}},
      {"equal scores keep the caller's order", "", "open",
       {"Navigate: Open Home Open Charts"}},
      {"a subtitle match ranks by its own score", "", "about run",
       {"Actions: Run Research Brief"}},
      {"nothing matches", "", "zzz", {}},
  };
  for (const Case &c : cases) {
    Rig rig(kCommands, c.recents);
    rig.model->setQuery(c.query);
    EXPECT_EQ(rig.sections(), c.sections) << c.description;
  }
}

TEST(CommandPaletteModel, RemembersFiveRecentTitles) {
  struct Case {
    const char *description;
    std::string stored;
    std::string ran;
    std::string after;
  };
  // Storing F on "C,A,B,D,E" puts it in front, which makes six titles, and E at the end drops out.
  const Case cases[] = {
      {"the first recent", "", "C", "C"},
      {"a known title moves to the front", "A,B,C,D,E", "C", "C,A,B,D,E"},
      {"a new title pushes the oldest out", "C,A,B,D,E", "F", "F,C,A,B,D"},
      {"empty pieces are dropped", "A,,B", "C", "C,A,B"},
      {"a title with a comma is stored as it is", "A", "X,Y", "X,Y,A"},
  };
  for (const Case &c : cases) {
    Rig rig({{c.ran, CommandSection::actions}}, c.stored);
    // Calling recordRecent directly stores the title without running the command's action.
    rig.model->recordRecent(rig.model->commands()[0]);
    EXPECT_EQ(rig.recents(), c.after) << c.description;
  }
  // The comma also separates the stored titles, so "X,Y" reads back as two keys and neither names
  // the command.
  Rig split({{"X,Y", CommandSection::actions}}, "X,Y");
  EXPECT_EQ(split.model->recentKeys(), (std::vector<std::string>{"X", "Y"}));
  EXPECT_TRUE(split.model->recentCommands().empty());
}

TEST(CommandPaletteModel, SelectionStaysWithinRowsAndHits) {
  Rig rig({{"One", CommandSection::actions}, {"Two", CommandSection::actions}, {"Three", CommandSection::navigate}});
  // Three commands and two hits share one index range: rows 0 to 2 are commands, 3 and 4 are hits.
  rig.model->finishArchiveSearch(rig.model->beginArchiveSearch(), hits(2));
  struct Step {
    int delta;
    int index;
  };
  // The steps build on one another from index 0. A move past an end stops there: up from 0 stays
  // at 0, and 10 down from 0 lands on 4.
  const Step steps[] = {{-1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 4}, {-10, 0}, {10, 4}};
  for (const Step &step : steps) {
    rig.model->moveSelection(step.delta);
    EXPECT_EQ(rig.model->selectedIndex(), step.index) << "after moving by " << step.delta;
  }
  // The selection stands at 4 here and no query was typed before, so setting an empty one is
  // enough to reset it.
  rig.model->setQuery("");
  EXPECT_EQ(rig.model->selectedIndex(), 0) << "any change of the query selects the first row";
}

TEST(CommandPaletteModel, RunsACommandThenCloses) {
  Rig rig(kCommands, "Open Home");
  rig.model->moveSelection(2); // Recent: Open Home; Actions: Run Research Brief, Check Alerts Now
  rig.model->executeSelected();
  // The event text already has the new title in front, so recents are stored before the action
  // runs, and the palette closes after it.
  EXPECT_EQ(rig.events, (std::vector<std::string>{"run Check Alerts Now (recents Check Alerts Now,Open Home)", "close"}));

  Rig clicked(kCommands);
  // The index counts in the order the commands were given, not in display order, so 3 is Open
  // Charts.
  clicked.model->execute(clicked.model->commands()[3]);
  EXPECT_EQ(clicked.events, (std::vector<std::string>{"run Open Charts (recents Open Charts)", "close"}));
}

TEST(CommandPaletteModel, ReturnOnAHitOpensItAndKeepsThePaletteOpen) {
  Rig rig({{"One", CommandSection::actions}, {"Two", CommandSection::actions}, {"Three", CommandSection::navigate}});
  rig.model->finishArchiveSearch(rig.model->beginArchiveSearch(), hits(2));
  // Rows 0 to 2 are commands, so a move of 3 lands on the first hit.
  rig.model->moveSelection(3);
  rig.model->executeSelected();
  ASSERT_TRUE(rig.model->selectedArchive().has_value());
  EXPECT_EQ(rig.model->selectedArchive()->id, "Market workspaces|W0");
  // A hit is neither run as a command nor remembered as a recent, and it does not trigger the
  // close callback.
  EXPECT_TRUE(rig.events.empty());
  EXPECT_EQ(rig.recents(), "");
}

TEST(CommandPaletteModel, NothingToSelectDoesNothing) {
  // With no commands and no hits there is no row to move to, so the index stays at 0.
  Rig rig({});
  rig.model->moveSelection(1);
  rig.model->executeSelected();
  EXPECT_EQ(rig.model->selectedIndex(), 0);
  EXPECT_TRUE(rig.events.empty());

  // A result that shrinks leaves the selection past the rows until an arrow brings it back.
  Rig shrinking({{"One", CommandSection::actions}});
  // One command and three hits make rows 0 to 3; after the second search just rows 0 and 1 are
  // left.
  shrinking.model->finishArchiveSearch(shrinking.model->beginArchiveSearch(), hits(3));
  shrinking.model->moveSelection(3);
  shrinking.model->finishArchiveSearch(shrinking.model->beginArchiveSearch(), hits(1));
  EXPECT_EQ(shrinking.model->selectedIndex(), 3);
  // Index 3 names no row now, so running it has no effect.
  shrinking.model->executeSelected();
  EXPECT_FALSE(shrinking.model->selectedArchive().has_value());
  EXPECT_TRUE(shrinking.events.empty());
  // One up from 3 would be 2, still past the end, so the move is cut to the last row, 1.
  shrinking.model->moveSelection(-1);
  EXPECT_EQ(shrinking.model->selectedIndex(), 1);
}

TEST(CommandPaletteModel, OnlyTheNewestSearchStoresOrClearsTheFlag) {
  Rig rig({});
  const std::uint64_t first = rig.model->beginArchiveSearch();
  // Starting a second search supersedes the first, whose number is refused from here on.
  const std::uint64_t second = rig.model->beginArchiveSearch();
  EXPECT_TRUE(rig.model->isSearching());

  // All three ways to end a search are tried with the old number; none may touch the flag or the
  // result while the second search runs.
  rig.model->abandonArchiveSearch(first);
  EXPECT_TRUE(rig.model->isSearching()) << "a superseded search that was cancelled";
  rig.model->finishArchiveSearch(first, hits(5));
  rig.model->failArchiveSearch(first, "stale failure");
  EXPECT_TRUE(rig.model->isSearching());
  EXPECT_EQ(rig.model->archiveResult(), ArchiveSearchResult{});

  rig.model->finishArchiveSearch(second, hits(1));
  EXPECT_FALSE(rig.model->isSearching());
  EXPECT_EQ(rig.model->archiveResult().hits.size(), 1u);

  const std::uint64_t third = rig.model->beginArchiveSearch();
  rig.model->abandonArchiveSearch(third);
  EXPECT_FALSE(rig.model->isSearching());
  EXPECT_EQ(rig.model->archiveResult().hits.size(), 1u) << "a cancelled search keeps the previous result";

  rig.model->failArchiveSearch(rig.model->beginArchiveSearch(), "Archive unreadable");
  // A failure replaces the stored result: the earlier hit is gone and the message becomes the sole
  // warning.
  EXPECT_EQ(rig.model->archiveResult(), (ArchiveSearchResult{{}, {"Archive unreadable"}}));
  EXPECT_FALSE(rig.model->isSearching());
}

} // namespace
} // namespace lv
