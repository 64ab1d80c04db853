// The SEC EDGAR client: endpoints, the common request, the ticker map and the facts operation.
#include "core/sec/NativeXBRLService.hpp"

#include "core/foundation/Clock.hpp"
#include "core/foundation/Http.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/Text.hpp"
#include "core/foundation/UserDefaults.hpp"
#include "core/sec/CompanyFacts.hpp"
#include "core/foundation/ServiceAnswer.hpp"
#include "core/sec/SECRequestThrottle.hpp"
#include "core/sec/TaskCancelled.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace lv {
namespace {

constexpr std::string_view kSecUserAgentPrefix = "Lumbrevault research ";
constexpr std::string_view kTickerMapPath = "/files/company_tickers.json";
constexpr std::string_view kCompanyFactsPath = "/api/xbrl/companyfacts";
// The name an answer that cannot be read gives the service, as its refusals do.
constexpr std::string_view kSecService = "SEC EDGAR";
// Covers the request alone; the wait for a throttle slot comes before it and is not counted.
constexpr std::chrono::milliseconds kSecRequestTimeout{30'000};
constexpr std::size_t kSecTickerMaximumLength = 12;
constexpr std::uint64_t kLargestCIK = 9'999'999'999ULL;

bool isSecHostCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// A bare host name with an optional numeric port; anything else could move the request elsewhere.
bool isPlainSecHost(std::string_view host) {
  const auto colon = host.find(':');
  // Without a colon the whole text is the name. "data.sec.gov:8443" splits into "data.sec.gov" and
  // "8443"; a slash or "@" fails the character test, and a second colon lands in the port and
  // fails the digit test.
  const std::string_view name = host.substr(0, colon);
  if (name.empty() || !std::all_of(name.begin(), name.end(), isSecHostCharacter))
    return false;
  if (colon == std::string_view::npos)
    return true;
  const std::string_view port = host.substr(colon + 1);
  return !port.empty() && port.size() <= 5 && std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string chosenSecHost(std::string_view configured, std::string_view fallback) {
  // Trimming comes first, so blanks around a configured host do not make it fall back to the
  // default.
  const std::string host = trimmed(configured);
  return isPlainSecHost(host) ? host : std::string(fallback);
}

bool isSecTickerCharacter(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'; }

} // namespace

SECEndpoints SECEndpoints::forHosts(std::string_view mainHost, std::string_view dataHost, std::string_view contactEmail) {
  SECEndpoints endpoints;
  endpoints.tickerMapURL = "https://" + chosenSecHost(mainHost, kDefaultSecMainHost) + std::string(kTickerMapPath);
  // Kept as a bare host besides being part of the facts address, because submissionsURL() builds
  // its own path on it.
  endpoints.dataHost = chosenSecHost(dataHost, kDefaultSecDataHost);
  endpoints.factsBaseURL = "https://" + endpoints.dataHost + std::string(kCompanyFactsPath);
  const std::string email = trimmed(contactEmail);
  endpoints.contactEmail = email.empty() ? std::string(kDefaultSecContactEmail) : email;
  return endpoints;
}

SECEndpoints SECEndpoints::standard() { return forHosts(kDefaultSecMainHost, kDefaultSecDataHost, kDefaultSecContactEmail); }

SECEndpoints SECEndpoints::fromSettings(const UserDefaults &defaults) {
  // A setting that is absent becomes empty text, which forHosts() already replaces with the
  // default.
  return forHosts(defaults.textValue(kSecMainHostDefaultsKey).value_or(std::string()),
                  defaults.textValue(kSecDataHostDefaultsKey).value_or(std::string()),
                  defaults.textValue(kSecContactEmailDefaultsKey).value_or(std::string()));
}

SECTickerMap SECTickerMap::decode(std::string_view body) {
  const Json document = parseJson(body);
  const JsonReader reader(document);
  SECTickerMap map;
  for (const auto &[key, entry] : reader.members()) {
    const auto number = entry.required<std::uint64_t>("cik_str");
    // Numbers above ten digits would outgrow the zero-padded width, and one such entry rejects the
    // whole map.
    if (number > kLargestCIK)
      entry.member("cik_str").fail("CIK number of at most ten digits");
    std::string ticker = upperCased(entry.required<std::string>("ticker"));
    std::string cik = NativeXBRLService::cikText(number);
    // The first CIK seen stays in the map. A repeat with the same CIK changes nothing, while a
    // different one marks the ticker as ambiguous. Removal waits until the loop ends, since
    // erasing at once would let a third entry for that ticker insert itself again.
    const auto [known, inserted] = map.cikByTicker.try_emplace(ticker, cik);
    if (!inserted && known->second != cik)
      map.ambiguous.insert(std::move(ticker));
  }
  // A ticker under two companies names neither of them.
  for (const std::string &ticker : map.ambiguous)
    map.cikByTicker.erase(ticker);
  return map;
}

NativeXBRLService::NativeXBRLService(HttpClient &http, const WallClock &wall, const UserDefaults &defaults)
    : NativeXBRLService(http, wall, SECRequestThrottle::shared(), SECEndpoints::fromSettings(defaults)) {}

NativeXBRLService::NativeXBRLService(HttpClient &http, const WallClock &wall, SECRequestThrottle &throttle,
                                     SECEndpoints endpoints)
    : http_(http), wall_(wall), throttle_(throttle), endpoints_(std::move(endpoints)) {}

std::string NativeXBRLService::normalizedTicker(std::string_view ticker) {
  std::string normalized = upperCased(trimmed(ticker));
  // The length is measured after trimming and before any lookup, so a malformed ticker costs no
  // request and no throttle slot.
  if (normalized.empty() || normalized.size() > kSecTickerMaximumLength ||
      !std::all_of(normalized.begin(), normalized.end(), isSecTickerCharacter))
    throw XBRLError::invalidTicker();
  return normalized;
}

std::string NativeXBRLService::cikText(std::uint64_t number) {
  char buffer[24];
  // Pads with zeros on the left: 320193 becomes "0000320193". The buffer holds even the 20 digits
  // of the largest 64-bit value with its terminator.
  std::snprintf(buffer, sizeof buffer, "%010llu", static_cast<unsigned long long>(number));
  return buffer;
}

std::string NativeXBRLService::get(const std::string &url, const CancelToken *cancel) {
  throwIfCancelled(cancel);
  // The slot is taken just before sending and stays spent if the request then fails, so failed
  // calls are spaced like successful ones.
  throttle_.acquire(cancel);
  HttpRequest request;
  request.method = "GET";
  request.url = url;
  request.timeout = kSecRequestTimeout;
  request.headers = {{"User-Agent", std::string(kSecUserAgentPrefix) + endpoints_.contactEmail},
                     {"Accept", "application/json"}};
  HttpResponse answer = http_.send(request, cancel);
  if (answer.status < 200 || answer.status > 299)
    throw XBRLError::providerStatus(answer.status);
  // The move is needed because returning a member of a local object would otherwise copy the body,
  // which can be large.
  return std::move(answer.body);
}

bool NativeXBRLService::tickerMapIsFresh(Date now) const {
  // No recorded fetch means not fresh, so the first lookup loads the map; an age of exactly 86,400
  // seconds still counts as fresh. Reads shared state, so the caller must hold `mapMutex_`.
  return tickerMapFetchedAt_ && (now - *tickerMapFetchedAt_).count() <= kTickerMapLifetimeSeconds;
}

std::string NativeXBRLService::lookUpCIK(const std::string &ticker) const {
  // Must come before the map search: decode() erased these tickers from `cikByTicker`, and they
  // would otherwise be reported as unknown. The caller must hold `mapMutex_`.
  if (tickerMap_.ambiguous.contains(ticker))
    throw XBRLError::ambiguousTicker(ticker);
  const auto found = tickerMap_.cikByTicker.find(ticker);
  if (found == tickerMap_.cikByTicker.end())
    throw XBRLError::unknownTicker(ticker);
  return found->second;
}

std::string NativeXBRLService::resolveCIK(const std::string &ticker, const CancelToken *cancel) {
  {
    // The block ends the lock before the download, so a slow request does not hold up other
    // lookups. A ticker missing from a fresh map throws here without a reload.
    const std::lock_guard lock(mapMutex_);
    if (tickerMapIsFresh(wall_.now()))
      return lookUpCIK(ticker);
  }
  // Two lookups that both find the map stale both reload it; the later one replaces it with the same content.
  const std::string mapBody = get(endpoints_.tickerMapURL, cancel);
  // Decoded into a local before the lock is taken again. If the download or the decoding throws,
  // the old map and its fetch time stay as they were, and the next lookup tries to load again.
  SECTickerMap reloaded =
      readServiceAnswer(kSecService, endpoints_.tickerMapURL, [&mapBody] { return SECTickerMap::decode(mapBody); });
  const std::lock_guard lock(mapMutex_);
  tickerMap_ = std::move(reloaded);
  // Set under the same lock as the map, so no other thread can pair the new map with the old time.
  tickerMapFetchedAt_ = wall_.now();
  return lookUpCIK(ticker);
}

XBRLFinancials NativeXBRLService::financials(std::string_view ticker, std::string_view forms, std::int64_t limit,
                                             const std::optional<std::string> &asOf, const CancelToken *cancel) {
  // Everything after this uses the normalised ticker, since the map's keys are upper-cased too.
  // With a stale map the call sends two requests, each waiting for its own throttle slot; with a
  // fresh one it sends only the facts request.
  const std::string normalized = normalizedTicker(ticker);
  const std::string cik = resolveCIK(normalized, cancel);
  const std::string url = endpoints_.factsBaseURL + "/CIK" + cik + ".json";
  const std::string body = get(url, cancel);
  XBRLFinancials result = readServiceAnswer(kSecService, url, [&] {
    return companyFinancials(body, normalized, cik, CompanyFactsFilter::make(forms, limit, asOf));
  });
  result.fetchedAt = formatIso8601(wall_.now());
  return result;
}

} // namespace lv
