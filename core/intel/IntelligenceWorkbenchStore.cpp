// The one owner of the intelligence folder: loading with full verification, and the checked write.
#include "core/intel/IntelligenceWorkbenchStore.hpp"

#include "core/foundation/Clock.hpp"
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
#include <thread>
#include <unordered_map>
#include <vector>

namespace lv {

namespace fs = std::filesystem;

namespace {

constexpr const char *kArchiveFileName = "workbench.json";

void throwIfCancelled(const CancelToken *cancel) {
  if (cancel && cancel->isCancelled())
    throw HttpError(HttpFailure::cancelled, "cancelled");
}

// What checking one capture found; the first failing capture in list order is reported.
struct CaptureCheck {
  enum class Outcome { unchecked, passed, mismatch, unreadable } outcome = Outcome::unchecked;
  std::exception_ptr readError;
};

bool isBareFileName(const std::string &name) {
  return !name.empty() && fs::path(name).filename().string() == name && name != "." && name != "..";
}

void checkCapture(const fs::path &directory, const EvidenceCapture &capture, CaptureCheck &check) {
  if (!isBareFileName(capture.storedSource) || capture.storedSource != capture.id + ".source") {
    check.outcome = CaptureCheck::Outcome::mismatch;
    return;
  }
  try {
    if (sha256OfFile(directory / capture.storedSource) != capture.sourceHash) {
      check.outcome = CaptureCheck::Outcome::mismatch;
      return;
    }
  } catch (...) {
    check.readError = std::current_exception();
    check.outcome = CaptureCheck::Outcome::unreadable;
    return;
  }
  check.outcome = sha256Hex(capture.text) == capture.textHash ? CaptureCheck::Outcome::passed
                                                              : CaptureCheck::Outcome::mismatch;
}

// Hashes every capture's source and text, spread over the machine's cores; a failure stops the
// work on captures after it, since only the first one in list order is reported.
std::vector<CaptureCheck> checkCaptures(const fs::path &directory, const std::vector<EvidenceCapture> &captures,
                                        const CancelToken *cancel) {
  std::vector<CaptureCheck> checks(captures.size());
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> firstFailure{captures.size()};
  const auto work = [&] {
    for (std::size_t i = next++; i < captures.size(); i = next++) {
      if (i > firstFailure.load() || (cancel && cancel->isCancelled()))
        return;
      checkCapture(directory, captures[i], checks[i]);
      if (checks[i].outcome == CaptureCheck::Outcome::passed)
        continue;
      std::size_t known = firstFailure.load();
      while (i < known && !firstFailure.compare_exchange_weak(known, i)) {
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
// order (a repeated key counts by its last occurrence, as the parser reads it). False when the
// scanner refuses the text or it is not an object; the full parse then reports what is wrong.
bool splitCaptureTexts(std::string_view bytes, std::string &rest, std::vector<std::string> &texts) {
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
        while (scanner.nextMember(key)) {
          if (key != "text" || scanner.peekValue() != '"') {
            scanner.skipValue();
            continue;
          }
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
IntelligenceArchive decodeArchive(std::string_view bytes) {
  std::string rest;
  std::vector<std::string> texts;
  if (!splitCaptureTexts(bytes, rest, texts))
    return decodeParsed(bytes);
  Json document;
  try {
    document = parseJson(rest);
  } catch (const std::exception &) {
    return decodeParsed(bytes); // its error names the offending byte of the file itself
  }
  IntelligenceArchive archive = JsonReader(document).as<IntelligenceArchive>();
  for (std::size_t i = 0; i < archive.captures.size() && i < texts.size(); ++i)
    archive.captures[i].text = std::move(texts[i]);
  return archive;
}

void verifyArchive(const fs::path &directory, const IntelligenceArchive &archive, const CancelToken *cancel) {
  if (archive.version != 1)
    throw SelectionError::corrupt("intelligence schema");
  for (const IntelligenceEvent &event : archive.events)
    event.validateStored();

  const std::vector<CaptureCheck> checks = checkCaptures(directory, archive.captures, cancel);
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

IntelligenceWorkbenchStore::IntelligenceWorkbenchStore(fs::path directory, Seams seams)
    : directory_(std::move(directory)), seams_(std::move(seams)) {}

fs::path IntelligenceWorkbenchStore::defaultDirectory() { return applicationSupportDirectory() / "intelligence"; }

IntelligenceArchive IntelligenceWorkbenchStore::load(const CancelToken *cancel) const {
  std::lock_guard lock(mutex_);
  return loadVerified(cancel);
}

IntelligenceWorkbenchStore::StoredArchive IntelligenceWorkbenchStore::loadStored(const CancelToken *cancel) const {
  std::lock_guard lock(mutex_);
  return loadStoredVerified(cancel);
}

IntelligenceArchive IntelligenceWorkbenchStore::loadVerified(const CancelToken *cancel) const {
  return loadStoredVerified(cancel).archive;
}

IntelligenceWorkbenchStore::StoredArchive IntelligenceWorkbenchStore::loadStoredVerified(const CancelToken *cancel) const {
  throwIfCancelled(cancel);
  StoredArchive stored{IntelligenceArchive{}, LoadedFile::openIfExists(directory_ / kArchiveFileName)};
  if (!stored.file)
    return stored;
  stored.archive = decodeArchive(stored.file->text());
  verifyArchive(directory_, stored.archive, cancel);
  return stored;
}

void IntelligenceWorkbenchStore::write(const IntelligenceArchive &archive) const {
  std::error_code error;
  fs::create_directories(directory_, error);
  if (error)
    throw FileError("Could not create the folder " + directory_.string() + ": " + error.message() + ".", directory_);
  const std::string bytes = SelectionHash::data(toJson(archive));
  const fs::path file = directory_ / kArchiveFileName;
  writeFileAtomically(file, bytes);
  if (readFile(file) != bytes)
    throw SelectionError::corrupt("intelligence readback");
}

} // namespace lv
