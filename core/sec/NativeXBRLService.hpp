// The SEC EDGAR client: the throttled request, the day-long ticker map, the company-facts figures
// and the submissions classification.
#pragma once

#include "core/foundation/Dates.hpp"
#include "core/records/SecFactRecords.hpp"
#include "core/sec/XBRLError.hpp"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace lv {

class CancelToken;
class HttpClient;
struct HoldingClassification;
class SECRequestThrottle;
class UserDefaults;
class WallClock;

// The defaults keys of the SEC hosts and the contact address of the user agent, with their defaults.
inline constexpr std::string_view kSecMainHostDefaultsKey = "sec.mainHost";
inline constexpr std::string_view kSecDataHostDefaultsKey = "sec.dataHost";
inline constexpr std::string_view kSecContactEmailDefaultsKey = "sec.contactEmail";
inline constexpr std::string_view kDefaultSecMainHost = "www.sec.gov";
inline constexpr std::string_view kDefaultSecDataHost = "data.sec.gov";
inline constexpr std::string_view kDefaultSecContactEmail = "research-contact@example.com";

struct SECEndpoints {
  std::string tickerMapURL;   // the ticker map document
  std::string factsBaseURL;   // folder of the company-facts documents, no trailing slash
  std::string contactEmail;   // ends the User-Agent "Lumbrevault research <address>"
  std::string dataHost = std::string(kDefaultSecDataHost);  // also the host of every submissions address

  // https addresses on the given hosts; a host that is empty or not a plain host name
  // (letters, digits, "." and "-", an optional ":port") selects its default, as does an empty address.
  static SECEndpoints forHosts(std::string_view mainHost, std::string_view dataHost, std::string_view contactEmail);
  static SECEndpoints standard();
  static SECEndpoints fromSettings(const UserDefaults &defaults);
};

// A ticker map as decoded: upper-cased ticker to ten-digit CIK, and the tickers listed under two CIKs.
struct SECTickerMap {
  std::map<std::string, std::string, std::less<>> cikByTicker;
  std::set<std::string, std::less<>> ambiguous;

  // Every member of the document must be an object with an integer "cik_str" (0...9999999999)
  // and a text "ticker"; otherwise JsonSyntaxError or JsonDecodeError for the whole document.
  static SECTickerMap decode(std::string_view body);
};

class NativeXBRLService {
public:
  using XBRLError = lv::XBRLError;
  static constexpr double kTickerMapLifetimeSeconds = 86'400;

  // The endpoints from the settings and the process-wide throttle.
  NativeXBRLService(HttpClient &http, const WallClock &wall, const UserDefaults &defaults);
  NativeXBRLService(HttpClient &http, const WallClock &wall, SECRequestThrottle &throttle,
                    SECEndpoints endpoints = SECEndpoints::standard());

  NativeXBRLService(const NativeXBRLService &) = delete;
  NativeXBRLService &operator=(const NativeXBRLService &) = delete;

  // The six figures of the company's filings of `forms` (comma-separated), `limit` periods each
  // (clamped to 1...40), only facts filed and ended by `asOf` when given. Throws XBRLError
  // (invalidTicker before anything is sent), TaskCancelled, HttpError for transport failures and
  // the JSON kit's errors for a document of the wrong shape.
  XBRLFinancials financials(std::string_view ticker, std::string_view forms, std::int64_t limit,
                            const std::optional<std::string> &asOf, const CancelToken *cancel = nullptr);

  // The company's SEC industry and business location from its submissions record, verified
  // against the answer it carries. Throws XBRLError (invalidTicker before anything is sent;
  // providerStatus, before any body byte, for a refused status, a final address that is not
  // https or a declared length over 2,000,000 bytes; emptyFacts for a longer body), TaskCancelled,
  // HttpError, the JSON kit's errors and SelectionError from the verification.
  HoldingClassification classification(std::string_view ticker, const CancelToken *cancel = nullptr);

  // A submissions body as a verified classification of `ticker` (normalised) and `cik` (ten
  // digits). The body's "cik" may be written with or without its leading zeros. Throws the JSON
  // kit's errors for a body of the wrong shape, ambiguousTicker when the body names another
  // company or lacks the ticker, and SelectionError when the record does not verify at `now`.
  static HoldingClassification decodeClassification(std::string_view data, const std::string &ticker,
                                                    const std::string &cik, const std::string &retrievedAt,
                                                    Date now, std::string_view dataHost);
  // "https://<dataHost>/submissions/CIK<cik>.json"
  static std::string submissionsURL(std::string_view dataHost, std::string_view cik);

  // Trimmed and upper-cased; throws invalidTicker unless 1 to 12 characters of A-Z 0-9 . -
  static std::string normalizedTicker(std::string_view ticker);
  // "%010d" of a CIK number.
  static std::string cikText(std::uint64_t number);

  const SECEndpoints &endpoints() const { return endpoints_; }

private:
  // One throttled GET; the body of a 2xx answer. Throws TaskCancelled, HttpError, and
  // providerStatus for any other status.
  std::string get(const std::string &url, const CancelToken *cancel);
  // The CIK of a normalised ticker, reloading the map first when it is older than a day.
  std::string resolveCIK(const std::string &ticker, const CancelToken *cancel);
  bool tickerMapIsFresh(Date now) const;
  std::string lookUpCIK(const std::string &ticker) const;

  HttpClient &http_;
  const WallClock &wall_;
  SECRequestThrottle &throttle_;
  SECEndpoints endpoints_;

  mutable std::mutex mapMutex_;   // held around the map only, never across a request
  SECTickerMap tickerMap_;
  std::optional<Date> tickerMapFetchedAt_;
};

} // namespace lv
