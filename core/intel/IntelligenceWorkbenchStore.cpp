// The one owner of the intelligence folder: loading with full verification, and the checked write.
#include "core/intel/IntelligenceWorkbenchStore.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/FileChunks.hpp"
#include "core/foundation/FileStamp.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/Http.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/JsonTextScanner.hpp"
#include "core/foundation/LoadedFile.hpp"
#include "core/foundation/SelectionError.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "core/intel/EvidenceText.hpp"
#include "core/intel/SourceFiles.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace lv {

namespace fs = std::filesystem;

namespace {

constexpr const char *kArchiveFileName = "workbench.json";
constexpr const char *kJournalFileName = "workbench.journal";
constexpr const char *kProviderResponseTitle = " \u00B7 provider response";

void throwIfCancelled(const CancelToken *cancel) {
  if (cancel && cancel->isCancelled())
    throw HttpError(HttpFailure::cancelled, "cancelled");
}

// What the store knows of one capture from the last time it was checked or written.
struct KnownCapture {
  EvidenceCapture shape;               // the capture without its text
  std::optional<FileStamp> source;     // the source file when its hash last matched; none: hash it
  std::string element;                 // the canonical text inside the archive's "captures" array
};

// What checking one capture found; the first failing capture in list order is reported.
struct CaptureCheck {
  enum class Outcome { unchecked, passed, mismatch, unreadable } outcome = Outcome::unchecked;
  std::exception_ptr readError;
};

bool isBareFileName(const std::string &name) {
  return !name.empty() && fs::path(name).filename().string() == name && name != "." && name != "..";
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// About what the program's own records take in the archive written whole: the provider responses a
// feed refresh keeps, the events the public connectors made, and every watch hit. Counted from the
// fields' lengths and each record's keys and layout, so it costs no encoding.
std::uintmax_t programPartOf(const IntelligenceArchive &archive) {
  std::uintmax_t bytes = 0;
  for (const EvidenceCapture &capture : archive.captures)
    if (endsWith(capture.title, kProviderResponseTitle))
      bytes += 460 + capture.text.size() + capture.title.size() + capture.sourceURL.size();
  for (const IntelligenceEvent &event : archive.events) {
    if (!startsWith(event.id, "pm-") && !startsWith(event.id, "gd-"))
      continue;
    bytes += 320 + event.id.size() + event.title.size() + event.detail.size() + event.sourceURL.size() +
             event.sourceName.size() + event.ticker.value_or("").size() + event.region.value_or("").size() +
             event.dateBasis.value_or("").size() + 110 * event.measures.size();
    for (const IntelligenceMeasure &measure : event.measures)
      bytes += measure.name.size() + measure.unit.size() + measure.role.size();
  }
  for (const IntelligenceWatchHit &hit : archive.hits)
    bytes += 130 + hit.ruleID.size() + hit.eventID.size() + hit.notificationStatus.value_or("").size();
  return bytes;
}

bool sameButText(const EvidenceCapture &a, const EvidenceCapture &b) {
  return a.id == b.id && a.title == b.title && a.sourceURL == b.sourceURL && a.retrievedAt == b.retrievedAt &&
         a.sourceHash == b.sourceHash && a.textHash == b.textHash && a.storedSource == b.storedSource;
}

// Checks one capture against its source file and, unless `textKnown`, its text against its hash.
// A source whose settled stamp is unchanged since its hash last matched is not read again.
void checkCapture(const fs::path &directory, const FileStampSource &stamps, const EvidenceCapture &capture,
                  bool textKnown, KnownCapture &known, CaptureCheck &check) {
  if (!isBareFileName(capture.storedSource) || capture.storedSource != capture.id + ".source") {
    check.outcome = CaptureCheck::Outcome::mismatch;
    return;
  }
  const fs::path source = directory / capture.storedSource;
  if (!known.source || stamps.stampOf(source) != known.source) {
    known.source.reset();
    const StampBeforeRead before = stampBeforeRead(source, stamps);
    try {
      if (sha256OfFile(source) != capture.sourceHash) {
        check.outcome = CaptureCheck::Outcome::mismatch;
        return;
      }
    } catch (...) {
      check.readError = std::current_exception();
      check.outcome = CaptureCheck::Outcome::unreadable;
      return;
    }
    known.source = stampAfterRead(source, before, stamps);
  }
  check.outcome = textKnown || sha256Hex(capture.text) == capture.textHash ? CaptureCheck::Outcome::passed
                                                                           : CaptureCheck::Outcome::mismatch;
}

// Checks every capture, spread over the machine's cores; a failure stops the work on captures after
// it, since only the first one in list order is reported. `known` holds one entry per capture.
std::vector<CaptureCheck> checkCaptures(const fs::path &directory, const FileStampSource &stamps,
                                        const std::vector<EvidenceCapture> &captures, bool textsKnown,
                                        const std::vector<KnownCapture *> &known, const CancelToken *cancel) {
  std::vector<CaptureCheck> checks(captures.size());
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> firstFailure{captures.size()};
  const auto work = [&] {
    for (std::size_t i = next++; i < captures.size(); i = next++) {
      if (i > firstFailure.load() || (cancel && cancel->isCancelled()))
        return;
      checkCapture(directory, stamps, captures[i], textsKnown, *known[i], checks[i]);
      if (checks[i].outcome == CaptureCheck::Outcome::passed)
        continue;
      std::size_t found = firstFailure.load();
      while (i < found && !firstFailure.compare_exchange_weak(found, i)) {
      }
    }
  };
  const std::size_t threads =
      std::min<std::size_t>({std::max(1u, std::thread::hardware_concurrency()), 8, (captures.size() + 15) / 16});
  std::vector<std::jthread> pool;
  for (std::size_t t = 1; t < threads; ++t)
    pool.emplace_back(work);
  work();
  pool.clear();
  throwIfCancelled(cancel);
  return checks;
}

// The strict decoding, with the captures' texts (the bulk of the file) moved out of the parsed
// document instead of copied; the decoder still sees a string where each text was.
IntelligenceArchive decodeParsed(std::string_view bytes) {
  Json document = parseJson(bytes);
  std::vector<std::string> texts;
  if (document.is_object()) {
    if (const auto captures = document.find("captures"); captures != document.end() && captures->is_array()) {
      texts.resize(captures->size());
      for (std::size_t i = 0; i < captures->size(); ++i) {
        Json &capture = (*captures)[i];
        if (!capture.is_object())
          continue;
        if (const auto text = capture.find("text"); text != capture.end() && text->is_string())
          texts[i] = std::move(text->get_ref<std::string &>());
      }
    }
  }
  IntelligenceArchive archive = JsonReader(document).as<IntelligenceArchive>();
  for (std::size_t i = 0; i < archive.captures.size(); ++i)
    archive.captures[i].text = std::move(texts[i]);
  return archive;
}

// The file with every capture's string `text` written as "", and those texts decoded in capture
// order (a repeated key counts by its last occurrence, as the parser reads it), with whether any
// capture wrote its text twice. False when the scanner
// refuses the text or it is not an object; the full parse then reports what is wrong.
bool splitCaptureTexts(std::string_view bytes, std::string &rest, std::vector<std::string> &texts,
                       bool &repeatedText) {
  try {
    JsonTextScanner scanner(bytes);
    if (scanner.peekValue() != '{')
      return false;
    std::size_t copied = 0;
    rest.reserve(bytes.size() / 8);
    scanner.beginObject();
    std::string key;
    while (scanner.nextMember(key)) {
      if (key != "captures" || scanner.peekValue() != '[') {
        scanner.skipValue();
        continue;
      }
      texts.clear();
      scanner.beginArray();
      while (scanner.nextElement()) {
        texts.emplace_back();
        if (scanner.peekValue() != '{') {
          scanner.skipValue();
          continue;
        }
        scanner.beginObject();
        bool seen = false;
        while (scanner.nextMember(key)) {
          if (key != "text" || scanner.peekValue() != '"') {
            scanner.skipValue();
            continue;
          }
          repeatedText = repeatedText || seen;
          seen = true;
          const std::size_t begin = scanner.offset();
          texts.back() = std::string(scanner.readString());
          rest.append(bytes.substr(copied, begin - copied));
          rest.append("\"\"");
          copied = scanner.offset();
        }
      }
    }
    scanner.finish();
    rest.append(bytes.substr(copied));
    return true;
  } catch (const std::exception &) {
    return false;
  }
}

// The texts are read in place by the scanner, so the parser builds only the small rest of the file.
// `searchText` receives that rest when each capture wrote its text once; otherwise it is left empty.
IntelligenceArchive decodeArchive(std::string_view bytes,
                                  std::shared_ptr<const IntelligenceWorkbenchStore::SearchText> &searchText) {
  auto split = std::make_shared<IntelligenceWorkbenchStore::SearchText>();
  std::vector<std::string> texts;
  bool repeatedText = false;
  if (!splitCaptureTexts(bytes, split->rest, texts, repeatedText))
    return decodeParsed(bytes);
  Json document;
  try {
    document = parseJson(split->rest);
  } catch (const std::exception &) {
    return decodeParsed(bytes); // its error names the offending byte of the file itself
  }
  IntelligenceArchive archive = JsonReader(document).as<IntelligenceArchive>();
  for (std::size_t i = 0; i < archive.captures.size() && i < texts.size(); ++i)
    archive.captures[i].text = std::move(texts[i]);
  if (!repeatedText && texts.size() == archive.captures.size())
    searchText = std::move(split);
  return archive;
}

// The search's stand-in for bytes the store wrote itself: the file split as a load splits it, kept
// only when the texts it took out are the archive's own.
std::shared_ptr<const IntelligenceWorkbenchStore::SearchText> searchTextOf(std::string_view bytes,
                                                                          const IntelligenceArchive &archive) {
  auto split = std::make_shared<IntelligenceWorkbenchStore::SearchText>();
  std::vector<std::string> texts;
  bool repeatedText = false;
  // The journal's captures stand in front of the file's.
  if (!splitCaptureTexts(bytes, split->rest, texts, repeatedText) || repeatedText ||
      texts.size() > archive.captures.size())
    return nullptr;
  const std::size_t journaled = archive.captures.size() - texts.size();
  for (std::size_t i = 0; i < texts.size(); ++i)
    if (texts[i] != archive.captures[journaled + i].text)
      return nullptr;
  return split;
}

// `textsKnown`: the texts are those verified or made earlier, so only the sources are checked.
void verifyArchive(const fs::path &directory, const FileStampSource &stamps, const IntelligenceArchive &archive,
                   bool textsKnown, std::unordered_map<std::string, KnownCapture> &known, const CancelToken *cancel) {
  if (archive.version != 1)
    throw SelectionError::corrupt("intelligence schema");
  // Records already verified in memory (`textsKnown`) cannot have changed: only what lies on disk,
  // the sources, is checked again.
  if (!textsKnown)
    for (const IntelligenceEvent &event : archive.events)
      event.validateStored();

  std::vector<KnownCapture *> entries;
  entries.reserve(archive.captures.size());
  for (const EvidenceCapture &capture : archive.captures) {
    KnownCapture &entry = known[capture.id];
    if (!sameButText(entry.shape, capture))
      entry = KnownCapture{withoutText(capture), std::nullopt, {}};
    entries.push_back(&entry);
  }
  const std::vector<CaptureCheck> checks = checkCaptures(directory, stamps, archive.captures, textsKnown, entries, cancel);
  for (const CaptureCheck &check : checks) {
    if (check.outcome == CaptureCheck::Outcome::unreadable)
      std::rethrow_exception(check.readError);
    if (check.outcome != CaptureCheck::Outcome::passed)
      throw SelectionError::corrupt("captured source or text hash mismatch");
  }

  if (textsKnown)
    return;
  std::unordered_map<std::string_view, const EvidenceCapture *> byID;
  byID.reserve(archive.captures.size());
  for (const EvidenceCapture &capture : archive.captures)
    byID.try_emplace(capture.id, &capture);
  for (const EvidenceAnnotation &annotation : archive.annotations) {
    const auto found = byID.find(annotation.captureID);
    if (found == byID.end() ||
        !quoteMatchesRange(found->second->text, {annotation.offset, annotation.length}, annotation.quote))
      throw SelectionError::corrupt("claim source offsets");
  }
}

} // namespace

// The archive as last verified or written, and what is known of its captures.
struct IntelligenceWorkbenchStore::Verified {
  std::optional<FileStamp> file;               // "workbench.json" when it held `archive`; none: read it again
  std::shared_ptr<IntelligenceArchive> archive; // none while an operation holds it, or after a failure
  std::shared_ptr<const SearchText> searchText; // of the file that held `archive`, when known
  std::unordered_map<std::string, KnownCapture> captures; // by id
  std::unordered_map<std::string, std::string> events;    // canonical text inside "events", by id
  bool eventIDsUnique = true;                              // so an id names one event's text
  std::unordered_set<std::string> eventIDs;                // of `archive`'s events
  FileWitness read;                            // "workbench.json" as `archive` was read from or written to it
  // The journal as `archive` was read from or appended to it: its stamp (none with journalAbsent: no
  // journal), the length of its whole entries, and whether a write cut short left more than them.
  std::optional<FileStamp> journal;
  bool journalAbsent = false;
  FileWitness journalRead;
  std::size_t journalLength = 0;
  bool journalTorn = false;
  std::uintmax_t size = 0;         // what "workbench.json" holds once written whole
  std::uintmax_t programBytes = 0; // about how much of that the feed refreshes and watch hits take
};

IntelligenceWorkbenchStore::IntelligenceWorkbenchStore(fs::path directory, Seams seams)
    : directory_(std::move(directory)), seams_(std::move(seams)), verified_(std::make_unique<Verified>()) {}

IntelligenceWorkbenchStore::~IntelligenceWorkbenchStore() = default;

fs::path IntelligenceWorkbenchStore::defaultDirectory() { return applicationSupportDirectory() / "intelligence"; }

IntelligenceArchive IntelligenceWorkbenchStore::load(const CancelToken *cancel) const {
  std::lock_guard lock(mutex_);
  return *verifiedLocked(cancel);
}

IntelligenceWorkbenchStore::StoredArchive IntelligenceWorkbenchStore::loadStored(const CancelToken *cancel) const {
  std::lock_guard lock(mutex_);
  return loadStoredVerified(cancel);
}

IntelligenceArchive IntelligenceWorkbenchStore::loadVerified(const CancelToken *cancel, bool checkSources) const {
  const std::shared_ptr<IntelligenceArchive> held = std::move(verifiedLocked(cancel, checkSources));
  verified_->archive.reset();
  // The search's split of "workbench.json" stays: an append leaves that file as it was, and a whole
  // write or a failed operation drops it.
  // A reader of loadStored() may still hold it; the operation then changes a copy. No new holder
  // can appear meanwhile: the store hands it out only with mutex_ held.
  if (held.use_count() == 1)
    return std::move(*held);
  return *held;
}

IntelligenceWorkbenchStore::StoredArchive IntelligenceWorkbenchStore::loadStoredVerified(const CancelToken *cancel) const {
  // Shared, so the store keeps the verified archive for the next operation without a copy.
  StoredArchive stored{verifiedLocked(cancel), std::nullopt, verified_->searchText};
  if (stored.searchText)
    return stored;
  stored.file = LoadedFile::openIfExists(directory_ / kArchiveFileName, archiveFileByteLimit());
  // Bytes the store wrote itself (it keeps no split of them) are split once for the searches after.
  if (stored.file && verified_->file && fileStamps().stampOf(directory_ / kArchiveFileName) == verified_->file)
    verified_->searchText = searchTextOf(stored.file->text(), *stored.archive);
  return stored;
}

bool IntelligenceWorkbenchStore::archivesEvent(const std::string &id) const { return verified_->eventIDs.contains(id); }

void IntelligenceWorkbenchStore::noteArchivedEvents(const std::vector<const IntelligenceEvent *> &events) const {
  for (const IntelligenceEvent *event : events)
    verified_->eventIDs.insert(event->id);
}

std::shared_ptr<IntelligenceArchive> &IntelligenceWorkbenchStore::verifiedLocked(const CancelToken *cancel,
                                                                                bool checkSources) const {
  throwIfCancelled(cancel);
  Verified &verified = *verified_;
  const fs::path file = directory_ / kArchiveFileName;
  const FileStampSource &stamps = fileStamps();
  const fs::path journal = directory_ / kJournalFileName;
  const auto journalHeld = [&] {
    const std::optional<FileStamp> now = stamps.stampOf(journal);
    return verified.journalAbsent ? !now : verified.journal && now == verified.journal;
  };
  if (verified.archive && verified.file && stamps.stampOf(file) == verified.file && journalHeld()) {
    if (checkSources)
      verifyArchive(directory_, stamps, *verified.archive, true, verified.captures, cancel);
    return verified.archive;
  }
  verified.archive.reset();
  verified.searchText.reset();
  verified.file.reset();
  verified.events.clear();
  verified.eventIDs.clear();
  verified.eventIDsUnique = true;
  const StampBeforeRead before = stampBeforeRead(file, stamps);
  verified.read = FileWitness{before.stamp, before.settled || !before.stamp};
  const auto loaded = LoadedFile::openIfExists(file, archiveFileByteLimit());
  confirmWitnessAfterRead(verified.read, file, stamps);
  const StampBeforeRead journalBefore = stampBeforeRead(journal, stamps);
  verified.journalRead = FileWitness{journalBefore.stamp, journalBefore.settled || !journalBefore.stamp};
  const auto journalText = readFileIfExists(journal, archiveFileByteLimit());
  confirmWitnessAfterRead(verified.journalRead, journal, stamps);
  verified.journalAbsent = !journalText;
  verified.journal = journalText ? stampAfterRead(journal, journalBefore, stamps) : std::nullopt;
  if (!loaded && !journalText)
    return verified.archive = std::make_shared<IntelligenceArchive>();
  std::shared_ptr<const SearchText> searchText;
  IntelligenceArchive archive = loaded ? decodeArchive(loaded->text(), searchText) : IntelligenceArchive{};
  WorkbenchJournalReplay replay;
  if (journalText)
    replay = replayWorkbenchJournal(archive, *journalText);
  verified.journalLength = replay.length;
  verified.journalTorn = journalText && journalText->size() > replay.length;
  verifyArchive(directory_, stamps, archive, false, verified.captures, cancel);
  verified.size = (loaded ? loaded->text().size() : 0) + static_cast<std::uintmax_t>(std::max<std::int64_t>(0, replay.bytes));
  verified.programBytes = programPartOf(archive);
  verified.eventIDs.reserve(archive.events.size());
  for (const IntelligenceEvent &event : archive.events)
    verified.eventIDsUnique = verified.eventIDs.insert(event.id).second && verified.eventIDsUnique;
  if (!loaded)
    return verified.archive = std::make_shared<IntelligenceArchive>(std::move(archive));
  std::unordered_set<std::string_view> present;
  present.reserve(archive.captures.size());
  for (const EvidenceCapture &capture : archive.captures)
    present.insert(capture.id);
  std::erase_if(verified.captures, [&present](const auto &entry) { return !present.contains(entry.first); });
  verified.file = stampAfterRead(file, before, stamps);
  verified.searchText = std::move(searchText);
  return verified.archive = std::make_shared<IntelligenceArchive>(std::move(archive));
}

void IntelligenceWorkbenchStore::rememberSource(const EvidenceCapture &capture) const {
  // The bytes are the ones just written, so the settled stamp vouches for them without a read;
  // only a change within the same clock tick as that write, to a file of a fresh name, could hide.
  const StampBeforeRead written = stampBeforeRead(directory_ / capture.storedSource, fileStamps());
  verified_->captures[capture.id] =
      KnownCapture{withoutText(capture), written.settled ? written.stamp : std::nullopt, {}};
}

const FileStampSource &IntelligenceWorkbenchStore::fileStamps() const {
  return seams_.fileStamps ? *seams_.fileStamps : systemFileStamps();
}

namespace {

// One record's canonical text as it reads inside a top-level list of the archive.
std::string listElementText(const Json &value) { return canonicalNested(SelectionHash::data(value), 2); }

// How much a top-level list of `before` elements grows in the canonical text when elements of these
// sizes are appended to it (or put in front: the same bytes).
std::int64_t listGrowth(std::size_t before, const std::vector<std::size_t> &sizes) {
  if (sizes.empty())
    return 0;
  std::int64_t grown = 0;
  for (const std::size_t size : sizes)
    grown += static_cast<std::int64_t>(size) + 6; // ",\n    " or "[\n    "
  // The empty list's "[\n\n  ]" becomes "[\n    " ... "\n  ]".
  return before == 0 ? grown - 2 : grown;
}

std::int64_t elementGrowth(const Json &before, const Json &after) {
  return static_cast<std::int64_t>(listElementText(after).size()) - static_cast<std::int64_t>(listElementText(before).size());
}

// The canonical bytes of the whole archive, SelectionHash::data(toJson(archive)), as pieces: `rest`
// (the document around the captures and the events) cut where those two lists go, and each
// capture's and event's canonical text, formed once and kept in `known` and `events`. The two lists
// are moved out of the archive and back.
// Without `events` (the archive holds one event id twice, so an id does not name one text) every
// event is encoded anew into `fresh`.
void archiveText(IntelligenceArchive &archive, std::unordered_map<std::string, KnownCapture> &known,
                 std::unordered_map<std::string, std::string> *events, std::vector<std::string> &fresh,
                 std::string &rest, FileChunks &pieces) {
  std::vector<EvidenceCapture> captures = std::move(archive.captures);
  std::vector<IntelligenceEvent> eventList = std::move(archive.events);
  archive.captures.clear();
  archive.events.clear();
  Json document = toJson(archive);
  archive.captures = std::move(captures);
  archive.events = std::move(eventList);
  // Placeholders where the two lists go unless empty (the canonical writer's own empty list stays):
  // the writer's line break and the top level's indent make their text unique, since no string
  // holds a raw line feed.
  const bool withCaptures = !archive.captures.empty();
  const bool withEvents = !archive.events.empty();
  if (withCaptures)
    document["captures"] = "";
  if (withEvents)
    document["events"] = "";
  rest = SelectionHash::data(document);
  const std::string_view text(rest);
  const auto valueAt = [&text](std::string_view key) {
    const std::string placeholder = "\n  \"" + std::string(key) + "\" : \"\"";
    const std::size_t at = text.find(placeholder);
    if (at == std::string::npos || text.find(placeholder, at + 1) != std::string::npos)
      throw SelectionError::corrupt("intelligence layout");
    return at + placeholder.size() - 2;
  };
  // Where each spliced list's placeholder stands, in file order ("captures" sorts before "events").
  const std::size_t capturesAt = withCaptures ? valueAt("captures") : 0;
  const std::size_t eventsAt = withEvents ? valueAt("events") : 0;
  if (withCaptures && withEvents && eventsAt < capturesAt)
    throw SelectionError::corrupt("intelligence layout");

  pieces.clear();
  std::size_t copied = 0;
  const auto list = [&](std::size_t at, std::size_t count, const auto &element) {
    pieces.push_back(text.substr(copied, at - copied));
    copied = at + 2;
    pieces.push_back("[\n    ");
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0)
        pieces.push_back(",\n    ");
      pieces.push_back(element(i));
    }
    pieces.push_back("\n  ]");
  };
  if (withCaptures)
    list(capturesAt, archive.captures.size(), [&](std::size_t i) -> std::string_view {
    const EvidenceCapture &capture = archive.captures[i];
    KnownCapture &entry = known[capture.id];
    if (!sameButText(entry.shape, capture))
      entry = KnownCapture{withoutText(capture), std::nullopt, {}};
    if (entry.element.empty())
      entry.element = listElementText(toJson(capture));
    return entry.element;
  });
  if (!events)
    fresh.resize(archive.events.size());
  if (withEvents)
    list(eventsAt, archive.events.size(), [&](std::size_t i) -> std::string_view {
    const IntelligenceEvent &event = archive.events[i];
    std::string &element = events ? (*events)[event.id] : fresh[i];
    if (element.empty())
      element = listElementText(toJson(event));
    return element;
  });
  pieces.push_back(text.substr(copied));
}

} // namespace

namespace {

constexpr const char *kMonitoringRemedy =
    "Turn off monitoring of the feeds in the Intelligence workbench, or move the intelligence folder aside to start "
    "an empty workbench.";
constexpr const char *kWorkbenchRemedy = "Move the intelligence folder aside to start an empty workbench.";

void writeWholly(int descriptor, std::string_view bytes, off_t at) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(descriptor, bytes.data(), bytes.size(), at);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      throw std::system_error(errno ? errno : EIO, std::generic_category());
    bytes.remove_prefix(static_cast<std::size_t>(n));
    at += n;
  }
}

bool holdsAt(int descriptor, std::string_view bytes, off_t at) {
  std::string back(bytes.size(), '\0');
  std::size_t filled = 0;
  while (filled < back.size()) {
    const ssize_t n = ::pread(descriptor, back.data() + filled, back.size() - filled, at + static_cast<off_t>(filled));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    filled += static_cast<std::size_t>(n);
  }
  char extra = 0;
  ssize_t n = 0;
  while ((n = ::pread(descriptor, &extra, 1, at + static_cast<off_t>(filled))) < 0 && errno == EINTR) {
  }
  return n == 0 && back == bytes;
}

} // namespace

FileFill IntelligenceWorkbenchStore::fill(Writer writer) const {
  return FileFill{"feed refreshes", verified_->programBytes,
                  writer == Writer::program ? kMonitoringRemedy : kWorkbenchRemedy, verified_->size};
}

void IntelligenceWorkbenchStore::refuseProgramHistoryPastShare(std::uintmax_t adding) const {
  refuseProgramGrowthPastShare(directory_ / kArchiveFileName, verified_->size + adding, archiveFileByteLimit(),
                               fill(Writer::program));
}

void IntelligenceWorkbenchStore::write(IntelligenceArchive archive, Writer writer) const {
  std::error_code error;
  fs::create_directories(directory_, error);
  if (error)
    throw FileError("Could not create the folder " + directory_.string() + ": " + error.message() + ".", directory_);
  Verified &verified = *verified_;
  const fs::path file = directory_ / kArchiveFileName;
  const fs::path journal = directory_ / kJournalFileName;
  // Another writer changed the file after this archive was read from it: theirs stays, and is read next.
  const bool unchanged = fileStillWitnessed(verified.read, file, fileStamps());
  const bool journalUnchanged = fileStillWitnessed(verified.journalRead, journal, fileStamps());
  verified.archive.reset();
  verified.searchText.reset();
  verified.file.reset();
  if (!unchanged)
    throw changedByAnotherWriter(file);
  if (!journalUnchanged)
    throw changedByAnotherWriter(journal);
  std::string rest;
  std::vector<std::string> fresh;
  FileChunks pieces;
  archiveText(archive, verified.captures, verified.eventIDsUnique ? &verified.events : nullptr, fresh, rest, pieces);
  std::uintmax_t size = 0;
  for (const std::string_view piece : pieces)
    size += piece.size();
  if (writer == Writer::user)
    refuseUserGrowthPastShare(file, size, archiveFileByteLimit(), fill(Writer::user));
  // Read back from the written file itself, so a file another writer puts there after it never counts.
  try {
    writeWitnessedFile(file, verified.read, pieces, archiveFileByteLimit(), true, fileStamps());
  } catch (const FileReadBackError &) {
    throw SelectionError::corrupt("intelligence readback");
  }
  // The whole file holds what the journal held; a journal left by a failed removal is taken in
  // again without adding anything twice.
  fs::remove(journal, error);
  verified.journalAbsent = !fs::exists(journal, error);
  verified.journal = verified.journalAbsent ? std::nullopt : fileStamps().stampOf(journal);
  verified.journalRead = witnessFile(journal, fileStamps());
  if (!verified.journalAbsent) {
    const auto left = readFileIfExists(journal, archiveFileByteLimit());
    verified.journalLength = left ? left->size() : 0;
  } else {
    verified.journalLength = 0;
  }
  verified.journalTorn = false;
  verified.size = size;
  verified.programBytes = programPartOf(archive);
  verified.file = verified.read.settled ? verified.read.stamp : std::nullopt;
  verified.archive = std::make_shared<IntelligenceArchive>(std::move(archive));
}

void IntelligenceWorkbenchStore::record(IntelligenceArchive archive, WorkbenchJournalEntry entry) const {
  Verified &verified = *verified_;
  std::int64_t bytes = 0;
  std::vector<std::size_t> sizes;
  for (const EvidenceCapture &capture : entry.captures) {
    KnownCapture &known = verified.captures[capture.id];
    if (!sameButText(known.shape, capture))
      known = KnownCapture{withoutText(capture), std::nullopt, {}};
    if (known.element.empty())
      known.element = listElementText(toJson(capture));
    sizes.push_back(known.element.size());
  }
  bytes += listGrowth(archive.captures.size() - entry.captures.size(), sizes);
  sizes.clear();
  if (entry.events) {
    for (const IntelligenceEvent &event : *entry.events) {
      std::string element = listElementText(toJson(event));
      sizes.push_back(element.size());
      if (verified.eventIDsUnique)
        verified.events[event.id] = std::move(element);
    }
    bytes += listGrowth(archive.events.size() - entry.events->size(), sizes);
    sizes.clear();
  }
  for (const IntelligenceWatchHit &hit : entry.hits)
    sizes.push_back(listElementText(toJson(hit)).size());
  bytes += listGrowth(archive.hits.size() - entry.hits.size(), sizes);
  for (const WorkbenchFeedStatus &status : entry.feeds) {
    const auto feed = std::find_if(archive.feeds.begin(), archive.feeds.end(),
                                   [&status](const IntelligenceFeed &candidate) { return candidate.id == status.id; });
    if (feed == archive.feeds.end())
      continue;
    const Json before = toJson(*feed);
    feed->lastRetrievedAt = status.lastRetrievedAt;
    feed->lastError = status.lastError;
    feed->lastWarning = status.lastWarning;
    bytes += elementGrowth(before, toJson(*feed));
  }
  for (const WorkbenchNoticeStatus &notice : entry.notices) {
    const auto hit = std::find_if(archive.hits.begin(), archive.hits.end(),
                                  [&notice](const IntelligenceWatchHit &candidate) { return candidate.identity() == notice.key; });
    if (hit == archive.hits.end())
      continue;
    const Json before = toJson(*hit);
    hit->notificationStatus = notice.status;
    bytes += elementGrowth(before, toJson(*hit));
  }
  entry.bytes = bytes;
  append(std::move(archive), entry);
}

void IntelligenceWorkbenchStore::append(IntelligenceArchive archive, const WorkbenchJournalEntry &entry) const {
  Verified &verified = *verified_;
  const fs::path file = directory_ / kArchiveFileName;
  const fs::path journal = directory_ / kJournalFileName;
  // Nothing written whole yet: the journal would follow no archive.
  if (!verified.read.stamp) {
    write(std::move(archive));
    return;
  }
  const bool unchanged = fileStillWitnessed(verified.read, file, fileStamps());
  const bool journalUnchanged = fileStillWitnessed(verified.journalRead, journal, fileStamps());
  verified.archive.reset();
  if (!unchanged || !journalUnchanged) {
    verified.file.reset();
    throw changedByAnotherWriter(unchanged ? journal : file);
  }
  const std::uintmax_t size = static_cast<std::uintmax_t>(static_cast<std::int64_t>(verified.size) + entry.bytes);
  const bool addsRecords = !entry.captures.empty() || (entry.events && !entry.events->empty()) || !entry.hits.empty();
  if (addsRecords)
    refuseProgramGrowthPastShare(file, size, archiveFileByteLimit(), fill(Writer::program));
  else if (size > archiveFileByteLimit())
    throw FileLimitError(file, size, archiveFileByteLimit());

  const std::string line = workbenchJournalLine(entry);
  const bool created = verified.journalAbsent;
  const int descriptor = ::open(journal.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  if (descriptor < 0)
    throw FileError("Could not write " + journal.filename().string() + ": " + std::strerror(errno) + ".", journal);
  bool readBack = false;
  try {
    const off_t at = static_cast<off_t>(verified.journalLength);
    if (verified.journalTorn && ::ftruncate(descriptor, at) != 0)
      throw std::system_error(errno, std::generic_category());
    verified.journalTorn = true; // until the entry is whole on disk
    writeWholly(descriptor, line, at);
    if (::fsync(descriptor) != 0)
      throw std::system_error(errno, std::generic_category());
    readBack = holdsAt(descriptor, line, at);
    // An entry that does not read back is taken off again, so no later load applies it.
    if (!readBack && ::ftruncate(descriptor, at) == 0 && ::fsync(descriptor) == 0)
      verified.journalTorn = false;
  } catch (const std::system_error &failure) {
    ::close(descriptor);
    verified.file.reset();
    throw FileError("Could not write " + journal.filename().string() + ": " + std::strerror(failure.code().value()) + ".",
                    journal);
  }
  ::close(descriptor);
  if (created) {
    const int folder = ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
      ::fsync(folder);
      ::close(folder);
    }
  }
  if (!readBack) {
    verified.file.reset();
    throw SelectionError::corrupt("intelligence readback");
  }
  verified.journalTorn = false;
  verified.journalLength += line.size();
  const StampBeforeRead written = stampBeforeRead(journal, fileStamps());
  verified.journalRead = FileWitness{written.stamp, written.settled || !written.stamp};
  verified.journalAbsent = false;
  verified.journal = written.settled ? written.stamp : std::nullopt;
  verified.size = size;
  if (entry.bytes > 0 && addsRecords)
    verified.programBytes += static_cast<std::uintmax_t>(entry.bytes);
  verified.archive = std::make_shared<IntelligenceArchive>(std::move(archive));
}

} // namespace lv
