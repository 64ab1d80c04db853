// The chart API's answer as the market data client reads it: read-only wire records.
#pragma once

#include "core/foundation/JsonFwd.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

struct ChartProviderError {
  std::optional<std::string> description;
};

struct ChartMetadata {
  std::optional<std::string> symbol;   // the instrument the answer is for, as the provider spells it
  std::optional<std::string> dataGranularity;
  std::optional<std::string> currency;
  std::optional<std::string> exchangeName;
  std::optional<std::string> instrumentType;
};

struct ChartSplitEvent {
  double date = 0;   // seconds since 1970-01-01T00:00:00Z
  double numerator = 0;
  double denominator = 0;
};

struct ChartDividendEvent {
  double date = 0;   // seconds since 1970-01-01T00:00:00Z
  double amount = 0;
};

// Map keys are the provider's own and carry no meaning here.
struct ChartEvents {
  std::optional<std::map<std::string, ChartSplitEvent>> splits;
  std::optional<std::map<std::string, ChartDividendEvent>> dividends;
};

// Parallel lists indexed like the timestamps; every list is required, elements may be null.
struct ChartQuote {
  std::vector<std::optional<double>> open;
  std::vector<std::optional<double>> high;
  std::vector<std::optional<double>> low;
  std::vector<std::optional<double>> close;
  std::vector<std::optional<std::int64_t>> volume;
  bool operator==(const ChartQuote &) const = default;
};

struct ChartAdjustedClose {
  std::vector<std::optional<double>> adjclose;
};

struct ChartIndicators {
  std::vector<ChartQuote> quote;
  std::optional<std::vector<ChartAdjustedClose>> adjclose;
};

struct ChartResult {
  std::optional<ChartMetadata> meta;
  std::optional<std::vector<double>> timestamp;   // bar start times, seconds since 1970; no nulls
  ChartIndicators indicators;
  std::optional<ChartEvents> events;
};

struct ChartBody {
  std::optional<std::vector<ChartResult>> result;
  std::optional<ChartProviderError> error;
};

struct ChartEnvelope {
  ChartBody chart;
};

// Parses and decodes an answer body. Throws JsonSyntaxError for text that is not JSON and
// JsonDecodeError ("expected number at chart.result[0].timestamp[3]") for a wrong shape.
ChartEnvelope decodeChartEnvelope(std::string_view body);

} // namespace lv
