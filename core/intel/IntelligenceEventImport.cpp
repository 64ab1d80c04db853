// Events entering the archive, the watch rules that judge them and the notices their hits send.
#include "core/intel/IntelligenceWorkbenchStore.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/SelectionError.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace lv {

namespace {

constexpr const char *kAttemptingNotice = "attempting; outcome not yet recorded";

struct QueuedWatchNotice {
  std::string key;
  std::string title;
  std::string body;
};

bool hasRepeatedImportID(const std::vector<IntelligenceEvent> &events) {
  std::unordered_set<std::string_view> seen;
  seen.reserve(events.size());
  for (const IntelligenceEvent &event : events)
    if (!seen.insert(event.id).second)
      return true;
  return false;
}

// Only the first measure of that name with role "observed" is judged; equality hits both ways.
bool ruleMatches(const IntelligenceWatchRule &rule, const IntelligenceEvent &event) {
  if (rule.vertical != event.vertical)
    return false;
  if (!rule.ticker.empty() && event.ticker != rule.ticker)
    return false;
  const auto measure = std::find_if(event.measures.begin(), event.measures.end(), [&rule](const IntelligenceMeasure &m) {
    return m.name == rule.metric && m.role == "observed";
  });
  if (measure == event.measures.end())
    return false;
  return rule.direction == "above" ? measure->value >= rule.threshold : measure->value <= rule.threshold;
}

} // namespace

void IntelligenceWorkbenchStore::importEvents(const std::vector<IntelligenceEvent> &events) {
  importEventsAs(Writer::user, events);
}

void IntelligenceWorkbenchStore::importEventsAs(Writer writer, const std::vector<IntelligenceEvent> &events) {
  if (events.size() > kEventImportLimit || hasRepeatedImportID(events))
    throw SelectionError::invalid("Import must contain at most ten thousand uniquely identified events.");
  for (const IntelligenceEvent &event : events)
    event.validate(seams_.clock->now());

  std::vector<QueuedWatchNotice> notices;
  {
    std::lock_guard lock(mutex_);
    // A feed refresh checked the frozen sources when it began.
    IntelligenceArchive archive = loadVerified(nullptr, writer == Writer::user);
    // First occurrence of each archived id, made only once an incoming id is found archived (a
    // refresh's ids are new); the archive's events stay untouched until the loop ends.
    std::unordered_map<std::string_view, std::size_t> archivedByID;
    const auto archived = [&](const std::string &id) -> const IntelligenceEvent * {
      if (!archivesEvent(id))
        return nullptr;
      if (archivedByID.empty()) {
        archivedByID.reserve(archive.events.size());
        for (std::size_t i = 0; i < archive.events.size(); ++i)
          archivedByID.try_emplace(archive.events[i].id, i);
      }
      const auto found = archivedByID.find(id);
      return found == archivedByID.end() ? nullptr : &archive.events[found->second];
    };

    const std::size_t hitsBefore = archive.hits.size();
    std::vector<const IntelligenceEvent *> fresh;
    for (const IntelligenceEvent &event : events) {
      if (const IntelligenceEvent *stored = archived(event.id)) {
        if (*stored == event)
          continue;
        throw SelectionError::immutable("event " + event.id + "; use a new revision ID");
      }
      fresh.push_back(&event);
      for (const IntelligenceWatchRule &rule : archive.rules) {
        if (!ruleMatches(rule, event))
          continue;
        const bool notify = rule.notifications.value_or(false);
        archive.hits.push_back({rule.id, event.id, formatIso8601(seams_.clock->now()),
                                std::string(notify ? "pending" : "inbox only")});
        if (notify)
          notices.push_back({rule.id + "|" + event.id, event.title, event.sourceName + " \u00B7 " + event.publishedAt});
      }
    }
    const auto later = [](const IntelligenceEvent &a, const IntelligenceEvent &b) { return a.occurredAt > b.occurredAt; };
    // The stored events are already newest first after any import, so the new ones are merged in;
    // the merge keeps stored events ahead of new ones of the same time, as a stable sort of all does.
    // New ones all later than the newest stored (a refresh's) go in front in one move of the list.
    std::vector<IntelligenceEvent> incoming;
    incoming.reserve(fresh.size());
    for (const IntelligenceEvent *event : fresh)
      incoming.push_back(*event);
    std::stable_sort(incoming.begin(), incoming.end(), later);
    const bool sorted = std::is_sorted(archive.events.begin(), archive.events.end(), later);
    if (sorted && !incoming.empty() && (archive.events.empty() || later(incoming.back(), archive.events.front()))) {
      archive.events.insert(archive.events.begin(), std::make_move_iterator(incoming.begin()),
                            std::make_move_iterator(incoming.end()));
    } else {
      const auto kept = static_cast<std::ptrdiff_t>(archive.events.size());
      archive.events.insert(archive.events.end(), std::make_move_iterator(incoming.begin()),
                            std::make_move_iterator(incoming.end()));
      const auto newFrom = archive.events.begin() + kept;
      if (sorted)
        std::inplace_merge(archive.events.begin(), newFrom, archive.events.end(), later);
      else
        std::stable_sort(archive.events.begin(), archive.events.end(), later);
    }
    if (writer == Writer::user) {
      write(std::move(archive), writer);
      noteArchivedEvents(fresh);
    } else {
      WorkbenchJournalEntry entry;
      entry.events.emplace();
      for (const IntelligenceEvent *event : fresh)
        entry.events->push_back(*event);
      entry.hits.assign(archive.hits.begin() + static_cast<std::ptrdiff_t>(hitsBefore), archive.hits.end());
      record(std::move(archive), std::move(entry));
      noteArchivedEvents(fresh);
    }
  }

  for (const QueuedWatchNotice &notice : notices) {
    recordNotification(notice.key, kAttemptingNotice);
    const std::string status =
        seams_.notify ? seams_.notify(notice.title, notice.body) : std::string("not delivered: no notifier");
    recordNotification(notice.key, status);
  }
}

void IntelligenceWorkbenchStore::recordNotification(const std::string &key, const std::string &status) {
  std::lock_guard lock(mutex_);
  // A step of the import, which checked the frozen sources.
  IntelligenceArchive archive = loadVerified(nullptr, false);
  const auto hit = std::find_if(archive.hits.begin(), archive.hits.end(),
                                [&key](const IntelligenceWatchHit &candidate) { return candidate.identity() == key; });
  if (hit == archive.hits.end())
    throw SelectionError::corrupt("notification hit disappeared");
  WorkbenchJournalEntry entry;
  entry.notices.push_back({key, status});
  record(std::move(archive), std::move(entry));
}

void IntelligenceWorkbenchStore::addRule(const IntelligenceWatchRule &rule) {
  if (!std::isfinite(rule.threshold) || rule.metric.empty() || (rule.direction != "above" && rule.direction != "below"))
    throw SelectionError::invalid("Invalid intelligence watch rule.");
  std::lock_guard lock(mutex_);
  IntelligenceArchive archive = loadVerified(nullptr);
  archive.rules.push_back(rule);
  write(std::move(archive), Writer::user);
}

void IntelligenceWorkbenchStore::deleteRule(const std::string &id) {
  std::lock_guard lock(mutex_);
  IntelligenceArchive archive = loadVerified(nullptr);
  std::erase_if(archive.rules, [&id](const IntelligenceWatchRule &rule) { return rule.id == id; });
  write(std::move(archive));
}

} // namespace lv
