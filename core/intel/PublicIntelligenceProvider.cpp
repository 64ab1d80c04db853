// The keyless public connectors: request addresses and the decoding of their answers into sourced events.
#include "core/intel/PublicIntelligenceProvider.hpp"

#include "core/foundation/JsonKit.hpp"
#include "core/foundation/SelectionError.hpp"
#include "core/foundation/SelectionHash.hpp"
#include "core/foundation/Text.hpp"
#include "core/foundation/UrlParts.hpp"
#include "core/foundation/UserDefaults.hpp"

#include <charconv>
#include <chrono>
#include <cmath>
#include <exception>
#include <optional>
#include <unordered_set>
#include <utility>

namespace lv {

namespace {

// Builds request addresses for two public services and turns their JSON answers into validated
// events. providerEndpoint() makes the address; decodeProviderResponse() hashes and parses the
// answer, then passes each record through addProviderRecord(), which runs marketEvent() or
// articleEvent(). Failure has two levels: an undecodable or overlong answer throws as a whole,
// while a record refused during building or validation becomes a warning and the others go on.
// Nothing is kept between calls: the time, the service bases and the bytes all come in as
// arguments, so the same input gives the same events.
constexpr std::size_t kProviderRecordBound = 20;
constexpr const char *kNotSupplied = "not supplied";

struct GammaMarket {
  std::string id;
  std::string question;
  std::string slug;
  // This and outcomePrices are strings that themselves hold JSON arrays, such as ["Yes","No"]
  // beside ["0.62","0.38"]; marketEvent() parses them a second time and pairs them by index.
  std::string outcomes;
  std::string outcomePrices;
  bool active = false;
  bool closed = false;
  std::optional<std::string> updatedAt;
  std::optional<std::string> endDate;
};

struct GdeltArticle {
  std::string url;
  std::string title;
  // Kept as the text received: articleEvent() parses it for the event's dates but puts the raw
  // form into the event's id.
  std::string seendate;
  std::optional<std::string> domain;
  std::optional<std::string> language;
  std::optional<std::string> sourcecountry;
};

// Runs while the whole list is being decoded, before addProviderRecord() guards single records, so
// a market that fails here fails the entire answer. Only fields the event can do without are
// optional.
void fromJson(const JsonReader &reader, GammaMarket &out) {
  out.id = reader.required<std::string>("id");
  out.question = reader.required<std::string>("question");
  out.slug = reader.required<std::string>("slug");
  out.outcomes = reader.required<std::string>("outcomes");
  out.outcomePrices = reader.required<std::string>("outcomePrices");
  out.active = reader.required<bool>("active");
  out.closed = reader.required<bool>("closed");
  out.updatedAt = reader.optional<std::string>("updatedAt");
  out.endDate = reader.optional<std::string>("endDate");
}

void fromJson(const JsonReader &reader, GdeltArticle &out) {
  out.url = reader.required<std::string>("url");
  out.title = reader.required<std::string>("title");
  out.seendate = reader.required<std::string>("seendate");
  out.domain = reader.optional<std::string>("domain");
  out.language = reader.optional<std::string>("language");
  out.sourcecountry = reader.optional<std::string>("sourcecountry");
}

bool isQueryUnreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Every byte outside the unreserved set is escaped, so "&" or "=" in a value never starts another item.
std::string providerPercentEncoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (isQueryUnreserved(c)) {
      out += c;
      continue;
    }
    // The cast comes first because char may be signed: byte 0xC3 would be negative and index kHex
    // out of range. A two-byte letter C3 A9 becomes "%C3%A9", a space "%20".
    const auto byte = static_cast<unsigned char>(c);
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
  }
  return out;
}

// "scheme://authority" of an absolute base, its own path, query and fragment dropped since the
// connector sets the path; nothing when the base is not an absolute URL.
std::optional<std::string> providerOrigin(std::string_view base) {
  if (!urlPartsAnyScheme(base))
    return std::nullopt;
  const std::size_t authority = base.find("://");
  if (authority == std::string_view::npos)
    return std::nullopt;
  // The search starts past "://" so that its own slashes do not end the authority; for an https
  // base that is index 8. With no path, query or fragment, `end` is npos and substr keeps the
  // whole base.
  const std::size_t end = base.find_first_of("/?#", authority + 3);
  return std::string(base.substr(0, end));
}

// The address must not carry a query yet, since the first item is always joined with "?" and later
// ones with "&": limit=20 and active=true give "?limit=20&active=true". Names and values are given
// raw and escaped here, so a caller must not escape them beforehand.
std::string withQueryItems(std::string address, std::initializer_list<std::pair<std::string_view, std::string_view>> items) {
  char separator = '?';
  for (const auto &[name, value] : items) {
    address += separator;
    address += providerPercentEncoded(name);
    address += '=';
    address += providerPercentEncoded(value);
    separator = '&';
  }
  return address;
}

std::string joinedProviderTexts(const std::vector<std::string> &texts, std::string_view separator) {
  std::string joined;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i)
      joined += separator;
    joined += texts[i];
  }
  return joined;
}

// The id depends on the parts and their order, so changing either gives the same record a
// different id from then on.
std::string prefixedContentID(std::string_view prefix, std::initializer_list<std::string_view> parts) {
  std::string content;
  for (const std::string_view part : parts)
    content += part;
  return std::string(prefix) + sha256Hex(content);
}

// Throws when the text is not a JSON array of strings; within marketEvent() that costs only the
// one market, as addProviderRecord() catches it.
std::vector<std::string> stringArrayText(std::string_view text) {
  const Json document = parseJson(text);
  return JsonReader(document).as<std::vector<std::string>>();
}

// from_chars ignores the locale and skips no leading space, and the whole text must be consumed:
// "0.62" is read, while "0.62x", " 0.62" and "" give nothing. It does accept "nan" and "inf", so
// the caller still has to check the range.
std::optional<double> priceValue(const std::string &text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

bool hasRepeatedOutcome(const std::vector<std::string> &outcomes) {
  // The views point into `outcomes`, which outlives the set. Comparison is by exact bytes, so
  // "Yes" and "yes" count as different.
  std::unordered_set<std::string_view> seen;
  for (const std::string &outcome : outcomes)
    if (!seen.insert(outcome).second)
      return true;
  return false;
}

IntelligenceEvent marketEvent(const GammaMarket &market, const std::string &stamp, const std::string &responseHash,
                              const PublicIntelligenceEndpoints &endpoints) {
  if (!market.active || market.closed || market.slug.empty())
    throw SelectionError::invalid("Market is not active or has no source slug.");
  const std::vector<std::string> outcomes = stringArrayText(market.outcomes);
  const std::vector<std::string> prices = stringArrayText(market.outcomePrices);
  // Prices belong to outcomes only by position, so unequal lengths leave no sound pairing. A
  // repeated outcome would give two measures the same name.
  if (outcomes.size() != prices.size() || outcomes.size() < 2 || outcomes.size() > 20 || hasRepeatedOutcome(outcomes))
    throw SelectionError::invalid("Outcome/price cardinality mismatch.");
  IntelligenceEvent event;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const auto price = priceValue(prices[i]);
    // The finite test is needed for NaN, which passes both comparisons because each is false.
    // Exactly 0 and 1 are accepted.
    if (!price || !std::isfinite(*price) || *price < 0 || *price > 1)
      throw SelectionError::invalid("Outcome price is outside zero to one.");
    event.measures.push_back({"outcome price: " + outcomes[i], *price, "ratio", "observed"});
  }
  const auto origin = providerOrigin(endpoints.marketPageBase);
  if (!origin)
    throw SelectionError::invalid("Invalid source base URL.");
  // Escaping keeps the slug a single path segment: a "/" inside it becomes "%2F".
  const std::string page = *origin + "/market/" + providerPercentEncoded(market.slug);
  if (!urlPartsAnyScheme(page))
    throw SelectionError::invalid("Invalid market slug URL.");

  const std::string updated = market.updatedAt.value_or(kNotSupplied);
  // The retrieval is part of the identity: each refresh is a new observation that the watch rules judge.
  event.id = prefixedContentID("pm-", {market.id, responseHash, stamp});
  event.vertical = IntelligenceVertical::prediction;
  event.title = market.question;
  // Both dates are the retrieval time; the provider's own update time goes only into the detail
  // text, and dateBasis says so.
  event.occurredAt = stamp;
  event.publishedAt = stamp;
  event.sourceURL = page;
  event.sourceName = "Polymarket Gamma";
  event.detail = "Market ID " + market.id +
                 ". Observed outcome prices are not calibrated forecasts or executable quotes. Provider update: " +
                 updated + "; resolution date: " + market.endDate.value_or(kNotSupplied) + ". Retrieved " + stamp +
                 ". Response SHA-256 " + responseHash + ".";
  event.dateBasis = "retrieval observation; publisher time not asserted";
  return event;
}

// Returns -1 for a non-digit, so a real 0 such as midnight's hour stays distinct. The caller must
// already have checked that the range lies within the text.
int seenDigitsAt(std::string_view text, std::size_t from, std::size_t count) {
  int value = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9')
      return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// "yyyyMMdd'T'HHmmss'Z'" at GMT, strictly: impossible days and times are refused.
std::optional<Date> gdeltSeenDate(std::string_view text) {
  // Eight digits, "T", six digits and "Z" make 16 characters; checking this first keeps the fixed
  // offsets below within the text.
  if (text.size() != 16 || text[8] != 'T' || text[15] != 'Z')
    return std::nullopt;
  const int year = seenDigitsAt(text, 0, 4);
  const int month = seenDigitsAt(text, 4, 2);
  const int day = seenDigitsAt(text, 6, 2);
  const int hour = seenDigitsAt(text, 9, 2);
  const int minute = seenDigitsAt(text, 11, 2);
  const int second = seenDigitsAt(text, 13, 2);
  if (year < 0 || month < 0 || day < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 59)
    return std::nullopt;
  // The unsigned casts rely on the negative checks above. Month 13 or 30 February still gets this
  // far and is refused by ok().
  const std::chrono::year_month_day civil{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                          std::chrono::day(static_cast<unsigned>(day))};
  if (!civil.ok())
    return std::nullopt;
  const auto days = std::chrono::sys_days(civil).time_since_epoch();
  // For example, 19700102T010203Z is 1 day, 86400 seconds, plus 3600 + 120 + 3, giving 90123.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(days).count() + hour * 3600 + minute * 60 + second;
  return dateFromUnixSeconds(static_cast<double>(seconds));
}

IntelligenceEvent articleEvent(PublicIntelligenceProvider provider, const GdeltArticle &article, Date now,
                               const std::string &stamp, const std::string &responseHash) {
  const auto seen = gdeltSeenDate(article.seendate);
  // A seen date equal to `now` is accepted; one second later is refused.
  if (!seen || *seen > now)
    throw SelectionError::invalid("Missing, invalid or future GDELT observation date.");
  const std::string seenStamp = formatIso8601(*seen);
  IntelligenceEvent event;
  // The provider is part of the id, so an article found by both the news and the geopolitical
  // connector yields two distinct events.
  event.id = prefixedContentID("gd-", {toRaw(provider), article.url, article.seendate, article.title, responseHash, stamp});
  event.vertical = provider == PublicIntelligenceProvider::gdeltNews ? IntelligenceVertical::news
                                                                     : IntelligenceVertical::geopolitical;
  event.title = article.title;
  // This is the publisher's country, as the detail text warns; it stays empty when not supplied.
  event.region = article.sourcecountry;
  event.occurredAt = seenStamp;
  event.publishedAt = seenStamp;
  event.sourceURL = article.url;
  event.sourceName = article.domain.value_or("GDELT indexed publisher");
  event.detail = "GDELT index observation, not verified publisher publication time or event occurrence. Source "
                 "country identifies publisher location, not the location of the event. Language: " +
                 article.language.value_or(kNotSupplied) + ". Retrieved " + stamp + ". Response SHA-256 " +
                 responseHash + ".";
  event.dateBasis = "GDELT seen date; event and publisher times unknown";
  return event;
}

// Builds and validates one record's event; any refusal becomes the record's warning.
template <class Build>
void addProviderRecord(PublicIntelligenceBatch &batch, const std::string &label, Date now, Build build) {
  // Validation comes before the push, so the batch holds only events that passed, in the answer's
  // order.
  try {
    IntelligenceEvent event = build();
    event.validate(now);
    batch.events.push_back(std::move(event));
  } catch (const std::exception &error) {
    batch.warnings.push_back(label + ": " + error.what());
  }
}

} // namespace

PublicIntelligenceEndpoints PublicIntelligenceEndpoints::fromSettings(const UserDefaults &defaults) {
  PublicIntelligenceEndpoints endpoints;
  // A missing or empty setting leaves the default base in place. The value is not checked here;
  // providerOrigin() judges it on use.
  const auto setting = [&defaults](std::string_view key, std::string &base) {
    const auto value = defaults.textValue(key);
    if (value && !value->empty())
      base = *value;
  };
  setting(kGdeltBaseDefaultsKey, endpoints.gdeltBase);
  setting(kPolymarketBaseDefaultsKey, endpoints.polymarketBase);
  setting(kMarketPageBaseDefaultsKey, endpoints.marketPageBase);
  return endpoints;
}

std::string providerEndpoint(PublicIntelligenceProvider provider, std::string_view query,
                             const PublicIntelligenceEndpoints &endpoints) {
  switch (provider) {
  case PublicIntelligenceProvider::polymarket:
    // The limit of 20 must stay in step with kProviderRecordBound, or decodeProviderResponse()
    // refuses a full answer. The active and closed filters ask for what marketEvent() accepts.
    // `query` is not used for this provider.
    return withQueryItems(providerOrigin(endpoints.polymarketBase).value_or("") + "/markets",
                          {{"limit", "20"}, {"active", "true"}, {"closed", "false"}, {"order", "volume24hr"},
                           {"ascending", "false"}});
  case PublicIntelligenceProvider::gdeltNews:
  case PublicIntelligenceProvider::gdeltGeopolitical:
    // Trimming serves only to detect a blank query; the text is sent as given. The limit counts
    // graphemes, not bytes.
    if (trimmed(query).empty() ||
        !fitsGraphemeLimit(query, kGdeltQueryCharacterLimit))
      throw SelectionError::invalid("Enter a GDELT search query of at most 300 characters.");
    return withQueryItems(providerOrigin(endpoints.gdeltBase).value_or("") + "/api/v2/doc/doc",
                          {{"query", query}, {"mode", "artlist"}, {"format", "json"}, {"maxrecords", "20"},
                           {"timespan", "1week"}, {"sort", "datedesc"}});
  }
  throw SelectionError::invalid("Cannot construct provider URL.");
}

PublicIntelligenceBatch decodeProviderResponse(PublicIntelligenceProvider provider, std::string_view bytes, Date now,
                                               const PublicIntelligenceEndpoints &endpoints) {
  // Taken over the bytes as received, before parsing, so the hash in each event identifies the
  // exact answer it came from.
  const std::string responseHash = SelectionHash::bytesDigest(bytes);
  const std::string stamp = formatIso8601(now);
  const Json document = parseJson(bytes);
  PublicIntelligenceBatch batch;
  switch (provider) {
  case PublicIntelligenceProvider::polymarket: {
    const auto markets = JsonReader(document).as<std::vector<GammaMarket>>();
    // An overlong list is refused rather than cut short: 20 markets pass, 21 throw.
    if (markets.size() > kProviderRecordBound)
      throw SelectionError::invalid("Polymarket exceeded the requested twenty-market bound.");
    for (const GammaMarket &market : markets)
      addProviderRecord(batch, "Market " + market.id, now,
                        [&] { return marketEvent(market, stamp, responseHash, endpoints); });
    break;
  }
  case PublicIntelligenceProvider::gdeltNews:
  case PublicIntelligenceProvider::gdeltGeopolitical: {
    // Here the list sits under "articles", whereas the market answer is itself an array.
    const auto articles = JsonReader(document).required<std::vector<GdeltArticle>>("articles");
    if (articles.size() > kProviderRecordBound)
      throw SelectionError::invalid("GDELT exceeded the requested twenty-article bound.");
    for (const GdeltArticle &article : articles)
      addProviderRecord(batch, "Article " + article.url, now,
                        [&] { return articleEvent(provider, article, now, stamp, responseHash); });
    break;
  }
  }
  // An empty list ends here too, with no warnings to append. If at least one event survived, the
  // batch is returned with the warnings for the rest.
  if (batch.events.empty())
    throw SelectionError::invalid("Provider returned no usable observations. " +
                                  joinedProviderTexts(batch.warnings, "; "));
  return batch;
}

} // namespace lv
