// Capturing sources into the workbench and tying statements to exact quotes.
#include "core/intel/IntelligenceWorkbenchStore.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/Files.hpp"
#include "core/foundation/Http.hpp"
#include "core/foundation/Ids.hpp"
#include "core/foundation/SelectionError.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "core/foundation/Text.hpp"
#include "core/foundation/UrlParts.hpp"
#include "core/intel/EvidenceText.hpp"
#include "core/intel/PdfTextExtractor.hpp"
#include "core/intel/SourceFiles.hpp"
#include "core/intel/SourceUrl.hpp"


namespace lv {

namespace fs = std::filesystem;

namespace {

// Turns a web address, a document file or raw bytes into a stored capture, and ties statements to
// quotes in it. captureURL and captureFile fetch bytes under a byte limit and hand them to
// capture, which calls captureAs as the user's writer. captureAs extracts the text before it takes
// mutex_, then loads the archive, writes the source file and saves the record that names it.
// annotate takes the same mutex_, so each change starts from an archive loaded under that lock.
constexpr const char *kCaptureUserAgent = "Lumbrevault personal research capture";
constexpr const char *kRedirectOrLimit = "Source redirected outside HTTPS or exceeds the capture limit.";
constexpr const char *kBodyOverLimit = "Source exceeds the capture limit.";
constexpr std::size_t kStatementCharacterLimit = 2'000;
// The whole download, however slowly the source sends.
constexpr std::chrono::seconds kCaptureRequestTimeout{30};

// A null token means the work cannot be cancelled. The failure thrown is an HttpError, which
// download passes on unchanged.
void stopIfCancelled(const CancelToken *cancel) {
  if (cancel && cancel->isCancelled())
    throw HttpError(HttpFailure::cancelled, "cancelled");
}

// The response's MIME type: the Content-Type before any parameter, lower-cased.
std::string mimeTypeOf(const HttpResponse &response) {
  std::string type = response.header("content-type");
  // Without a ';' find gives npos and substr keeps the whole value. "Text/HTML; charset=utf-8"
  // ends as "text/html"; an empty type ends as a generic binary one, which extractText still
  // accepts when the bytes are valid UTF-8.
  type = type.substr(0, type.find(';'));
  type = trimmed(type);
  return type.empty() ? "application/octet-stream" : lowerCased(type);
}

// Goes by the extension alone, in either case, and never looks at the contents. A binary file with
// another extension is called plain text here and is left to the UTF-8 check in extractText.
std::string documentMimeType(const fs::path &file) {
  const std::string extension = lowerCased(file.extension().string());
  if (extension == ".pdf")
    return "application/pdf";
  if (extension == ".html" || extension == ".htm")
    return "text/html";
  return "text/plain";
}

// "file://" and the absolute path, each byte outside the path characters percent-encoded.
std::string fileUrlText(const fs::path &file) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (const char c : fs::absolute(file).lexically_normal().string()) {
    const auto byte = static_cast<unsigned char>(c);
    // '%', '?' and '#' are not in the list, so a file name holding them cannot be read as an
    // escape, a query or a fragment.
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                       std::string_view("-._~/!$&'()*+,;=:@").find(c) != std::string_view::npos;
    if (plain) {
      url.push_back(c);
      continue;
    }
    url.push_back('%');
    // The unsigned copy matters here: a negative char would shift to a negative index. Byte 0xE9
    // gives 14 and 9, so "%E9".
    url.push_back(kHex[byte >> 4]);
    url.push_back(kHex[byte & 0x0F]);
  }
  return url;
}

bool isStatementRole(std::string_view role) { return role == "observed" || role == "interpreted" || role == "assumed"; }

bool isStatementText(std::string_view text) {
  return !text.empty() && fitsGraphemeLimit(text, kStatementCharacterLimit);
}

} // namespace

// Checks the address before the request, the size while the body arrives, and the status, final
// address and declared length afterwards. A result is returned only when all of them pass.
IntelligenceWorkbenchStore::Download IntelligenceWorkbenchStore::download(const std::string &source, std::size_t limit,
                                                                          const CancelToken *cancel) const {
  const auto url = parseSourceUrl(source);
  if (!url || url->scheme != "https" || url->host.empty() || url->hasUser || url->hasPassword)
    throw SelectionError::invalid("An HTTPS source without embedded credentials is required.");

  HttpRequest request;
  request.url = source;
  request.timeout = kCaptureRequestTimeout;
  request.headers = {{"User-Agent", kCaptureUserAgent}};
  request.bodyCap = limit;
  Download result;
  HttpResponse response;
  try {
    response = seams_.http->stream(
        request,
        [&](std::string_view piece) {
          stopIfCancelled(cancel);
          // The body never exceeds `limit`, so the unsigned subtraction cannot wrap. With a limit
          // of 100 and 90 bytes held, a piece of 10 fits and a piece of 11 throws before any of it
          // is appended.
          if (piece.size() > limit - result.body.size())
            throw SelectionError::invalid(kBodyOverLimit);
          result.body.append(piece);
        },
        cancel);
  } catch (const HttpError &error) {
    // A size announced as too large shares its sentence with an insecure redirect; one found while
    // reading has its own. Other failures, cancellation among them, leave as they came.
    if (error.failure == HttpFailure::insecureRedirect || (error.failure == HttpFailure::bodyTooLarge && error.announced))
      throw SelectionError::invalid(kRedirectOrLimit);
    if (error.failure == HttpFailure::bodyTooLarge)
      throw SelectionError::invalid(kBodyOverLimit);
    throw;
  }
  // Other success codes are refused too: a 206, for one, carries only part of the source.
  if (response.status != 200)
    throw SelectionError::invalid("Source " + url->host + " returned HTTP " + std::to_string(response.status) + ".");
  const auto finalUrl = parseSourceUrl(response.finalUrl);
  const auto length = response.declaredLength();
  // A response that declares no length passes this test, as its size was already checked piece by
  // piece.
  if (!finalUrl || finalUrl->scheme != "https" || (length && *length > limit))
    throw SelectionError::invalid(kRedirectOrLimit);
  // What is downloaded is frozen under the address asked for: bytes another origin sent would be
  // recorded as that publisher's.
  const auto asked = urlOrigin(source);
  const auto reached = urlOrigin(response.finalUrl);
  // An origin that cannot be worked out on either side is refused like a mismatch.
  if (!asked || !reached || !(*asked == *reached))
    throw SelectionError::invalid("Source redirected to " + finalUrl->host + "; capture that address itself.");
  result.mime = mimeTypeOf(response);
  return result;
}

// The address asked for serves as both title and source address, even after a redirect within its
// origin.
EvidenceCapture IntelligenceWorkbenchStore::captureURL(const std::string &source, const CancelToken *cancel) {
  Download fetched = download(source, kWebCaptureByteLimit, cancel);
  return capture(fetched.body, source, source, fetched.mime, cancel);
}

EvidenceCapture IntelligenceWorkbenchStore::captureFile(const fs::path &file, const CancelToken *cancel) {
  constexpr const char *kTooLarge = "Document exceeds the twenty-megabyte limit.";
  std::error_code error;
  const auto status = fs::status(file, error);
  if (error)
    throw FileError("Could not read " + file.filename().string() + ": " + error.message() + ".", file);
  // Refuses a large regular file before reading it. The limit is applied again by the read below,
  // since a file can grow in between and other kinds of file are not measured here.
  if (fs::is_regular_file(status) && fs::file_size(file) > kDocumentCaptureByteLimit)
    throw SelectionError::invalid(kTooLarge);
  const auto bytes = readAtMost(file, kDocumentCaptureByteLimit);
  if (!bytes)
    throw SelectionError::invalid(kTooLarge);
  return capture(*bytes, file.filename().string(), fileUrlText(file), documentMimeType(file), cancel);
}

std::string IntelligenceWorkbenchStore::extractText(const std::string &data, const std::string &mime) const {
  // PDF bytes need not be UTF-8, so this branch must come before that check. A missing extractor
  // counts as a PDF without text.
  if (mime == "application/pdf") {
    std::string text = seams_.pdfText ? seams_.pdfText->documentText(data) : std::string();
    if (text.empty())
      throw SelectionError::invalid("PDF has no extractable text; OCR was not performed.");
    return text;
  }
  if (!isValidUtf8(data))
    throw SelectionError::invalid("Only UTF-8 text/HTML or text-bearing PDF are supported.");
  // A substring test, so "application/xhtml+xml" is handled as HTML too.
  if (mime.find("html") != std::string::npos)
    return htmlCaptureText(data);
  return data;
}

EvidenceCapture IntelligenceWorkbenchStore::capture(const std::string &data, const std::string &title,
                                                    const std::string &sourceURL, const std::string &mime,
                                                    const CancelToken *) {
  return captureAs(Writer::user, data, title, sourceURL, mime);
}

EvidenceCapture IntelligenceWorkbenchStore::captureAs(Writer writer, const std::string &data, const std::string &title,
                                                      const std::string &sourceURL, const std::string &mime) {
  // Extraction runs outside the lock, so a slow document does not hold up other callers, and a
  // refusal here leaves no file behind.
  std::string text = extractText(data, mime);
  if (trimmed(text).empty() || text.size() > kCaptureTextByteLimit)
    throw SelectionError::invalid("Capture has no usable text or exceeds the text limit.");

  // Once the source is in hand the capture runs to its end: `cancel` is no longer consulted.
  std::lock_guard lock(mutex_);
  // A feed refresh checked the frozen sources when it began.
  IntelligenceArchive archive = loadVerified(nullptr, writer == Writer::user);
  EvidenceCapture capture;
  capture.id = uuidUpper();
  capture.storedSource = capture.id + ".source";
  std::error_code error;
  fs::create_directories(directory_, error);
  if (error)
    throw FileError("Could not create the folder " + directory_.string() + ": " + error.message() + ".", directory_);
  // The source goes to disk before the archive names it; the other order could leave a record
  // whose source is missing.
  writeFileAtomically(directory_ / capture.storedSource, data, kDocumentCaptureByteLimit);
  capture.title = title;
  capture.sourceURL = sourceURL;
  capture.retrievedAt = formatIso8601(seams_.clock->now());
  // One digest covers the bytes as received, the other the extracted text; for plain text they
  // cover the same bytes. Both must precede the move of `text` below.
  capture.sourceHash = SelectionHash::bytesDigest(data);
  capture.textHash = SelectionHash::bytesDigest(text);
  capture.text = std::move(text);
  rememberSource(capture);
  // Newest first. The capture is copied because the journal entry and the return value still need
  // it.
  archive.captures.insert(archive.captures.begin(), capture);
  try {
    if (writer == Writer::user) {
      write(std::move(archive), writer);
    } else {
      WorkbenchJournalEntry entry;
      entry.captures.push_back(capture);
      record(std::move(archive), std::move(entry));
    }
  } catch (...) {
    // The archive refused the capture (past its cap, say): its source file would be a stray that
    // no record names.
    fs::remove(directory_ / capture.storedSource, error);
    throw;
  }
  return capture;
}

void IntelligenceWorkbenchStore::annotate(const std::string &captureID, const std::string &claim,
                                          const std::string &quote, const std::string &role,
                                          const CancelToken *cancel) {
  std::lock_guard lock(mutex_);
  IntelligenceArchive archive = loadVerified(cancel);
  const auto found = std::find_if(archive.captures.begin(), archive.captures.end(),
                                  [&](const EvidenceCapture &capture) { return capture.id == captureID; });
  // The end test comes first and covers the use of `found` below.
  if (found == archive.captures.end() || !isStatementText(claim) || !isStatementText(quote) || !isStatementRole(role))
    throw SelectionError::invalid("Choose a capture, statement role and exact source quote.");
  // The range counts UTF-16 units, not bytes: in "é x" with a precomposed é, the quote "x" has
  // offset 2 and length 1, though its byte index is 3.
  const auto range = findCanonicalQuote(found->text, quote);
  if (!range)
    throw SelectionError::invalid("The quote is not an exact excerpt of the frozen capture.");
  EvidenceAnnotation annotation;
  annotation.id = uuidUpper();
  annotation.captureID = captureID;
  annotation.claim = claim;
  // Kept as the caller gave it, so its bytes may differ from the text in the range when the two
  // use different Unicode forms.
  annotation.quote = quote;
  annotation.offset = range->offset;
  annotation.length = range->length;
  annotation.role = role;
  annotation.createdAt = formatIso8601(seams_.clock->now());
  archive.annotations.push_back(std::move(annotation));
  write(std::move(archive), Writer::user);
}

} // namespace lv
