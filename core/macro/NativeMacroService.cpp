// The FRED client: key and id rules, the request with its query, the hour-long cache and the snapshot.
#include "core/macro/NativeMacroService.hpp"

#include "core/foundation/ServiceAnswer.hpp"
#include "core/foundation/Http.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/Log.hpp"
#include "core/foundation/NumberText.hpp"
#include "core/foundation/ProviderErrorText.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "core/foundation/Text.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "core/marketdata/NativeMarketDataService.hpp"

#include <algorithm>
#include <cmath>

namespace lv {
namespace {

// Fetches one FRED series with the caller's API key and returns its observations oldest first. A
// request passes through key and id checks, then an in-memory cache, and on a miss through two
// GETs: the metadata first, then the observations. Both go through one helper that builds the URL,
// sends it and turns refusals into MacroError, with the key cut out of the error text it passes
// on. The cache is the only state that changes after construction, and its mutex guards it. The
// snapshot is four such fetches in a row, so each can be answered from the cache.
constexpr auto kFredCacheLifetime = std::chrono::duration<double>(3600.0);
constexpr auto kFredRequestTimeout = std::chrono::milliseconds(60'000);
constexpr std::size_t kMaximumSeriesIDLength = 40;
// Limits outside this range are pulled in, not refused: 0 becomes 1 and 5000 becomes 1000.
constexpr std::int64_t kMinimumObservationLimit = 1;
constexpr std::int64_t kMaximumObservationLimit = 1000;

const Logger &fredLogger() {
  static const Logger instance("NativeMacroService");
  return instance;
}

// Plain ranges instead of isalnum, so the answer does not depend on the locale and a negative char
// is simply false.
bool isFredUnreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Every byte outside the unreserved set is escaped, so "&", "=" and "#" in a value stay inside it.
std::string fredQueryEncoded(std::string_view text) {
  // The two hex digits come from the high and low half of the byte: "&" is 0x26, so it gives
  // kHex[2] and kHex[6], "%26".
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    if (isFredUnreserved(c)) {
      out += c;
      continue;
    }
    // Where char is signed, a byte from 0x80 up is negative and would index outside kHex without
    // this cast.
    const auto byte = static_cast<unsigned char>(c);
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
  }
  return out;
}

// Lower case is absent because series() upper-cases the id before testing it.
bool isSeriesIDCharacter(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// "%", "?" and "#" fail here, so a base can carry neither escapes nor a query or fragment of its
// own.
bool isBasePathCharacter(char c) { return isFredUnreserved(c) || c == '/'; }

// A transport failure whose detail might quote the request keeps its kind and sentence, not the key.
HttpError withoutKey(const HttpError &error, const std::string &key) {
  // Works on a copy and builds a new HttpError, so the failure kind that callers branch on stays
  // as it was.
  std::string detail = error.detail;
  // The key is looked for in two spellings, because the URL carries it percent-encoded: a key with
  // "+" appears there as "%2B".
  for (const std::string &secret : {key, fredQueryEncoded(key)}) {
    if (secret.empty())
      continue;
    for (auto at = detail.find(secret); at != std::string::npos; at = detail.find(secret, at))
      detail.replace(at, secret.size(), "<redacted>");
  }
  return HttpError(error.failure, error.what(), detail);
}

struct FredSeriesMetadata {
  // Optional, unlike the fields below: an answer without an id is accepted, and series() compares
  // only when one is present.
  std::optional<std::string> id;   // the series the answer is about
  std::string title;
  std::string unitsShort;
  std::string frequencyShort;
  std::string lastUpdated;
};

struct FredObservation {
  std::string date;
  std::string value;
};

void fromJson(const JsonReader &reader, FredSeriesMetadata &out) {
  out.id = reader.optional<std::string>("id");
  out.title = reader.required<std::string>("title");
  out.unitsShort = reader.required<std::string>("units_short");
  out.frequencyShort = reader.required<std::string>("frequency_short");
  out.lastUpdated = reader.required<std::string>("last_updated");
}

void fromJson(const JsonReader &reader, FredObservation &out) {
  out.date = reader.required<std::string>("date");
  out.value = reader.required<std::string>("value");
}

// FRED writes "." for a missing observation; any text that is not a finite number counts as missing.
std::optional<double> observationValue(const std::string &text) {
  // Missing values stay in the series as empty optionals, so the date is kept even when there is
  // no figure.
  const auto value = parseDecimal(text);
  if (!value || !std::isfinite(*value))
    return std::nullopt;
  return value;
}

} // namespace

// A refused base does not make construction fail. It leaves base_ empty, and get() then throws
// invalidEndpoint.
NativeMacroService::NativeMacroService(HttpClient &http, const WallClock &wall, const SteadyClock &steady,
                                       std::optional<std::string> baseURL)
    : http_(http), wall_(wall), steady_(steady), base_(acceptedBase(baseURL ? *baseURL : std::string(kDefaultFredBase))) {}

NativeMacroService::NativeMacroService(HttpClient &http, const WallClock &wall, const SteadyClock &steady,
                                       const UserDefaults &defaults)
    : NativeMacroService(http, wall, steady, defaults.textValue(kFredBaseDefaultsKey)) {}

std::optional<std::string> NativeMacroService::acceptedBase(std::string_view base) {
  constexpr std::string_view kScheme = "https://";
  if (base.size() <= kScheme.size())
    return std::nullopt;
  const auto pathStart = base.find('/', kScheme.size());
  const std::string_view origin = base.substr(0, pathStart);
  std::string_view path = pathStart == std::string_view::npos ? std::string_view() : base.substr(pathStart);
  const auto acceptedOrigin = NativeMarketDataService::acceptedOrigin(origin);
  if (!acceptedOrigin)
    return std::nullopt;
  // Trailing slashes go before the "//" test, so "/fred//" is accepted as "/fred" while "/a//b" is
  // refused. requestURL adds the one slash it needs.
  while (!path.empty() && path.back() == '/')
    path.remove_suffix(1);
  if (!std::all_of(path.begin(), path.end(), isBasePathCharacter) || path.find("//") != std::string_view::npos)
    return std::nullopt;
  // "." and ".." segments would move the request off the API root.
  for (const std::string &segment : splitText(path, '/'))
    if (segment == "." || segment == "..")
      return std::nullopt;
  return *acceptedOrigin + std::string(path);
}

std::optional<std::string> NativeMacroService::requestURL(std::string_view path, const QueryItems &query) const {
  if (!base_)
    return std::nullopt;
  // The path is appended as it stands; only names and values of the query are encoded. Callers
  // pass fixed paths such as "series/observations", whose slash has to survive.
  std::string url = *base_ + "/" + std::string(path);
  for (std::size_t i = 0; i < query.size(); ++i)
    url += (i == 0 ? "?" : "&") + fredQueryEncoded(query[i].first) + "=" + fredQueryEncoded(query[i].second);
  return url;
}

std::string NativeMacroService::get(std::string_view path, const QueryItems &query, const std::string &key,
                                    const CancelToken *cancel) {
  // The URL is built before anything is sent, so a refused base costs no request.
  const auto url = requestURL(path, query);
  if (!url)
    throw MacroError::invalidEndpoint();
  HttpRequest request;
  request.method = "GET";
  request.url = *url;
  request.timeout = kFredRequestTimeout;
  request.headers = {{"Accept", "application/json"}};
  HttpResponse answer;
  try {
    answer = http_.send(request, cancel);
  } catch (const HttpError &error) {
    // The HTTP error may quote the URL, and the URL holds the key, so the error is rebuilt before
    // it leaves.
    throw withoutKey(error, key);
  }
  // FRED states its refusals in the body, at times under a 200: its own sentence beats a decode error.
  const std::string secrets[] = {key, fredQueryEncoded(key)};
  // Runs before the status test, so a 400 that carries a sentence is reported with that sentence,
  // and only an answer without one falls through to the bare status.
  if (const auto told = providerErrorText(answer.body, {"error_message"}, secrets))
    throw MacroError::providerMessage(answer.status, withoutSecret(*told, key));
  if (answer.status < 200 || answer.status > 299)
    throw MacroError::providerStatus(answer.status);
  // The body is a member of a local, which a plain return would copy; the move avoids that.
  return std::move(answer.body);
}

MacroSeries NativeMacroService::series(std::string_view id, std::string_view apiKey, std::int64_t limit,
                                       const CancelToken *cancel) {
  // The trimmed key is what gets sent, redacted and hashed, so stray spaces around a pasted key do
  // not cause a cache miss.
  const std::string key = trimmed(apiKey);
  if (key.empty())
    throw MacroError::missingAPIKey();
  const std::string seriesID = upperCased(trimmed(id));
  if (seriesID.empty() || !std::all_of(seriesID.begin(), seriesID.end(), isSeriesIDCharacter) ||
      seriesID.size() > kMaximumSeriesIDLength)
    throw MacroError::invalidSeriesID();
  const std::int64_t clamped = std::clamp(limit, kMinimumObservationLimit, kMaximumObservationLimit);
  // Id and clamped limit together, for example "UNRATE|120". Limits of 1000 and 5000 share an
  // entry because both ask for 1000. "|" cannot occur in an id, so two pairs cannot collide.
  const std::string cacheKey = seriesID + "|" + std::to_string(clamped);
  // The cache holds this digest in place of the key and uses it to tell whether an entry was
  // fetched with the same key.
  const std::string digest = sha256Hex(key);

  {
    // The lock ends with this block, before the requests. Two callers that miss at the same time
    // therefore both fetch, and the later one to finish replaces the entry.
    const std::lock_guard lock(cacheMutex_);
    const auto hit = cache_.find(cacheKey);
    // An entry from another key counts as a miss, so a new key is tried against FRED before it
    // yields figures. The age test is strict: 3599 seconds is a hit, 3600 is not.
    if (hit != cache_.end() && hit->second.credentialDigest == digest &&
        steady_.now() - hit->second.storedAt < kFredCacheLifetime)
      return hit->second.series;
  }

  // Declared outside the try block because the result is assembled from them after it.
  std::vector<FredSeriesMetadata> metadata;
  std::vector<FredObservation> observations;
  try {
    const std::string seriesBody =
        get("series", {{"series_id", seriesID}, {"api_key", key}, {"file_type", "json"}}, key, cancel);
    // Named by the base alone: the request's own URL carries the key.
    const std::string base = base_.value_or("");
    metadata = readServiceAnswer("FRED", base, [&seriesBody] {
      return JsonReader(parseJson(seriesBody)).required<std::vector<FredSeriesMetadata>>("seriess");
    });
    // Another series' figures are never stored under this id.
    if (!metadata.empty() && metadata.front().id && upperCased(trimmed(*metadata.front().id)) != seriesID)
      throw MacroError::otherSeries(seriesID, *metadata.front().id);
    const std::string observationsBody = get("series/observations",
                                             {{"series_id", seriesID},
                                              {"api_key", key},
                                              {"file_type", "json"},
                                              {"sort_order", "desc"},
                                              {"limit", std::to_string(clamped)}},
                                             key, cancel);
    observations = readServiceAnswer("FRED", base, [&observationsBody] {
      return JsonReader(parseJson(observationsBody)).required<std::vector<FredObservation>>("observations");
    });
  } catch (const std::exception &error) {
    // The failure is logged here and rethrown unchanged, so the caller still sees its original
    // type.
    fredLogger().notice("FRED series " + seriesID + " failed: " + escapeForLog(error.what()));
    throw;
  }
  if (metadata.empty() || observations.empty())
    throw MacroError::noObservations(seriesID);

  const FredSeriesMetadata &first = metadata.front();
  MacroSeries result;
  result.seriesId = seriesID;
  result.title = first.title;
  result.units = first.unitsShort;
  result.frequency = first.frequencyShort;
  result.lastUpdated = first.lastUpdated;
  result.observations.reserve(observations.size());
  // The request sorts newest first so that the limit keeps the latest observations; walking
  // backwards restores oldest first.
  for (auto it = observations.rbegin(); it != observations.rend(); ++it)
    result.observations.push_back({it->date, observationValue(it->value)});
  result.dataStatus = "observed";

  const std::lock_guard lock(cacheMutex_);
  // insert_or_assign, since an expired entry or one from another key may still sit under this
  // cacheKey and emplace would leave it there. The hour starts now, after both requests are done.
  cache_.insert_or_assign(cacheKey, CacheEntry{result, steady_.now(), digest});
  return result;
}

// The series are fetched one after another, and each is cached as it succeeds. If the third fails,
// a repeat within the hour with the same key and limit takes the first two from the cache.
MacroSnapshot NativeMacroService::snapshot(std::string_view apiKey, std::int64_t limit, const CancelToken *cancel) {
  MacroSnapshot result;
  result.fedFundsRate = series("FEDFUNDS", apiKey, limit, cancel);
  result.cpi = series("CPIAUCSL", apiKey, limit, cancel);
  result.m2 = series("M2SL", apiKey, limit, cancel);
  result.unemployment = series("UNRATE", apiKey, limit, cancel);
  // Read once after the four series are in hand. Figures served from the cache can be up to an
  // hour older than this stamp.
  result.fetchedAt = formatIso8601(wall_.now());
  return result;
}

} // namespace lv
