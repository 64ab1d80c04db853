// The workbench journal: its entries' JSON form, and their replay onto the archive they follow.
#include "core/intel/WorkbenchJournal.hpp"

#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionError.hpp"

#include <algorithm>
#include <exception>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace lv {

// Turns journal entries into JSON lines and replays such lines onto an archive in memory. Replay
// first indexes what the archive holds, then decodes and applies one line at a time, using the
// index to skip records already present and to find the hit a notice refers to. Archive and index
// must change together, since later entries rely on both. Events are sorted once, after the last
// applied line.
Json toJson(const WorkbenchFeedStatus &status) {
  return JsonObjectWriter()
      .field("id", status.id)
      .field("lastRetrievedAt", status.lastRetrievedAt)
      .field("lastError", status.lastError)
      .field("lastWarning", status.lastWarning)
      .done();
}

void fromJson(const JsonReader &reader, WorkbenchFeedStatus &out) {
  out.id = reader.required<std::string>("id");
  out.lastRetrievedAt = reader.optional<std::string>("lastRetrievedAt");
  out.lastError = reader.optional<std::string>("lastError");
  out.lastWarning = reader.optional<std::string>("lastWarning");
}

Json toJson(const WorkbenchNoticeStatus &status) {
  return JsonObjectWriter().field("key", status.key).field("status", status.status).done();
}

void fromJson(const JsonReader &reader, WorkbenchNoticeStatus &out) {
  out.key = reader.required<std::string>("key");
  out.status = reader.required<std::string>("status");
}

Json toJson(const WorkbenchJournalEntry &entry) {
  return JsonObjectWriter()
      .field("captures", entry.captures)
      .field("events", entry.events)
      .field("hits", entry.hits)
      .field("feeds", entry.feeds)
      .field("notices", entry.notices)
      .field("bytes", entry.bytes)
      .done();
}

void fromJson(const JsonReader &reader, WorkbenchJournalEntry &out) {
  out.captures = reader.required<std::vector<EvidenceCapture>>("captures");
  // Presence alone, even of an empty list, makes the replay sort the archive's events.
  out.events = reader.optional<std::vector<IntelligenceEvent>>("events");
  out.hits = reader.required<std::vector<IntelligenceWatchHit>>("hits");
  out.feeds = reader.required<std::vector<WorkbenchFeedStatus>>("feeds");
  out.notices = reader.required<std::vector<WorkbenchNoticeStatus>>("notices");
  out.bytes = reader.required<std::int64_t>("bytes");
}

std::string workbenchJournalLine(const WorkbenchJournalEntry &entry) {
  std::string line = writeJsonCompact(toJson(entry));
  line += '\n';
  return line;
}

namespace {

using HitStamp = std::tuple<std::string, std::string, std::string>;

// The differing multipliers keep equal parts from cancelling out: with a plain XOR, a rule ID and
// an event ID of the same text would contribute nothing to the hash.
struct HitStampHash {
  std::size_t operator()(const HitStamp &stamp) const {
    const std::hash<std::string> hash;
    return hash(std::get<0>(stamp)) ^ (hash(std::get<1>(stamp)) * 31) ^ (hash(std::get<2>(stamp)) * 131);
  }
};

// What the archive already holds, so that a replayed record is added once.
struct ArchiveIndex {
  std::unordered_set<std::string> captures;
  std::unordered_set<std::string> events;
  std::unordered_set<HitStamp, HitStampHash> hits;
  // Stored positions stay valid because a replay only appends hits and never reorders them.
  std::unordered_map<std::string, std::size_t> firstHit; // by key

  explicit ArchiveIndex(const IntelligenceArchive &archive) {
    for (const EvidenceCapture &capture : archive.captures)
      captures.insert(capture.id);
    for (const IntelligenceEvent &event : archive.events)
      events.insert(event.id);
    for (std::size_t i = 0; i < archive.hits.size(); ++i)
      noteHit(archive.hits[i], i);
  }

  // `at` is the position the hit has, or will take if the caller appends it. try_emplace keeps the
  // earliest position for a key, so a second hit of the same rule and event with another
  // recordedAt is new to `hits` but leaves firstHit alone. Returns false for a hit already held,
  // which the caller must not append.
  bool noteHit(const IntelligenceWatchHit &hit, std::size_t at) {
    firstHit.try_emplace(hit.identity(), at);
    return hits.insert({hit.ruleID, hit.eventID, hit.recordedAt}).second;
  }
};

// Moves the records out of `entry`, leaving only its statuses and byte count fit for use
// afterwards. IDs enter the index as they are checked, so a repeat within one entry is dropped as
// well.
void applyEntry(IntelligenceArchive &archive, ArchiveIndex &index, WorkbenchJournalEntry &entry, bool &sortEvents) {
  std::vector<EvidenceCapture> fresh;
  for (EvidenceCapture &capture : entry.captures)
    if (index.captures.insert(capture.id).second)
      fresh.push_back(std::move(capture));
  // The new captures go in as one block, which keeps their order within the entry; inserting them
  // singly at the front would reverse it.
  archive.captures.insert(archive.captures.begin(), std::make_move_iterator(fresh.begin()),
                          std::make_move_iterator(fresh.end()));
  if (entry.events) {
    sortEvents = true;
    for (IntelligenceEvent &event : *entry.events)
      if (index.events.insert(event.id).second)
        archive.events.push_back(std::move(event));
  }
  for (IntelligenceWatchHit &hit : entry.hits)
    if (index.noteHit(hit, archive.hits.size()))
      archive.hits.push_back(std::move(hit));
  for (const WorkbenchFeedStatus &status : entry.feeds) {
    const auto feed = std::find_if(archive.feeds.begin(), archive.feeds.end(),
                                   [&status](const IntelligenceFeed &candidate) { return candidate.id == status.id; });
    if (feed == archive.feeds.end())
      continue;
    // Empty values are copied too, so a status without an error clears the one set before.
    feed->lastRetrievedAt = status.lastRetrievedAt;
    feed->lastError = status.lastError;
    feed->lastWarning = status.lastWarning;
  }
  // Runs after the hits are appended, so a notice can reach a hit that came in its own entry. A
  // key without a hit is ignored.
  for (const WorkbenchNoticeStatus &notice : entry.notices)
    if (const auto hit = index.firstHit.find(notice.key); hit != index.firstHit.end())
      archive.hits[hit->second].notificationStatus = notice.status;
}

} // namespace

// When this throws, the entries before the bad line have already been applied and their events are
// still unsorted.
WorkbenchJournalReplay replayWorkbenchJournal(IntelligenceArchive &archive, std::string_view text) {
  WorkbenchJournalReplay replay;
  ArchiveIndex index(archive);
  bool sortEvents = false;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos)
      break; // cut short while it was written
    WorkbenchJournalEntry entry;
    try {
      entry = decodeJsonText<WorkbenchJournalEntry>(text.substr(at, end - at));
    } catch (const std::exception &) {
      // True only when this line's feed is the last byte of the text, so nothing was appended
      // after the undecodable line.
      if (end + 1 == text.size())
        break;
      throw SelectionError::corrupt("intelligence journal");
    }
    applyEntry(archive, index, entry, sortEvents);
    // Added in full even when some of the entry's records were already held and skipped.
    replay.bytes += entry.bytes;
    at = end + 1;
    // Moves on only after an entry is applied. With two good lines of 10 characters and a cut-off
    // third, it goes 11, 22 and stays at 22.
    replay.length = at;
  }
  // Sorting once after every import gives the order sorting after each one gave: ties keep the order
  // the events arrived in.
  if (sortEvents)
    std::stable_sort(archive.events.begin(), archive.events.end(),
                     [](const IntelligenceEvent &a, const IntelligenceEvent &b) { return a.occurredAt > b.occurredAt; });
  return replay;
}

} // namespace lv
