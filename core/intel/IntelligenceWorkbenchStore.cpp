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

#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace lv {

namespace fs = std::filesystem;

namespace {

constexpr const char *kArchiveFileName = "workbench.json";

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
  if (!splitCaptureTexts(bytes, split->rest, texts, repeatedText) || repeatedText ||
      texts.size() != archive.captures.size())
    return nullptr;
  for (std::size_t i = 0; i < texts.size(); ++i)
    if (texts[i] != archive.captures[i].text)
      return nullptr;
  return split;
}

// `textsKnown`: the texts are those verified or made earlier, so only the sources are checked.
void verifyArchive(const fs::path &directory, const FileStampSource &stamps, const IntelligenceArchive &archive,
                   bool textsKnown, std::unordered_map<std::string, KnownCapture> &known, const CancelToken *cancel) {
  if (archive.version != 1)
    throw SelectionError::corrupt("intelligence schema");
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
  FileWitness read;                            // "workbench.json" as `archive` was read from or written to it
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

IntelligenceArchive IntelligenceWorkbenchStore::loadVerified(const CancelToken *cancel) const {
  const std::shared_ptr<IntelligenceArchive> held = std::move(verifiedLocked(cancel));
  verified_->archive.reset();
  verified_->searchText.reset();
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

std::shared_ptr<IntelligenceArchive> &IntelligenceWorkbenchStore::verifiedLocked(const CancelToken *cancel) const {
  throwIfCancelled(cancel);
  Verified &verified = *verified_;
  const fs::path file = directory_ / kArchiveFileName;
  const FileStampSource &stamps = fileStamps();
  if (verified.archive && verified.file && stamps.stampOf(file) == verified.file) {
    verifyArchive(directory_, stamps, *verified.archive, true, verified.captures, cancel);
    return verified.archive;
  }
  verified.archive.reset();
  verified.searchText.reset();
  verified.file.reset();
  const StampBeforeRead before = stampBeforeRead(file, stamps);
  verified.read = FileWitness{before.stamp, before.settled || !before.stamp};
  const auto loaded = LoadedFile::openIfExists(file, archiveFileByteLimit());
  confirmWitnessAfterRead(verified.read, file, stamps);
  if (!loaded)
    return verified.archive = std::make_shared<IntelligenceArchive>();
  std::shared_ptr<const SearchText> searchText;
  IntelligenceArchive archive = decodeArchive(loaded->text(), searchText);
  verifyArchive(directory_, stamps, archive, false, verified.captures, cancel);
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

// The canonical bytes of the whole archive, SelectionHash::data(toJson(archive)), as pieces: `rest`
// (the document around the captures) cut where the captures go, and each capture's canonical text,
// formed once and kept in `known`. The captures are moved out of the archive and back.
void archiveText(IntelligenceArchive &archive, std::unordered_map<std::string, KnownCapture> &known, std::string &rest,
                 FileChunks &pieces) {
  if (archive.captures.empty()) {
    rest = SelectionHash::data(toJson(archive));
    pieces = {rest};
    return;
  }
  std::vector<EvidenceCapture> captures = std::move(archive.captures);
  archive.captures.clear();
  Json document = toJson(archive);
  archive.captures = std::move(captures);
  // A placeholder where the captures go: the writer's own line break and the top level's indent
  // make its text unique, since no string holds a raw line feed.
  document["captures"] = "";
  rest = SelectionHash::data(document);
  constexpr std::string_view kPlaceholder = "\n  \"captures\" : \"\"";
  const std::size_t at = rest.find(kPlaceholder);
  if (at == std::string::npos || rest.find(kPlaceholder, at + 1) != std::string::npos)
    throw SelectionError::corrupt("intelligence layout");
  const std::size_t valueAt = at + kPlaceholder.size() - 2;

  const std::string_view text(rest);
  pieces = {text.substr(0, valueAt), "[\n    "};
  for (std::size_t i = 0; i < archive.captures.size(); ++i) {
    const EvidenceCapture &capture = archive.captures[i];
    KnownCapture &entry = known[capture.id];
    if (!sameButText(entry.shape, capture))
      entry = KnownCapture{withoutText(capture), std::nullopt, {}};
    if (entry.element.empty())
      entry.element = canonicalNested(SelectionHash::data(toJson(capture)), 2);
    if (i > 0)
      pieces.push_back(",\n    ");
    pieces.push_back(entry.element);
  }
  pieces.push_back("\n  ]");
  pieces.push_back(text.substr(valueAt + 2));
}

} // namespace

void IntelligenceWorkbenchStore::write(IntelligenceArchive archive, Writer writer) const {
  std::error_code error;
  fs::create_directories(directory_, error);
  if (error)
    throw FileError("Could not create the folder " + directory_.string() + ": " + error.message() + ".", directory_);
  Verified &verified = *verified_;
  const fs::path file = directory_ / kArchiveFileName;
  // Another writer changed the file after this archive was read from it: theirs stays, and is read next.
  const bool unchanged = fileStillWitnessed(verified.read, file, fileStamps());
  verified.archive.reset();
  verified.searchText.reset();
  verified.file.reset();
  if (!unchanged)
    throw changedByAnotherWriter(file);
  std::string rest;
  FileChunks pieces;
  archiveText(archive, verified.captures, rest, pieces);
  if (writer == Writer::user) {
    std::uintmax_t size = 0;
    for (const std::string_view piece : pieces)
      size += piece.size();
    refuseUserGrowthPastShare(file, size, archiveFileByteLimit());
  }
  // Read back from the written file itself, so a file another writer puts there after it never counts.
  try {
    writeWitnessedFile(file, verified.read, pieces, archiveFileByteLimit(), true, fileStamps());
  } catch (const FileReadBackError &) {
    throw SelectionError::corrupt("intelligence readback");
  }
  if (verified.read.settled)
    verified.file = verified.read.stamp;
  verified.archive = std::make_shared<IntelligenceArchive>(std::move(archive));
}

} // namespace lv
