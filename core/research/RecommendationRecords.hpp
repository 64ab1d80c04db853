// One research decision per ticker and the sourced evidence behind it.
#pragma once

#include "core/foundation/JsonFwd.hpp"
#include "core/records/SharedEnums.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

// One dated, sourced piece of evidence. Identity `id`.
struct EvidenceItem {
  std::string id;
  std::string title;
  std::string source;
  std::string url;
  std::string snippet;
  std::string capturedAt;
  std::string provenanceStatus = "inferred";
  std::string sourceType = "supporting";
  double extractionConfidence = 0;
  std::string sourceDomain;
  std::string publishedAt;
  std::string captureArtifactURL;
  std::string warningCode;
  std::string warningMessage;
  std::vector<std::string> linkedTickers;
  std::string claimType;

  // A warning of either kind, or a provenance status mentioning "degraded" in any case.
  bool isDegraded() const;
  bool operator==(const EvidenceItem &) const = default;
};

// One research decision on one ticker. Identity `id`.
struct Recommendation {
  std::string id;
  std::string ticker;
  std::string assetClass = "equity";
  RecommendationAction action = RecommendationAction::none;
  std::int64_t confidence = 0;
  std::string reasoning;
  std::string catalyst;
  std::int64_t quantity = 0;
  double currentPrice = 0;
  double scoreDelta = 0;
  std::vector<double> sparkline;
  std::vector<EvidenceItem> evidence;
  double priceChange24h = 0;
  double volatility30d = 0;
  std::string marketTag;
  // The action text as received when decoding replaced an unknown action by `none`.
  std::optional<std::string> decodedActionFallback;

  // Fmt::signedDecimal with two decimals in the locale (empty: the process locale):
  // "+" unless the shown delta is negative; "—" when not finite.
  std::string signedDeltaLabel(std::string_view locale = {}) const;
  bool operator==(const Recommendation &) const = default;
};

// Lenient where the record's rules say so: defaults for absent keys, fallback identity for
// evidence, and an unknown action kept as `none` with its text (logged once).
Json toJson(const EvidenceItem &value);
void fromJson(const JsonReader &reader, EvidenceItem &out);
Json toJson(const Recommendation &value);
void fromJson(const JsonReader &reader, Recommendation &out);

} // namespace lv
