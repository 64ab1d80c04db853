// Strict JSON forms and hashes of the factor-experiment records.
#include "core/notebook/FactorExperimentRecords.hpp"

#include "core/foundation/JsonKit.hpp"
#include "core/notebook/RecordHasher.hpp"

namespace lv {

// Converts three factor-experiment records to JSON and back, and hashes them for unordered
// containers. Protocol, evaluation row and trial are stored separately: a trial points to its
// protocol only through the text in `protocolID`, and nothing here checks that such a protocol
// exists. The readers check presence and type but not meaning, so rules between fields belong to
// the callers. Writer, reader and hash each list the fields by hand and have to change together,
// with identical keys in the first two.
Json toJson(const FactorResearchProtocol &protocol) {
  return JsonObjectWriter()
      .field("id", protocol.id)
      .field("createdAt", protocol.createdAt)
      .field("hypothesis", protocol.hypothesis)
      .field("factor", protocol.factor)
      .field("universe", protocol.universe)
      .field("trainEnd", protocol.trainEnd)
      .field("validationEnd", protocol.validationEnd)
      .field("testEnd", protocol.testEnd)
      .field("minimumRankIC", protocol.minimumRankIC)
      .field("maxTrials", protocol.maxTrials)
      .field("dataSource", protocol.dataSource)
      .field("dataRightsEvidence", protocol.dataRightsEvidence)
      .field("pointInTimeEvidence", protocol.pointInTimeEvidence)
      .done();
}

// Fills `out` field by field, so a throw leaves it half read; use it only after a normal return.
void fromJson(const JsonReader &reader, FactorResearchProtocol &out) {
  reader.requireObject();
  out.id = reader.required<std::string>("id");
  out.createdAt = reader.required<std::string>("createdAt");
  out.hypothesis = reader.required<std::string>("hypothesis");
  // Decoded into a `SelectionFactor` value, whereas the split dates below stay text.
  out.factor = reader.required<SelectionFactor>("factor");
  out.universe = reader.required<std::vector<std::string>>("universe");
  // The three end dates are neither parsed nor compared, so loading does not prove that they are
  // in order.
  out.trainEnd = reader.required<std::string>("trainEnd");
  out.validationEnd = reader.required<std::string>("validationEnd");
  out.testEnd = reader.required<std::string>("testEnd");
  out.minimumRankIC = reader.required<double>("minimumRankIC");
  out.maxTrials = reader.required<std::int64_t>("maxTrials");
  out.dataSource = reader.required<std::string>("dataSource");
  out.dataRightsEvidence = reader.required<std::string>("dataRightsEvidence");
  out.pointInTimeEvidence = reader.required<std::string>("pointInTimeEvidence");
}

// A row carries no id of its own; ticker, times and values are all there is to tell rows apart.
Json toJson(const FactorEvaluationRow &row) {
  return JsonObjectWriter()
      .field("ticker", row.ticker)
      .field("asOf", row.asOf)
      .field("availableAt", row.availableAt)
      .field("realizedAt", row.realizedAt)
      .field("factorValue", row.factorValue)
      .field("forwardReturn", row.forwardReturn)
      .done();
}

// All six keys are required, so a row without a realized return cannot be stored with
// `forwardReturn` left out.
void fromJson(const JsonReader &reader, FactorEvaluationRow &out) {
  reader.requireObject();
  out.ticker = reader.required<std::string>("ticker");
  out.asOf = reader.required<std::string>("asOf");
  out.availableAt = reader.required<std::string>("availableAt");
  out.realizedAt = reader.required<std::string>("realizedAt");
  out.factorValue = reader.required<double>("factorValue");
  out.forwardReturn = reader.required<double>("forwardReturn");
}

// An unset `rankIC` is left out of the object, while a value of 0 is written, so "no result" and
// "zero correlation" stay distinct.
Json toJson(const FactorResearchTrial &trial) {
  return JsonObjectWriter()
      .field("id", trial.id)
      .field("protocolID", trial.protocolID)
      .field("createdAt", trial.createdAt)
      .field("dataHash", trial.dataHash)
      .field("split", trial.split)
      .field("rowCount", trial.rowCount)
      .field("rankIC", trial.rankIC)
      .field("status", trial.status)
      .field("detail", trial.detail)
      .done();
}

void fromJson(const JsonReader &reader, FactorResearchTrial &out) {
  reader.requireObject();
  out.id = reader.required<std::string>("id");
  out.protocolID = reader.required<std::string>("protocolID");
  out.createdAt = reader.required<std::string>("createdAt");
  out.dataHash = reader.required<std::string>("dataHash");
  // Split and status are free text here: an unfamiliar word loads without an error, and code that
  // branches on them has to handle it.
  out.split = reader.required<std::string>("split");
  out.rowCount = reader.required<std::int64_t>("rowCount");
  // The one optional key of a trial; a missing or null value loads as unset instead of failing the
  // record.
  out.rankIC = reader.optional<double>("rankIC");
  out.status = reader.required<std::string>("status");
  out.detail = reader.required<std::string>("detail");
}

} // namespace lv

// The full protocol is hashed, not just its id, so a copy with another `maxTrials` feeds different
// input to the hash. Equality has to compare at least these fields, or equal keys could hash
// apart.
std::size_t std::hash<lv::FactorResearchProtocol>::operator()(const lv::FactorResearchProtocol &p) const noexcept {
  return lv::NotebookRecordHasher()
      .add(p.id)
      .add(p.createdAt)
      .add(p.hypothesis)
      .add(p.factor)
      .add(p.universe)
      .add(p.trainEnd)
      .add(p.validationEnd)
      .add(p.testEnd)
      .add(p.minimumRankIC)
      .add(p.maxTrials)
      .add(p.dataSource)
      .add(p.dataRightsEvidence)
      .add(p.pointInTimeEvidence)
      .value();
}

// Both numbers go in unrounded, so rows count as the same key only on exact values, not on nearly
// equal ones.
std::size_t std::hash<lv::FactorEvaluationRow>::operator()(const lv::FactorEvaluationRow &row) const noexcept {
  return lv::NotebookRecordHasher()
      .add(row.ticker)
      .add(row.asOf)
      .add(row.availableAt)
      .add(row.realizedAt)
      .add(row.factorValue)
      .add(row.forwardReturn)
      .value();
}

// The optional `rankIC` is added as an optional, without first replacing an unset value by 0.
std::size_t std::hash<lv::FactorResearchTrial>::operator()(const lv::FactorResearchTrial &trial) const noexcept {
  return lv::NotebookRecordHasher()
      .add(trial.id)
      .add(trial.protocolID)
      .add(trial.createdAt)
      .add(trial.dataHash)
      .add(trial.split)
      .add(trial.rowCount)
      .add(trial.rankIC)
      .add(trial.status)
      .add(trial.detail)
      .value();
}
