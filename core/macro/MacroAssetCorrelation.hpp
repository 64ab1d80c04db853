// The frozen macro/asset correlation study: sourced monthly macro input, aligned month pairs, Pearson r.
#pragma once

#include "core/foundation/Dates.hpp"
#include "core/foundation/JsonFwd.hpp"
#include "core/marketdata/MarketRecords.hpp"
#include "core/records/MacroRecords.hpp"

#include <optional>
#include <string>
#include <vector>

namespace lv {

// One sourced monthly macro series, as the ECB client returns it or a user's file holds it.
struct MacroCorrelationInput {
  MacroSeries series;
  std::string sourceURL;
  std::string retrievedAt;
  std::optional<std::string> rawSource;

  bool operator==(const MacroCorrelationInput &) const = default;
};

// One month paired with the month before it; `assetReturn` is a fraction (0.05 is +5 %).
struct MacroAssetPair {
  std::string month;
  double macroChange = 0;
  double assetReturn = 0;
  std::string macroDate;
  std::string priorMacroDate;
  std::string assetDate;
  std::string priorAssetDate;

  const std::string &id() const { return month; }
  bool operator==(const MacroAssetPair &) const = default;
};

struct MacroAssetCorrelation {
  std::string ticker;
  std::string seriesID;
  std::string unit;
  std::string sourceURL;
  std::string marketSource;
  std::string createdAt;
  std::string inputHash;
  std::vector<MacroAssetPair> pairs;
  std::optional<double> correlation;   // absent when either side has zero variance
  std::vector<std::string> warnings;
  MacroCorrelationInput macroInput;
  MarketCandlesResponse marketInput;

  // Pairs calendar-adjacent months before the month of `now` and measures the correlation of the
  // macro change with the raw-close return. Pure: the same inputs and `now` give the same record.
  // Throws SelectionError::invalid with the refusal's sentence, JsonEncodeError when hashing fails.
  static MacroAssetCorrelation calculate(const MacroCorrelationInput &macro, const MarketCandlesResponse &market,
                                         Date now);

  bool operator==(const MacroAssetCorrelation &) const = default;
};

// The study file's default name; the file is SelectionHash::data of the study.
inline constexpr const char *kMacroAssetStudyFileName = "macro-asset-study.json";

Json toJson(const MacroCorrelationInput &value);
void fromJson(const JsonReader &reader, MacroCorrelationInput &out);
Json toJson(const MacroAssetPair &value);
void fromJson(const JsonReader &reader, MacroAssetPair &out);
Json toJson(const MacroAssetCorrelation &value);
void fromJson(const JsonReader &reader, MacroAssetCorrelation &out);

} // namespace lv
