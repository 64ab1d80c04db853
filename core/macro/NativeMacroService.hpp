// The FRED client: one macro series by id with the user's key, cached an hour, and the four-series snapshot.
#pragma once

#include "core/foundation/Clock.hpp"
#include "core/macro/MacroError.hpp"
#include "core/records/MacroRecords.hpp"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lv {

class CancelToken;
class HttpClient;
class UserDefaults;

// The defaults key of the FRED API base, and the base used when the key is unset.
inline constexpr std::string_view kFredBaseDefaultsKey = "macro.fredBaseURL";
inline constexpr std::string_view kDefaultFredBase = "https://api.stlouisfed.org/fred";

class NativeMacroService {
public:
  using MacroError = lv::MacroError;
  using QueryItems = std::vector<std::pair<std::string, std::string>>;

  // `baseURL` absent selects kDefaultFredBase. A base that is not https://host[:port][/path] makes
  // every fetch fail with invalidEndpoint before anything is sent.
  NativeMacroService(HttpClient &http, const WallClock &wall, const SteadyClock &steady,
                     std::optional<std::string> baseURL = std::nullopt);
  // The base comes from the setting kFredBaseDefaultsKey, read once here.
  NativeMacroService(HttpClient &http, const WallClock &wall, const SteadyClock &steady, const UserDefaults &defaults);

  NativeMacroService(const NativeMacroService &) = delete;
  NativeMacroService &operator=(const NativeMacroService &) = delete;

  // FEDFUNDS, CPIAUCSL, M2SL and UNRATE in turn; the first failure ends it with that error.
  MacroSnapshot snapshot(std::string_view apiKey, std::int64_t limit, const CancelToken *cancel = nullptr);

  // The newest `limit` (clamped to 1...1000) observations of a series, oldest first. Throws
  // MacroError (key checked before id), HttpError for transport failures (its detail never holds the
  // key) and the JSON kit's errors for a body of the wrong shape; otherSeries, before the
  // observations are asked for, when the answer's "id" names another series. Failures are never cached.
  MacroSeries series(std::string_view id, std::string_view apiKey, std::int64_t limit,
                     const CancelToken *cancel = nullptr);

  // The request URL: base, path, then the items in order, each value percent-encoded outside the
  // unreserved set. Nothing when the configured base was refused.
  std::optional<std::string> requestURL(std::string_view path, const QueryItems &query) const;

  // The base without a trailing slash, or nothing when it is not https://host[:port][/path].
  static std::optional<std::string> acceptedBase(std::string_view base);

private:
  struct CacheEntry {
    MacroSeries series;
    SteadyTime storedAt;
    std::string credentialDigest;   // SHA-256 of the trimmed key, hex
  };

  std::string get(std::string_view path, const QueryItems &query, const std::string &key, const CancelToken *cancel);

  HttpClient &http_;
  const WallClock &wall_;
  const SteadyClock &steady_;
  std::optional<std::string> base_;

  std::mutex cacheMutex_;   // held around cache reads and writes only, never across a request
  std::map<std::string, CacheEntry, std::less<>> cache_;
};

} // namespace lv
