// The one owner of the intelligence folder: the verified archive "workbench.json" and the frozen sources.
#pragma once

#include "core/foundation/Files.hpp"
#include "core/foundation/LoadedFile.hpp"
#include "core/intel/IntelligenceRecords.hpp"
#include "core/intel/WorkbenchJournal.hpp"
#include "core/intel/PublicIntelligenceProvider.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

class CancelToken;
class FileStampSource;
class HttpClient;
class PdfTextExtractor;
class PublicIntelligenceThrottle;
class WallClock;

inline constexpr std::size_t kWebCaptureByteLimit = 2'000'000;
inline constexpr std::size_t kDocumentCaptureByteLimit = 20'000'000;
inline constexpr std::size_t kCaptureTextByteLimit = 2'000'000;
inline constexpr std::size_t kEventImportLimit = 10'000;

// Every operation loads and verifies the folder, changes the value and writes it. The store
// keeps what it last verified or wrote, so a change costs what it changes: "workbench.json" is read
// and decoded again only when its file stamp moved, a capture's source is hashed again only when its
// own stamp moved, and a capture's or event's canonical text is formed once. The user's changes
// write the archive whole; the program's own (a feed refresh's capture, events, hits and outcome,
// a notice's status) are appended to "workbench.journal" beside it, which the next whole write
// takes in, so a refresh writes what it adds however long the history is. One mutex orders each
// load-change-write of this instance; it is never held during a download, a throttle wait or a
// notice. Another instance on the same folder is ordered only by the atomic write, so the app makes
// one and shares it.
class IntelligenceWorkbenchStore {
public:
  // Delivers a notice for a watch hit and returns its delivery status; it must not throw.
  using Notify = std::function<std::string(const std::string &title, const std::string &body)>;

  struct Seams {
    std::shared_ptr<HttpClient> http;                // every download
    std::shared_ptr<const WallClock> clock;          // every stamp, and the present events are judged against
    std::shared_ptr<const PdfTextExtractor> pdfText; // empty: no PDF has text
    Notify notify;                                   // empty: hits that ask for a notice record it undelivered
    std::shared_ptr<PublicIntelligenceThrottle> throttle; // empty: PublicIntelligenceThrottle::shared()
    PublicIntelligenceEndpoints endpoints;           // the public connectors' service bases
    std::shared_ptr<const FileStampSource> fileStamps; // empty: the real file system
  };

  // Creates nothing on disk.
  IntelligenceWorkbenchStore(std::filesystem::path directory, Seams seams);
  ~IntelligenceWorkbenchStore();
  IntelligenceWorkbenchStore(const IntelligenceWorkbenchStore &) = delete;
  IntelligenceWorkbenchStore &operator=(const IntelligenceWorkbenchStore &) = delete;

  // "<data folder>/intelligence".
  static std::filesystem::path defaultDirectory();

  const std::filesystem::path &directory() const { return directory_; }
  const Notify &notify() const { return seams_.notify; }
  // The connectors' service bases, as refreshFeed() builds its request URLs from them.
  const PublicIntelligenceEndpoints &endpoints() const { return seams_.endpoints; }

  // The archive, verified whole: the empty archive when "workbench.json" does not exist.
  // Throws SelectionError corrupt "intelligence schema", "captured source or text hash mismatch" or
  // "claim source offsets", an event's validation error, FileError for an unreadable file (a
  // missing source file included), JsonSyntaxError / JsonDecodeError for an undecodable archive,
  // and HttpError cancelled once `cancel` turns true.
  IntelligenceArchive load(const CancelToken *cancel = nullptr) const;
  // "workbench.json" as last loaded with every capture's string "text" member written as "" (its
  // value is that capture's decoded text). Far smaller than the file, so the store can keep it.
  struct SearchText {
    std::string rest;
  };
  // load() together with the bytes it verified, for a reader that wants the records as they are
  // stored: `searchText` when the store holds it, otherwise `file` (none when "workbench.json" does
  // not exist). The archive is the store's own verified one, shared rather than copied; an operation
  // that changes the folder meanwhile works on its own copy.
  struct StoredArchive {
    std::shared_ptr<const IntelligenceArchive> archive;
    std::optional<LoadedFile> file;
    std::shared_ptr<const SearchText> searchText;
  };
  StoredArchive loadStored(const CancelToken *cancel = nullptr) const;

  // Fetches an HTTPS source within 2,000,000 bytes and freezes it; `source` is kept as given for
  // the title and source URL. Throws SelectionError invalid with the refusal, HttpError for a
  // transport failure or cancellation, or what load() and the write throw.
  EvidenceCapture captureURL(const std::string &source, const CancelToken *cancel = nullptr);
  // Freezes a local document of at most 20,000,000 bytes; PDF, HTML or plain text by extension.
  EvidenceCapture captureFile(const std::filesystem::path &file, const CancelToken *cancel = nullptr);
  // Ties a claim to the first canonically equivalent occurrence of `quote` in a capture's text.
  void annotate(const std::string &captureID, const std::string &claim, const std::string &quote,
                const std::string &role, const CancelToken *cancel = nullptr);

  struct Download {
    std::string body;
    std::string mime;
  };
  // A guarded HTTPS GET that never holds more than `limit` body bytes. A redirect to another
  // origin is refused with SelectionError invalid "Source redirected to <host>; capture that
  // address itself.", since the bytes would be recorded under the address asked for.
  Download download(const std::string &source, std::size_t limit, const CancelToken *cancel = nullptr) const;
  // Extracts the text of `data`, stores the bytes as a new source and records the capture first in the archive.
  EvidenceCapture capture(const std::string &data, const std::string &title, const std::string &sourceURL,
                          const std::string &mime, const CancelToken *cancel = nullptr);

  // Stores the events not yet archived, records the watch hits they raise, then sends the hits'
  // notices one at a time, recording each outcome. Throws SelectionError invalid for more than
  // 10,000 events or a repeated id, an event's validation error, and immutable "event <id>; use a
  // new revision ID" when an archived event of that id differs; then nothing is stored. A failed
  // outcome recording ends the call with its error; the events and hits stay.
  void importEvents(const std::vector<IntelligenceEvent> &events);
  // Throws SelectionError invalid "Invalid intelligence watch rule." for a non-finite threshold, an
  // empty metric or a direction other than "above" and "below".
  void addRule(const IntelligenceWatchRule &rule);
  // Removes every rule with that id; an unknown id is no error. The rule's hits stay.
  void deleteRule(const std::string &id);

  // Throws SelectionError invalid "Declare a source, rights reference and intended use before
  // adding a feed." unless the url is https with a host and the three declarations are not empty.
  void addFeed(const IntelligenceFeed &feed);
  // Fetches the feed, keeps a provider's raw answer as evidence, imports its events and records the
  // outcome on the feed. A provider's identifiers hold the retrieval, so every refresh adds its
  // records and the watch rules judge them again. Throws SelectionError invalid "Unknown feed."
  // changing nothing, or the failure itself once it is recorded as the feed's lastError.
  void refreshFeed(const std::string &id, const CancelToken *cancel = nullptr);
  // Throws SelectionError invalid "Unknown source." when no feed has that id.
  void setAutoRefresh(const std::string &id, bool enabled);
  // Refreshes the monitored feeds one after another; one "<name>: <message>" per failed feed, in
  // feed order, empty when all refreshed. Never throws.
  std::vector<std::string> refreshMonitoredFeeds(const CancelToken *cancel = nullptr);

private:
  // Who a write is for: the user's own entries (captures, annotations, imports, rules, feeds) are held
  // to their share of the cap, so the program's feed refreshes and notice records still find room
  // in an archive the user filled.
  enum class Writer { user, program };
  EvidenceCapture captureAs(Writer writer, const std::string &data, const std::string &title,
                            const std::string &sourceURL, const std::string &mime);
  void importEventsAs(Writer writer, const std::vector<IntelligenceEvent> &events);
  // refreshFeed(); `checkSources` false when the monitored pass that runs it checked them.
  void refreshFeedChecked(const std::string &id, const CancelToken *cancel, bool checkSources);
  // Sets the status of the first hit "<ruleID>|<eventID>"; SelectionError corrupt
  // "notification hit disappeared" when there is none.
  void recordNotification(const std::string &key, const std::string &status);
  // Writes the archive whole through the canonical form and reads it back; a difference throws
  // SelectionError corrupt "intelligence readback". The journal it took in is removed. Keeps the
  // archive as the verified one. Called with mutex_ held.
  void write(IntelligenceArchive archive, Writer writer = Writer::program) const;
  // The program's own change of `archive`, told by `entry`, appended to the journal and read back
  // (a difference throws SelectionError corrupt "intelligence readback"). An entry that adds
  // records is stopped past the program's share of the cap with FileLimitError naming the feed
  // refreshes. With no "workbench.json" yet the archive is written whole instead. mutex_ held.
  void append(IntelligenceArchive archive, const WorkbenchJournalEntry &entry) const;
  // The program's own write: `archive` already holds the entry's captures, events and hits (put in
  // by the caller as the operation does); the entry's statuses are set here. Works out how much
  // the whole archive grows, keeps the new records' canonical texts for the next whole write, and
  // appends. mutex_ held.
  void record(IntelligenceArchive archive, WorkbenchJournalEntry entry) const;
  // Throws what append() would for an entry that adds records, before any work is done for it:
  // a feed refresh stops in place once the program's share is full. mutex_ held.
  void refuseProgramHistoryPastShare(std::uintmax_t adding) const;
  // Who fills the archive as a refusal of the writer's change tells it; mutex_ held.
  FileFill fill(Writer writer) const;
  // load() with mutex_ already held, for an operation that writes what it changed: the verified
  // archive is handed over, not copied, and comes back with write().
  // `checkSources` false: a later step of an operation whose first step checked the frozen sources
  // (a feed refresh checks them once, however many writes it makes); the records themselves stay
  // verified in memory either way.
  IntelligenceArchive loadVerified(const CancelToken *cancel, bool checkSources = true) const;
  // The verified archive, kept by the store (never empty on return); mutex_ held.
  std::shared_ptr<IntelligenceArchive> &verifiedLocked(const CancelToken *cancel, bool checkSources = true) const;
  // Whether the verified archive holds an event of that id, from an index kept with it, so an import
  // need not index every stored event; mutex_ held, after verifiedLocked().
  bool archivesEvent(const std::string &id) const;
  // Adds the ids of events just stored to that index; mutex_ held.
  void noteArchivedEvents(const std::vector<const IntelligenceEvent *> &events) const;
  // Notes the source file just written for a new capture, whose hash was taken from the bytes
  // themselves, so that the next load need not read it again. mutex_ held.
  void rememberSource(const EvidenceCapture &capture) const;
  // The verified archive with the bytes of the file it came from; mutex_ held.
  StoredArchive loadStoredVerified(const CancelToken *cancel) const;
  const FileStampSource &fileStamps() const;
  std::string extractText(const std::string &data, const std::string &mime) const;

  struct Verified;

  std::filesystem::path directory_;
  Seams seams_;
  mutable std::mutex mutex_;
  std::unique_ptr<Verified> verified_; // guarded by mutex_
};

} // namespace lv
