// A research run's result, the run in full with its request, the run-list entry and the archived pair.
#pragma once

#include "core/backtest/BacktestSummary.hpp"
#include "core/backtest/FrozenMarketSnapshot.hpp"
#include "core/foundation/JsonFwd.hpp"
#include "core/records/PortfolioRecords.hpp"
#include "core/research/RecommendationRecords.hpp"
#include "core/research/ResearchRequestRecords.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lv {

// The result of one research run. Equal, and hashing alike, exactly when the run ids are equal:
// two results of one run never both live in one set.
struct ResearchResponse {
  std::string runID;
  std::string createdAt;
  std::vector<Recommendation> recommendations;
  std::vector<std::string> notes;
  std::string llmProvider;
  std::string llmModel;
  PortfolioSnapshot portfolioSnapshot;
  BacktestSummary backtest;
  std::vector<AlertItem> alerts;
  std::optional<FrozenMarketSnapshot> frozenMarketSnapshot;

  bool operator==(const ResearchResponse &other) const { return runID == other.runID; }
};

// One run in full: the result's fields with the request. Identity `runID`; not comparable.
struct RunDetail {
  std::string runID;
  std::string createdAt;
  ResearchRequest request;
  std::vector<Recommendation> recommendations;
  std::vector<std::string> notes;
  std::string llmProvider;
  std::string llmModel;
  PortfolioSnapshot portfolioSnapshot;
  BacktestSummary backtest;
  std::vector<AlertItem> alerts;
  std::optional<FrozenMarketSnapshot> frozenMarketSnapshot;

  const std::string &id() const { return runID; }
};

// One entry of the run list. Identity `runID`.
struct RunSummary {
  std::string runID;
  std::string createdAt;
  std::vector<std::string> tickers;
  std::string llmProvider;
  std::string llmModel;
  std::int64_t noteCount = 0;
  std::vector<std::string> topActions;
  std::int64_t alertCount = 0;

  const std::string &id() const { return runID; }
  bool operator==(const RunSummary &) const = default;
};

// One element of the run archive: exactly the keys "request" and "response", both required.
struct StoredResearchRun {
  ResearchRequest request;
  ResearchResponse response;
};

// The stored run reopened: every result field unchanged, with its request.
RunDetail makeRunDetail(const StoredResearchRun &run);
// The list entry: counts of notes and alerts, the request's tickers, and one "TICKER: ACTION"
// label per recommendation in order ("OBSERVATION" for the action none).
RunSummary makeRunSummary(const StoredResearchRun &run);

// Strict, except recommendations and evidence inside, which decode by their own forgiving rules.
Json toJson(const ResearchResponse &value);
void fromJson(const JsonReader &reader, ResearchResponse &out);
Json toJson(const RunDetail &value);
void fromJson(const JsonReader &reader, RunDetail &out);
Json toJson(const RunSummary &value);
void fromJson(const JsonReader &reader, RunSummary &out);
Json toJson(const StoredResearchRun &value);
void fromJson(const JsonReader &reader, StoredResearchRun &out);

} // namespace lv

template <> struct std::hash<lv::ResearchResponse> {
  std::size_t operator()(const lv::ResearchResponse &response) const noexcept {
    return std::hash<std::string>{}(response.runID);
  }
};
