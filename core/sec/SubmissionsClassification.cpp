// The submissions read of the SEC client: a capped, checked byte stream turned into a verified classification.
#include "core/sec/NativeXBRLService.hpp"

#include "core/foundation/ServiceAnswer.hpp"
#include "core/foundation/Clock.hpp"
#include "core/foundation/Http.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "core/foundation/Text.hpp"
#include "core/portfolio/HoldingClassification.hpp"
#include "core/sec/SECRequestThrottle.hpp"
#include "core/sec/TaskCancelled.hpp"

#include <algorithm>
#include <chrono>
#include <vector>

namespace lv {
namespace {

constexpr std::string_view kSubmissionsUserAgentPrefix = "Lumbrevault research ";
constexpr std::chrono::milliseconds kSubmissionsTimeout{30'000};
constexpr std::size_t kSubmissionsTickerLength = 15;

// A capital letter, then at most 14 of A-Z 0-9 . -
bool isSubmissionsTicker(std::string_view ticker) {
  // The emptiness test must stay first, because front() on an empty view is undefined.
  if (ticker.empty() || ticker.size() > kSubmissionsTickerLength || ticker.front() < 'A' || ticker.front() > 'Z')
    return false;
  return std::all_of(ticker.begin(), ticker.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
  });
}

// The submissions document as read: only the members the classification needs.
struct SubmissionsAddress {
  std::optional<std::string> stateOrCountry;
  std::optional<std::string> stateOrCountryDescription;
};

struct SubmissionsMetadata {
  std::string cik;
  std::string name;
  std::vector<std::string> tickers;
  std::optional<std::string> sic;
  std::optional<std::string> sicDescription;
  std::optional<SubmissionsAddress> business;
};

// Identity and name are required, so their absence fails the whole read. Industry and address are
// optional: without "addresses" or its "business" member, `business` stays unset and the rest of
// the record is still built.
SubmissionsMetadata decodeSubmissions(std::string_view data) {
  const Json document = parseJson(data);
  const JsonReader reader(document);
  reader.requireObject();
  SubmissionsMetadata metadata;
  metadata.cik = reader.required<std::string>("cik");
  metadata.name = reader.required<std::string>("name");
  metadata.tickers = reader.required<std::vector<std::string>>("tickers");
  metadata.sic = reader.optional<std::string>("sic");
  metadata.sicDescription = reader.optional<std::string>("sicDescription");
  if (const auto addresses = reader.optionalMember("addresses")) {
    if (const auto business = addresses->optionalMember("business")) {
      metadata.business = SubmissionsAddress{business->optional<std::string>("stateOrCountry"),
                                             business->optional<std::string>("stateOrCountryDescription")};
    }
  }
  return metadata;
}

// Turns empty text into an absent value, so the record has one way of saying that something is not
// known.
std::optional<std::string> presentText(std::optional<std::string> value) {
  if (value && value->empty())
    return std::nullopt;
  return value;
}

} // namespace

std::string NativeXBRLService::submissionsURL(std::string_view dataHost, std::string_view cik) {
  return "https://" + std::string(dataHost) + "/submissions/CIK" + std::string(cik) + ".json";
}

HoldingClassification NativeXBRLService::decodeClassification(std::string_view data, const std::string &ticker,
                                                              const std::string &cik, const std::string &retrievedAt,
                                                              Date now, std::string_view dataHost) {
  const SubmissionsMetadata metadata = decodeSubmissions(data);
  // The ticker is compared exactly, so the caller must pass it upper-cased. A foreign CIK and a
  // ticker missing from the list end in the same error.
  if (!sameCikNumber(metadata.cik, cik) || std::find(metadata.tickers.begin(), metadata.tickers.end(), ticker) == metadata.tickers.end())
    throw XBRLError::ambiguousTicker(ticker);

  HoldingClassification record;
  record.ticker = ticker;
  record.cik = cik;
  record.company = metadata.name;
  record.sic = presentText(metadata.sic);
  record.industry = presentText(metadata.sicDescription);
  if (metadata.business)
    record.businessLocation =
        presentText(HoldingClassification::location(metadata.business->stateOrCountry, metadata.business->stateOrCountryDescription));
  // Rebuilt from the requested CIK, not taken from the address that finally answered.
  record.sourceURL = submissionsURL(dataHost, cik);
  record.retrievedAt = retrievedAt;
  // The digest covers the bytes exactly as received, so it does not depend on whether they can
  // also be kept as text below.
  record.sourceHash = SelectionHash::bytesDigest(data);
  if (isValidUtf8(data))
    record.sourceJSON = std::string(data);
  // Comes last because it judges the filled record; when it throws, the caller gets no record at
  // all.
  record.validate(now, dataHost);
  return record;
}

HoldingClassification NativeXBRLService::classification(std::string_view ticker, const CancelToken *cancel) {
  // Does not go through normalizedTicker(), whose rules differ: "1ABC" passes there but fails here
  // for its leading digit, while a 13-letter ticker passes only here.
  const std::string normalized = upperCased(trimmed(ticker));
  if (!isSubmissionsTicker(normalized))
    throw XBRLError::invalidTicker();
  const std::string cik = resolveCIK(normalized, cancel);

  // The request is built here and not through get(), because the body must be streamed under a
  // size cap. It still takes its slot from the same throttle, so both kinds of request share one
  // spacing.
  throwIfCancelled(cancel);
  throttle_.acquire(cancel);
  HttpRequest request;
  request.method = "GET";
  request.url = submissionsURL(endpoints_.dataHost, cik);
  request.timeout = kSubmissionsTimeout;
  request.headers = {{"User-Agent", std::string(kSubmissionsUserAgentPrefix) + endpoints_.contactEmail}};

  // The answer is judged by its head before any body byte is taken.
  const HttpHeadCheck head = [](const HttpResponse &answer) {
    // A missing length counts as 0 and passes; the sink below then enforces the limit on what
    // really arrives.
    if (!answer.finalUrl.starts_with("https://") || answer.declaredLength().value_or(0) > kClassificationSourceLimit)
      throw XBRLError::providerStatus(answer.status);
  };
  std::string body;
  const HttpBodySink sink = [&](std::string_view piece) {
    throwIfCancelled(cancel);
    // Tested before appending, so `body` never exceeds the limit and the subtraction cannot drop
    // below zero. With a limit of 2,000,000 and 1,999,000 bytes held, a piece of 1,000 still fits
    // and one of 1,001 throws.
    if (piece.size() > kClassificationSourceLimit - body.size())
      throw XBRLError::emptyFacts(normalized);
    body.append(piece);
  };
  HttpResponse answer;
  try {
    answer = http_.stream(request, sink, cancel, &head);
  } catch (const HttpError &) {
    // A transfer our own cancel ended is the task's cancellation, not a transport failure.
    throwIfCancelled(cancel);
    throw;
  }
  if (answer.status < 200 || answer.status > 299)
    throw XBRLError::providerStatus(answer.status);
  // One clock reading serves as both the record's retrieval time and the `now` it is validated
  // against, so the two cannot drift apart.
  const Date readAt = wall_.now();
  return readServiceAnswer("SEC EDGAR", request.url, [&] {
    return decodeClassification(body, normalized, cik, formatIso8601(readAt), readAt, endpoints_.dataHost);
  });
}

} // namespace lv
