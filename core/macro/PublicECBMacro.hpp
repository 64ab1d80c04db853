// The ECB client: the daily deposit facility rate as CSV, reduced to month-end levels for the study.
#pragma once

#include "core/macro/MacroAssetCorrelation.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lv {

class CancelToken;
class HttpClient;
class UserDefaults;
class WallClock;
struct HttpResponse;

// The defaults keys of the ECB data API origin and of the contact address in the User-Agent.
inline constexpr std::string_view kECBOriginDefaultsKey = "macro.ecbOrigin";
inline constexpr std::string_view kECBContactDefaultsKey = "macro.ecbContact";
inline constexpr std::string_view kDefaultECBOrigin = "https://data-api.ecb.europa.eu";
inline constexpr std::string_view kDefaultECBContact = "not-configured@lumbrevault.invalid";

inline constexpr std::size_t kECBBodyLimit = 2'000'000;

class PublicECBMacro {
public:
  // Waits between attempts; throws (HttpError cancelled) when the token is cancelled meanwhile.
  using Sleeper = std::function<void(std::chrono::milliseconds delay, const CancelToken *cancel)>;

  // What arrived of an answer's body: at most kECBBodyLimit bytes kept, counted until the limit is passed.
  struct ReceivedBody {
    std::string kept;
    std::size_t size = 0;
  };

  // Absent origin and contact select the defaults; an empty sleeper waits on the real steady clock.
  PublicECBMacro(HttpClient &http, const WallClock &wall, Sleeper sleeper = {},
                 std::optional<std::string> origin = std::nullopt, std::optional<std::string> contact = std::nullopt);
  // The origin and contact come from kECBOriginDefaultsKey and kECBContactDefaultsKey, read once here.
  PublicECBMacro(HttpClient &http, const WallClock &wall, const UserDefaults &defaults, Sleeper sleeper = {});

  // Up to three attempts, retrying 5xx answers and timeouts, lost connections, refused connections
  // and failed name look-ups after 0.5 s and 1.0 s. Throws SelectionError for every refusal of its
  // own, HttpError unchanged for other transport failures and cancellation.
  MacroCorrelationInput load(const CancelToken *cancel = nullptr) const;

  // The request URL, or nothing when the configured origin is not a plain https origin.
  std::optional<std::string> requestURL() const;

  // Status, final scheme, declared and received sizes, in that order; the kept body on success.
  static std::string validated(ReceivedBody body, const HttpResponse &response);
  // Decodes the CSV answer; `now` bounds the dates and stamps retrievedAt. Throws SelectionError.
  static MacroCorrelationInput decode(std::string_view body, Date now, const std::string &sourceURL);

private:
  HttpClient &http_;
  const WallClock &wall_;
  Sleeper sleeper_;
  std::optional<std::string> origin_;
  std::string contact_;
};

} // namespace lv
