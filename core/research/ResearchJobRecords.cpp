// JSON forms of research jobs, checkpoints, operational alerts and run diagnostics.
#include "core/research/ResearchJobRecords.hpp"

#include "core/foundation/JsonKit.hpp"

namespace lv {

bool ResearchJobStatus::isOfferedForResumption() const { return status == "interrupted" && resumable.value_or(false); }

Json toJson(const ResearchCheckpoint &value) {
  return JsonObjectWriter()
      .field("sequence", value.sequence)
      .field("status", value.status)
      .field("phase", value.phase)
      .field("createdAt", value.createdAt)
      .field("message", value.message)
      .done();
}

void fromJson(const JsonReader &reader, ResearchCheckpoint &out) {
  out.sequence = reader.required<std::int64_t>("sequence");
  out.status = reader.required<std::string>("status");
  out.phase = reader.required<std::string>("phase");
  out.createdAt = reader.required<std::string>("createdAt");
  out.message = reader.required<std::string>("message");
}

Json toJson(const ResearchJobStatus &value) {
  return JsonObjectWriter()
      .field("jobID", value.jobID)
      .field("status", value.status)
      .field("phase", value.phase)
      .field("createdAt", value.createdAt)
      .field("updatedAt", value.updatedAt)
      .field("runID", value.runID)
      .field("error", value.error)
      .field("resumable", value.resumable)
      .field("request", value.request)
      .field("checkpoints", value.checkpoints)
      .field("response", value.response)
      .done();
}

void fromJson(const JsonReader &reader, ResearchJobStatus &out) {
  out.jobID = reader.required<std::string>("jobID");
  out.status = reader.required<std::string>("status");
  out.phase = reader.required<std::string>("phase");
  out.createdAt = reader.required<std::string>("createdAt");
  out.updatedAt = reader.required<std::string>("updatedAt");
  out.runID = reader.optional<std::string>("runID");
  out.error = reader.optional<std::string>("error");
  out.resumable = reader.optional<bool>("resumable");
  out.request = reader.optional<ResearchRequest>("request");
  out.checkpoints = reader.optional<std::vector<ResearchCheckpoint>>("checkpoints");
  out.response = reader.optional<ResearchResponse>("response");
}

Json toJson(const OperationalAlert &value) {
  return JsonObjectWriter()
      .field("id", value.id)
      .field("severity", value.severity)
      .field("source", value.source)
      .field("title", value.title)
      .field("body", value.body)
      .field("status", value.status)
      .field("runID", value.runID)
      .field("ticker", value.ticker)
      .field("createdAt", value.createdAt)
      .field("updatedAt", value.updatedAt)
      .done();
}

void fromJson(const JsonReader &reader, OperationalAlert &out) {
  out.id = reader.required<std::string>("id");
  out.severity = reader.required<std::string>("severity");
  out.source = reader.required<std::string>("source");
  out.title = reader.required<std::string>("title");
  out.body = reader.required<std::string>("body");
  out.status = reader.required<std::string>("status");
  out.runID = reader.optional<std::string>("runID");
  out.ticker = reader.optional<std::string>("ticker");
  out.createdAt = reader.required<std::string>("createdAt");
  out.updatedAt = reader.required<std::string>("updatedAt");
}

Json toJson(const RunDiagnostics &value) {
  return JsonObjectWriter()
      .field("runID", value.runID)
      .field("createdAt", value.createdAt)
      .field("appName", value.appName)
      .field("backendVersion", value.backendVersion)
      .field("provider", value.provider)
      .field("model", value.model)
      .field("tickers", value.tickers)
      .field("runtimePhases", value.runtimePhases)
      .field("dataSources", value.dataSources)
      .field("degradedWarnings", value.degradedWarnings)
      .field("validationStatus", value.validationStatus)
      .field("exceptionSummaries", value.exceptionSummaries)
      .done();
}

void fromJson(const JsonReader &reader, RunDiagnostics &out) {
  out.runID = reader.required<std::string>("runID");
  out.createdAt = reader.required<std::string>("createdAt");
  out.appName = reader.required<std::string>("appName");
  out.backendVersion = reader.required<std::string>("backendVersion");
  out.provider = reader.required<std::string>("provider");
  out.model = reader.required<std::string>("model");
  out.tickers = reader.required<std::vector<std::string>>("tickers");
  out.runtimePhases = reader.required<std::vector<std::string>>("runtimePhases");
  out.dataSources = reader.required<std::vector<std::string>>("dataSources");
  out.degradedWarnings = reader.required<std::vector<std::string>>("degradedWarnings");
  out.validationStatus = reader.required<AppSecretsStatus>("validationStatus");
  out.exceptionSummaries = reader.required<std::vector<std::string>>("exceptionSummaries");
}

} // namespace lv
