// The program's own writes to the workbench since "workbench.json" was last written whole: one line
// each, appended, so a feed refresh writes what it adds and not the history kept before it.
#pragma once

#include "core/foundation/JsonFwd.hpp"
#include "core/intel/IntelligenceRecords.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

class JsonReader;

// A feed's outcome fields as a refresh left them.
struct WorkbenchFeedStatus {
  std::string id;
  std::optional<std::string> lastRetrievedAt;
  std::optional<std::string> lastError;
  std::optional<std::string> lastWarning;

  bool operator==(const WorkbenchFeedStatus &) const = default;
};

// A watch hit's notice status, by the hit's "<ruleID>|<eventID>".
struct WorkbenchNoticeStatus {
  std::string key;
  std::string status;

  bool operator==(const WorkbenchNoticeStatus &) const = default;
};

// One write of the program's: what it added to the archive and the statuses it set.
struct WorkbenchJournalEntry {
  std::vector<EvidenceCapture> captures;                // newest first, ahead of the archive's
  std::optional<std::vector<IntelligenceEvent>> events; // an import: appended, then every event sorted newest first
  std::vector<IntelligenceWatchHit> hits;               // appended
  std::vector<WorkbenchFeedStatus> feeds;               // set on the first feed of that id
  std::vector<WorkbenchNoticeStatus> notices;           // set on the first hit of that key
  std::int64_t bytes = 0;                               // how much "workbench.json" written whole grows by

  bool operator==(const WorkbenchJournalEntry &) const = default;
};

Json toJson(const WorkbenchFeedStatus &status);
void fromJson(const JsonReader &reader, WorkbenchFeedStatus &out);
Json toJson(const WorkbenchNoticeStatus &status);
void fromJson(const JsonReader &reader, WorkbenchNoticeStatus &out);
Json toJson(const WorkbenchJournalEntry &entry);
void fromJson(const JsonReader &reader, WorkbenchJournalEntry &out);

// The entry's line: compact JSON and a line feed (no string holds a raw one).
std::string workbenchJournalLine(const WorkbenchJournalEntry &entry);

// What a replay found: the length of the whole lines (a last line cut short by a crash is past it)
// and the sum of their entries' `bytes`.
struct WorkbenchJournalReplay {
  std::size_t length = 0;
  std::int64_t bytes = 0;
};

// Applies the journal's entries in order onto `archive`, each line decoded and applied before the
// next is read. A record the archive holds already (the journal outlived the whole write that took
// it in) is not added again; a status is set again, so the last one stands. A last line without its
// line feed, or one that does not decode, is a write cut short and left out. Throws SelectionError
// corrupt "intelligence journal" for any other line that does not decode.
WorkbenchJournalReplay replayWorkbenchJournal(IntelligenceArchive &archive, std::string_view text);

} // namespace lv
