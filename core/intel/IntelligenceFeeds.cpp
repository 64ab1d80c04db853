// Declared feeds: declaring, monitoring, and refreshing one into the archive with its outcome recorded.
#include "core/intel/IntelligenceWorkbenchStore.hpp"

#include "core/foundation/ServiceAnswer.hpp"
#include "core/foundation/Clock.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/Http.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionError.hpp"
#include "core/intel/PublicIntelligenceThrottle.hpp"
#include "core/intel/SourceUrl.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <string_view>

namespace lv {

namespace {

// Keeps the declared feeds and brings their events into the archive. A refresh copies the feed out
// under the mutex, releases it for the download, decoding and import, then locks again and records
// the outcome on a newly loaded archive. The lock has to be released in between because
// importEventsAs takes the same mutex itself. A failure after the feed is found is recorded on it
// and rethrown; refreshMonitoredFeeds turns such errors into warning lines, so one failing feed
// does not stop the rest.
constexpr std::size_t kFeedByteLimit = 2'000'000;

// The pointer leads into `archive.feeds`, so it lasts only as long as that list is neither
// destroyed nor resized. With a repeated id the first feed wins.
IntelligenceFeed *firstFeed(IntelligenceArchive &archive, const std::string &id) {
  const auto found = std::find_if(archive.feeds.begin(), archive.feeds.end(),
                                  [&id](const IntelligenceFeed &feed) { return feed.id == id; });
  return found == archive.feeds.end() ? nullptr : &*found;
}

// No warnings give nothing rather than an empty string, so a trouble-free refresh clears the
// stored warning. Several are joined by single newlines, with none at the end.
std::optional<std::string> feedWarningText(const std::vector<std::string> &warnings) {
  if (warnings.empty())
    return std::nullopt;
  std::string text;
  for (std::size_t i = 0; i < warnings.size(); ++i) {
    if (i)
      text += '\n';
    text += warnings[i];
  }
  return text;
}

} // namespace

void IntelligenceWorkbenchStore::addFeed(const IntelligenceFeed &feed) {
  if (!isHttpsSourceWithHost(feed.url) || feed.name.empty() || feed.rightsReference.empty() || feed.intendedUse.empty())
    throw SelectionError::invalid("Declare a source, rights reference and intended use before adding a feed.");
  std::lock_guard lock(mutex_);
  IntelligenceArchive archive = loadVerified(nullptr);
  archive.feeds.push_back(feed);
  write(std::move(archive), Writer::user);
}

void IntelligenceWorkbenchStore::setAutoRefresh(const std::string &id, bool enabled) {
  std::lock_guard lock(mutex_);
  IntelligenceArchive archive = loadVerified(nullptr);
  IntelligenceFeed *feed = firstFeed(archive, id);
  if (!feed)
    throw SelectionError::invalid("Unknown source.");
  // `feed` points into the local archive, so this changes what the next line writes. An unknown id
  // has thrown by now, with nothing written.
  feed->autoRefresh = enabled;
  write(std::move(archive));
}

void IntelligenceWorkbenchStore::refreshFeed(const std::string &id, const CancelToken *cancel) {
  refreshFeedChecked(id, cancel, true);
}

void IntelligenceWorkbenchStore::refreshFeedChecked(const std::string &id, const CancelToken *cancel, bool checkSources) {
  IntelligenceFeed feed;
  bool full = false;
  {
    std::lock_guard lock(mutex_);
    // Looked up in the store's own archive: the history is not copied for one feed.
    IntelligenceArchive &archive = *verifiedLocked(cancel, checkSources);
    const IntelligenceFeed *declared = firstFeed(archive, id);
    if (!declared)
      throw SelectionError::invalid("Unknown feed.");
    // A copy, because `declared` points into the store's own archive and must not be used once the
    // lock is released.
    feed = *declared;
    try {
      refuseProgramHistoryPastShare(1);
    } catch (const FileLimitError &) {
      // Remembered instead of thrown: stopIfFull raises the error inside the later try block,
      // whose handler records it on the feed. Thrown from here, it would leave no trace in the
      // archive.
      full = true;
    }
  }
  // A full archive stops the refresh before anything is fetched: what it would add has no room.
  const auto stopIfFull = [this, full] {
    if (!full)
      return;
    std::lock_guard lock(mutex_);
    // The lock was released in between, so the archive is fetched again and the room measured
    // afresh. If room has appeared by now, the check passes and the refresh goes on.
    verifiedLocked(nullptr, false);
    refuseProgramHistoryPastShare(1);
  };

  std::optional<std::string> warning;
  try {
    stopIfFull();
    // Without a provider the declared URL is fetched as it stands, and its body must be a JSON
    // list of events in the archive's own form. This path takes no throttle turn and makes no
    // capture.
    if (!feed.provider) {
      const Download fetched = download(feed.url, kFeedByteLimit, cancel);
      importEventsAs(Writer::program, readServiceAnswer(feed.name, feed.url, [&fetched] {
                       return decodeJsonText<std::vector<IntelligenceEvent>>(fetched.body);
                     }));
    } else {
      const PublicIntelligenceProvider provider = *feed.provider;
      // The address is built before a throttle turn is taken, so a failure here uses none up.
      const std::string address = providerEndpoint(provider, feed.query.value_or(""), seams_.endpoints);
      (seams_.throttle ? *seams_.throttle : PublicIntelligenceThrottle::shared()).acquire(provider, cancel);
      const Download fetched = download(address, kFeedByteLimit, cancel);
      // An answer that cannot be read names the feed it came from, as the user declared it.
      PublicIntelligenceBatch batch = readServiceAnswer(feed.name, address, [&] {
        return decodeProviderResponse(provider, fetched.body, seams_.clock->now(), seams_.endpoints);
      });
      // Held until the success entry at the end. If the capture or import throws, the handler
      // keeps the feed's earlier warning instead of this one.
      warning = feedWarningText(batch.warnings);
      // The raw answer is captured before its events are imported, so the capture has already been
      // made if the import refuses them.
      captureAs(Writer::program, fetched.body, feed.name + " \u00B7 provider response", address, "application/json");
      importEventsAs(Writer::program, batch.events);
    }
  } catch (const std::exception &error) {
    const std::string message = error.what();
    std::lock_guard lock(mutex_);
    IntelligenceArchive archive = loadVerified(nullptr, false);
    WorkbenchJournalEntry entry;
    // The feed is looked up again because it may have gone while the lock was released; then the
    // entry names no feed. Only the error changes: the last retrieval time and warning are carried
    // over.
    if (const IntelligenceFeed *current = firstFeed(archive, id))
      entry.feeds.push_back({id, current->lastRetrievedAt, message, current->lastWarning});
    record(std::move(archive), std::move(entry));
    throw;
  }

  std::lock_guard lock(mutex_);
  IntelligenceArchive archive = loadVerified(nullptr, false);
  WorkbenchJournalEntry entry;
  // Success stamps the time of completion, clears the last error and replaces the warning, even
  // with nothing.
  if (firstFeed(archive, id))
    entry.feeds.push_back({id, formatIso8601(seams_.clock->now()), std::nullopt, warning});
  record(std::move(archive), std::move(entry));
}

std::vector<std::string> IntelligenceWorkbenchStore::refreshMonitoredFeeds(const CancelToken *cancel) {
  std::vector<IntelligenceFeed> monitored;
  try {
    std::lock_guard lock(mutex_);
    const IntelligenceArchive &archive = *verifiedLocked(cancel);
    // A feed whose autoRefresh was never set counts as not monitored. Copies are taken so the loop
    // below runs without the lock, which each refresh takes for itself.
    std::copy_if(archive.feeds.begin(), archive.feeds.end(), std::back_inserter(monitored),
                 [](const IntelligenceFeed &feed) { return feed.autoRefresh.value_or(false); });
  } catch (const std::exception &error) {
    // If the archive cannot be read, no feed is tried and this single line is the whole result.
    return {std::string("Intelligence source archive: ") + error.what()};
  }
  std::vector<std::string> warnings;
  for (const IntelligenceFeed &feed : monitored) {
    try {
      // The pass checked the frozen sources as it began; each refresh's writes are its own.
      refreshFeedChecked(feed.id, cancel, false);
    } catch (const std::exception &error) {
      warnings.push_back(feed.name + ": " + error.what());
    }
  }
  return warnings;
}

} // namespace lv
