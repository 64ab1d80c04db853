// The keyless public connectors: GDELT's article list and Polymarket's markets list, turned into workbench events.
#pragma once

#include "core/foundation/Dates.hpp"
#include "core/intel/IntelligenceRecords.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

class UserDefaults;

// The defaults keys of the three service bases, and the bases used when a key is unset or empty.
// The longest GDELT search query a refresh accepts, in grapheme clusters.
inline constexpr std::size_t kGdeltQueryCharacterLimit = 300;
inline constexpr std::string_view kGdeltBaseDefaultsKey = "intelligence.gdeltBaseURL";
inline constexpr std::string_view kPolymarketBaseDefaultsKey = "intelligence.polymarketBaseURL";
inline constexpr std::string_view kMarketPageBaseDefaultsKey = "intelligence.marketPageBaseURL";
inline constexpr std::string_view kDefaultGdeltBase = "https://api.gdeltproject.org";
inline constexpr std::string_view kDefaultPolymarketBase = "https://gamma-api.polymarket.com";
inline constexpr std::string_view kDefaultMarketPageBase = "https://polymarket.com";

struct PublicIntelligenceEndpoints {
  std::string gdeltBase = std::string(kDefaultGdeltBase);
  std::string polymarketBase = std::string(kDefaultPolymarketBase);
  std::string marketPageBase = std::string(kDefaultMarketPageBase);

  static PublicIntelligenceEndpoints fromSettings(const UserDefaults &defaults);
};

// What one response yields: validated events and one warning per skipped record, both in response order.
struct PublicIntelligenceBatch {
  std::vector<IntelligenceEvent> events;
  std::vector<std::string> warnings;
};

// The request URL. The GDELT query is sent as given; every byte of it outside the unreserved set is
// percent-encoded. Throws SelectionError invalid "Enter a GDELT search query of at most 300
// characters." for a blank query or one over 300 characters. A base that is not an absolute URL
// leaves a relative address, which the download refuses.
std::string providerEndpoint(PublicIntelligenceProvider provider, std::string_view query,
                             const PublicIntelligenceEndpoints &endpoints);

// The response's events. Identifiers hash the record with the response hash and the retrieval
// second, so each retrieval yields new ones (the same bytes read within one second give the same). Throws
// JsonSyntaxError / JsonDecodeError when the response is not the expected JSON, and SelectionError
// invalid for more than twenty records or when no record yields an event.
PublicIntelligenceBatch decodeProviderResponse(PublicIntelligenceProvider provider, std::string_view bytes, Date now,
                                               const PublicIntelligenceEndpoints &endpoints);

} // namespace lv
