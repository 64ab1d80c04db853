// Recognition of the local API's routes and the service call behind each.
#include "core/api/NativeEndpointRouter.hpp"

#include "core/api/LocalApiUrl.hpp"
#include "core/api/NativeFeatureError.hpp"
#include "core/foundation/JsonKit.hpp"
#include "core/foundation/Text.hpp"
#include "core/foundation/UrlParts.hpp"
#include "core/marketdata/MarketScreener.hpp"
#include "core/research/HealthResponse.hpp"
#include "core/settings/SettingsState.hpp"
#include "core/settings/Watchlist.hpp"
#include "core/strategy/StrategyPresetRecords.hpp"

#include <charconv>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace lv {
namespace {

// Answers requests to the local API inside the process, without a server. dispatch() checks the
// address, cuts the path into decoded pieces, gathers the query and then tries pairs of method and
// route in order. The branch that fits calls the workspace, market, macro or filings service and
// returns its answer as JSON text. Helpers supply defaults for absent parameters and enforce the
// limits on bodies and names before a service is called. Failures leave as exceptions, including a
// request that fits no route.
constexpr std::string_view kKeychainService = "Quillmerek";
constexpr const char *kHealthRuntimeLabel = "in-process native runtime";

using RouteQuery = std::map<std::string, std::string, std::less<>>;

// Lives only within one dispatch() call: method and body refer to the caller's arguments and own
// nothing. The body pointer must be set before decodedBody() is used, since it is dereferenced
// there unchecked.
struct RouteRequest {
  std::vector<std::string> route;   // from the first "api" piece on
  RouteQuery query;
  std::string_view method;
  const std::optional<std::string> *body = nullptr;
};

// Pieces of the still-encoded path, split on "/" and decoded one by one, so an encoded "/" stays
// inside its piece. Empty pieces are dropped.
std::vector<std::string> routePieces(std::string_view encodedPath) {
  std::vector<std::string> pieces;
  // For example "/api//watchlists/a%2Fb" gives the three pieces "api", "watchlists" and "a/b".
  for (const auto &piece : splitText(encodedPath, '/')) {
    if (!piece.empty())
      pieces.push_back(percentDecodedText(piece));
  }
  return pieces;
}

// Joins decoded pieces, so a "/" that was encoded inside one looks like a separator again. That is
// enough for the error text it is used in, but not for matching.
std::string joinedRoute(const std::vector<std::string> &route) {
  std::string out;
  for (const auto &piece : route) {
    if (!out.empty())
      out += '/';
    out += piece;
  }
  return out;
}

// Matches "api/x/{}" patterns: "{}" takes any one piece, the length must be equal.
bool routeMatches(const std::vector<std::string> &route, std::initializer_list<std::string_view> pattern) {
  if (route.size() != pattern.size())
    return false;
  std::size_t i = 0;
  for (const auto piece : pattern) {
    // The sizes are equal by now, so route[i] stays in range. Fixed pieces are compared exactly,
    // upper and lower case included.
    if (piece != "{}" && route[i] != piece)
      return false;
    ++i;
  }
  return true;
}

// A whole decimal integer with an optional sign; anything else (overflow included) gives the default.
std::int64_t integerParameter(const RouteQuery &query, std::string_view name, std::int64_t fallback) {
  const auto found = query.find(name);
  if (found == query.end())
    return fallback;
  std::string_view text = found->second;
  // One sign at most: after a "+" from_chars would still read the minus of "+-5".
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '+' || text.front() == '-'))
      return fallback;
  }
  // Catches an empty value and a lone "+", whose sign has just been removed.
  if (text.empty())
    return fallback;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use, so "12abc" would read as 12. Requiring
  // the end of the text turns it into the default.
  if (error != std::errc() || end != text.data() + text.size())
    return fallback;
  return value;
}

std::string textParameter(const RouteQuery &query, std::string_view name, std::string_view fallback) {
  const auto found = query.find(name);
  // Only an absent name gives the default; a name written with an empty value, as in "interval=",
  // gives the empty text.
  return found == query.end() ? std::string(fallback) : found->second;
}

std::optional<std::string> optionalTextParameter(const RouteQuery &query, std::string_view name) {
  const auto found = query.find(name);
  if (found == query.end())
    return std::nullopt;
  return found->second;
}

template <class T> T decodedBody(const RouteRequest &request) {
  // The pointer leads to an optional, and this asks whether that holds a text. An absent body is
  // refused here, while an empty one goes on to the JSON decoder.
  if (!*request.body)
    throw NativeFeatureError::invalidResponse();
  // Refused before it is parsed: a body's decoding holds several times its size.
  if ((*request.body)->size() > kLocalApiBodyByteLimit)
    throw NativeFeatureError::invalidRequest("The request body exceeds two megabytes.");
  return decodeJsonText<T>(**request.body);
}

// A name as the store will keep it (trimmed), within the router's limit; `what` names it.
const std::string &limitedName(const std::string &name, std::string_view what) {
  // The trimmed copy serves only for measuring, so surrounding spaces do not count towards the
  // limit. What comes back is the caller's own untrimmed string by reference, which must outlive
  // the use of the result, as mutation.name does in dispatch().
  const std::string kept = trimmed(name);
  if (!fitsGraphemeLimit(kept, kLocalApiNameCharacterLimit))
    throw NativeFeatureError::invalidRequest(std::string(what) + " exceeds " +
                                             std::to_string(kLocalApiNameCharacterLimit) + " characters.");
  return name;
}

std::int64_t historyDays(std::string_view period) {
  if (period == "1y")
    return 365;
  if (period == "2y")
    return 730;
  // Whatever is not "1y" or "2y" lands here, the route's default "6mo" as well as an unknown
  // period.
  return 180;
}

} // namespace

NativeEndpointRouter::NativeEndpointRouter(HttpClient &http, const WallClock &wall, const SteadyClock &steady,
                                           const UserDefaults &defaults, SecretStore &secrets, Locations locations)
    : workspace_(std::move(locations.workspaceFile), std::move(locations.legacyDatabase), wall),
      market_(http, wall, steady, defaults), macro_(http, wall, steady, defaults), xbrl_(http, wall, defaults),
      keychain_(secrets) {}

std::string NativeEndpointRouter::dispatch(std::string_view url, std::string_view method,
                                           const std::optional<std::string> &body) {
  // Scheme and host as written: libcurl lower-cases the scheme, so its text is checked in the URL itself.
  const auto parts = urlPartsAnyScheme(url);
  if (!parts || parts->scheme != "native" || !url.starts_with("native:") || parts->host != "lumbrevault")
    throw NativeFeatureError::invalidURL();

  const std::vector<std::string> pieces = routePieces(parts->path);
  // Pieces before the first "api" are skipped, so "/v1/api/settings" and "/api/settings" reach the
  // same route.
  std::size_t apiAt = 0;
  while (apiAt < pieces.size() && pieces[apiAt] != "api")
    ++apiAt;
  if (apiAt == pieces.size()) {
    // Health is answered only when no piece is "api" and the last one is "health". "/api/health"
    // therefore does not come here, and since no route below takes it, it ends in the final throw.
    if (!pieces.empty() && pieces.back() == "health" && method == "GET")
      return health();
    throw NativeFeatureError::nativeFeatureUnavailable(percentDecodedText(parts->path));
  }

  RouteRequest request;
  request.route.assign(pieces.begin() + static_cast<std::ptrdiff_t>(apiAt), pieces.end());
  // Items without "=" are left out, and the last of a repeated name wins: "limit=5&limit=9" gives
  // 9.
  for (auto &item : decodedQueryItems(parts->query.value_or("")))
    if (item.value)
      request.query.insert_or_assign(std::move(item.name), std::move(*item.value));
  request.method = method;
  request.body = &body;
  const auto &route = request.route;
  const auto &query = request.query;

  // Each test pairs a method with a route, so a known path under another method passes them all
  // and ends as unavailable. The "{}" pieces are then read by position: route[2] is the id in
  // "api/watchlists/{}", route[3] the symbol in "api/market/quote/{}".
  if (method == "GET" && routeMatches(route, {"api", "watchlists"}))
    return encodeJsonText(workspace_.load().watchlists);
  if (method == "POST" && routeMatches(route, {"api", "watchlists"})) {
    const auto mutation = decodedBody<WatchlistMutationRequest>(request);
    return encodeJsonText(workspace_.createWatchlist(limitedName(mutation.name, "A watchlist name"), mutation.tickers));
  }
  if (method == "PUT" && routeMatches(route, {"api", "watchlists", "{}"})) {
    const auto mutation = decodedBody<WatchlistMutationRequest>(request);
    return encodeJsonText(
        workspace_.updateWatchlist(route[2], limitedName(mutation.name, "A watchlist name"), mutation.tickers));
  }
  if (method == "DELETE" && routeMatches(route, {"api", "watchlists", "{}"})) {
    workspace_.deleteWatchlist(route[2]);
    return R"({"deleted":true})";
  }
  if (method == "GET" && routeMatches(route, {"api", "settings"}))
    return settings();
  if (method == "PUT" && routeMatches(route, {"api", "settings"})) {
    const auto state = decodedBody<SettingsState>(request);
    // Only the two selections are stored. The answer is the decoded request encoded again, not a
    // new reading through settings().
    workspace_.updateSelections(state.lastSelectedWatchlistID, state.lastSelectedStrategyID);
    return encodeJsonText(state);
  }
  if (method == "GET" && routeMatches(route, {"api", "strategies"}))
    return encodeJsonText(workspace_.load().strategies);
  if (method == "POST" && routeMatches(route, {"api", "strategies"})) {
    const auto mutation = decodedBody<StrategyPresetMutationRequest>(request);
    return encodeJsonText(
        workspace_.saveStrategy(limitedName(mutation.name, "A strategy name"), mutation.script, mutation.description));
  }
  if (method == "GET" && routeMatches(route, {"api", "market", "quote", "{}"}))
    return encodeJsonText(makeMarketQuote(market_.quote(route[3])));
  if (method == "GET" && routeMatches(route, {"api", "market", "candles"})) {
    // The ticker has no default, unlike the interval and the days, so a request without one is
    // refused before the market service is called.
    const auto ticker = optionalTextParameter(query, "ticker");
    if (!ticker)
      throw NativeFeatureError::invalidURL();
    return encodeJsonText(
        market_.candles(*ticker, textParameter(query, "interval", "1d"), integerParameter(query, "days", 90)));
  }
  if (method == "GET" && routeMatches(route, {"api", "market", "history", "{}"})) {
    const auto days = historyDays(textParameter(query, "period", "6mo"));
    return encodeJsonText(makeMarketHistory(market_.candles(route[3], "1d", days)));
  }
  if (method == "GET" && routeMatches(route, {"api", "screener"}))
    return encodeJsonText(buildMarketScreenerResponse(market_, optionalTextParameter(query, "tickers"),
                                                      optionalTextParameter(query, "sort"),
                                                      optionalTextParameter(query, "direction")));
  // An absent key is passed on as empty text, so the request is not stopped here and the macro
  // service decides what to do with it.
  if (method == "GET" && routeMatches(route, {"api", "macro", "snapshot"}))
    return encodeJsonText(macro_.snapshot(storedKey("FRED").value_or(""), integerParameter(query, "limit", 24)));
  if (method == "GET" && routeMatches(route, {"api", "macro", "series", "{}"}))
    return encodeJsonText(
        macro_.series(route[3], storedKey("FRED").value_or(""), integerParameter(query, "limit", 60)));
  if (method == "GET" && routeMatches(route, {"api", "xbrl", "financials", "{}"}))
    return encodeJsonText(xbrl_.financials(route[3], textParameter(query, "forms", "10-K,10-Q"),
                                           integerParameter(query, "limit", 8), std::nullopt));

  throw NativeFeatureError::nativeFeatureUnavailable(joinedRoute(route));
}

std::string NativeEndpointRouter::health() {
  // Fetches five days of daily candles first, so an "ok" means that market data really arrived. A
  // failed fetch or an empty answer throws, and no health reply is made.
  const auto response = market_.candles("AAPL", "1d", 5);
  if (response.candles.empty())
    throw MarketDataError::noCandles("AAPL");
  const auto snapshot = workspace_.load();
  HealthResponse answer;
  // These fields are constants; of the values below only the watchlist count is read from the
  // workspace.
  answer.status = "ok";
  answer.lightpanda = "not used";
  answer.researchBackend = "native";
  answer.llmRuntime = kHealthRuntimeLabel;
  answer.runsCount = 0;
  answer.watchlistsCount = static_cast<std::int64_t>(snapshot.watchlists.size());
  return encodeJsonText(answer);
}

std::string NativeEndpointRouter::settings() {
  const auto snapshot = workspace_.load();
  const auto key = storedKey("OpenAI");
  SettingsState state;
  // Only the presence of a key goes into the answer, never the key itself. A stored but empty key
  // counts as absent.
  state.openAIAPIKeyPresent = key && !key->empty();
  state.lastSelectedWatchlistID = snapshot.selectedWatchlistID;
  state.lastSelectedStrategyID = snapshot.selectedStrategyID;
  return encodeJsonText(state);
}

// Adds the fixed service name to the lookup, so callers name just the account.
std::optional<std::string> NativeEndpointRouter::storedKey(std::string_view account) const {
  return keychain_.load(kKeychainService, account);
}

} // namespace lv
