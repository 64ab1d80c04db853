// Research work around a run: job status with checkpoints, operational alerts and run diagnostics.
#pragma once

#include "core/foundation/JsonFwd.hpp"
#include "core/research/AppSecretsStatus.hpp"
#include "core/research/ResearchRequestRecords.hpp"
#include "core/research/ResearchRunRecords.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lv {

// One recorded step of a research job. Identity `sequence`; equal only when every field matches.
struct ResearchCheckpoint {
  std::int64_t sequence = 0;
  std::string status;
  std::string phase;
  std::string createdAt;
  std::string message;

  std::int64_t id() const { return sequence; }
  bool operator==(const ResearchCheckpoint &) const = default;
};

// The state of one research job. Identity `jobID`; not comparable (it may hold a request).
// An absent checkpoint list and an empty one are different values and write back as read.
struct ResearchJobStatus {
  std::string jobID;
  std::string status;
  std::string phase;
  std::string createdAt;
  std::string updatedAt;
  std::optional<std::string> runID;
  std::optional<std::string> error;
  std::optional<bool> resumable;
  std::optional<ResearchRequest> request;
  std::optional<std::vector<ResearchCheckpoint>> checkpoints;
  std::optional<ResearchResponse> response;

  const std::string &id() const { return jobID; }
  // Status "interrupted" with `resumable` true; an absent flag counts as not resumable.
  bool isOfferedForResumption() const;
};

// Identity `id`.
struct OperationalAlert {
  std::string id;
  std::string severity;
  std::string source;
  std::string title;
  std::string body;
  std::string status;
  std::optional<std::string> runID;
  std::optional<std::string> ticker;
  std::string createdAt;
  std::string updatedAt;

  bool operator==(const OperationalAlert &) const = default;
};

struct RunDiagnostics {
  std::string runID;
  std::string createdAt;
  std::string appName;
  std::string backendVersion;
  std::string provider;
  std::string model;
  std::vector<std::string> tickers;
  std::vector<std::string> runtimePhases;
  std::vector<std::string> dataSources;
  std::vector<std::string> degradedWarnings;
  AppSecretsStatus validationStatus;
  std::vector<std::string> exceptionSummaries;

  bool operator==(const RunDiagnostics &) const = default;
};

// All strict; a failing nested checkpoint, request or response fails the job.
Json toJson(const ResearchCheckpoint &value);
void fromJson(const JsonReader &reader, ResearchCheckpoint &out);
Json toJson(const ResearchJobStatus &value);
void fromJson(const JsonReader &reader, ResearchJobStatus &out);
Json toJson(const OperationalAlert &value);
void fromJson(const JsonReader &reader, OperationalAlert &out);
Json toJson(const RunDiagnostics &value);
void fromJson(const JsonReader &reader, RunDiagnostics &out);

} // namespace lv
