// Strict JSON forms and hashes of the notebook document and its thesis and observation records.
#include "core/notebook/ResearchNotebookRecords.hpp"

#include "core/foundation/JsonKit.hpp"
#include "core/notebook/RecordHasher.hpp"

namespace lv {

// Turns theses, paper observations and the whole notebook archive into JSON and back, and hashes
// the first two. Each writer uses the same keys as its reader, so a key renamed on one side only
// makes stored records unreadable. The archive functions leave the list elements to the converters
// of their own types. A new member has to be added to the writer and the reader, or it is lost on
// the next save, and belongs in the hash as well.
Json toJson(const ResearchThesis &thesis) {
  return JsonObjectWriter()
      .field("id", thesis.id)
      .field("createdAt", thesis.createdAt)
      .field("question", thesis.question)
      .field("mode", thesis.mode)
      .field("universe", thesis.universe)
      .field("selectionRunID", thesis.selectionRunID)
      .field("conclusion", thesis.conclusion)
      .field("counterEvidence", thesis.counterEvidence)
      .field("invalidation", thesis.invalidation)
      .field("action", thesis.action)
      .field("status", thesis.status)
      .field("reports", thesis.reports)
      .done();
}

// Fills out member by member, so a key that fails partway leaves the earlier members already
// overwritten; callers should drop the object after a failure.
void fromJson(const JsonReader &reader, ResearchThesis &out) {
  reader.requireObject();
  out.id = reader.required<std::string>("id");
  out.createdAt = reader.required<std::string>("createdAt");
  out.question = reader.required<std::string>("question");
  out.mode = reader.required<std::string>("mode");
  out.universe = reader.required<std::vector<std::string>>("universe");
  // Read as optional because a thesis may stand without a selection run; the other keys of this
  // record are required.
  out.selectionRunID = reader.optional<std::string>("selectionRunID");
  out.conclusion = reader.required<std::string>("conclusion");
  out.counterEvidence = reader.required<std::string>("counterEvidence");
  out.invalidation = reader.required<std::string>("invalidation");
  out.action = reader.required<std::string>("action");
  out.status = reader.required<std::string>("status");
  out.reports = reader.required<std::vector<AgentResearchReport>>("reports");
}

// The exit price and both benchmark prices may be empty, so an observation can be saved with only
// its entry price known.
Json toJson(const PaperObservation &observation) {
  return JsonObjectWriter()
      .field("id", observation.id)
      .field("runID", observation.runID)
      .field("ticker", observation.ticker)
      .field("observedAt", observation.observedAt)
      .field("entryPrice", observation.entryPrice)
      .field("exitPrice", observation.exitPrice)
      .field("benchmarkEntry", observation.benchmarkEntry)
      .field("benchmarkExit", observation.benchmarkExit)
      .field("status", observation.status)
      .field("detail", observation.detail)
      .done();
}

void fromJson(const JsonReader &reader, PaperObservation &out) {
  reader.requireObject();
  out.id = reader.required<std::string>("id");
  out.runID = reader.required<std::string>("runID");
  out.ticker = reader.required<std::string>("ticker");
  out.observedAt = reader.required<std::string>("observedAt");
  // Only presence and type are checked on reading. The rule that the price is finite and above
  // zero is applied by the store when an observation is added.
  out.entryPrice = reader.required<double>("entryPrice");
  out.exitPrice = reader.optional<double>("exitPrice");
  out.benchmarkEntry = reader.optional<double>("benchmarkEntry");
  out.benchmarkExit = reader.optional<double>("benchmarkExit");
  out.status = reader.required<std::string>("status");
  out.detail = reader.required<std::string>("detail");
}

// The store also calls this with empty lists to get the frame of the document and then supplies
// the records separately, so these list keys must stay equal to its kListKeys.
Json toJson(const ResearchNotebookArchive &archive) {
  return JsonObjectWriter()
      .field("version", archive.version)
      .field("theses", archive.theses)
      .field("protocols", archive.protocols)
      .field("trials", archive.trials)
      .field("observations", archive.observations)
      .done();
}

// All four lists are required even when empty. The store relies on this reader for a document
// whose lists were already emptied during parsing, where it mainly delivers the version.
void fromJson(const JsonReader &reader, ResearchNotebookArchive &out) {
  reader.requireObject();
  out.version = reader.required<std::int64_t>("version");
  out.theses = reader.required<std::vector<ResearchThesis>>("theses");
  out.protocols = reader.required<std::vector<FactorResearchProtocol>>("protocols");
  out.trials = reader.required<std::vector<FactorResearchTrial>>("trials");
  out.observations = reader.required<std::vector<PaperObservation>>("observations");
}

} // namespace lv

// Covers the members that the defaulted equality compares, in a fixed order, so equal theses get
// equal hashes. The order matters only within a running program, as the hash is not part of the
// JSON.
std::size_t std::hash<lv::ResearchThesis>::operator()(const lv::ResearchThesis &thesis) const noexcept {
  return lv::NotebookRecordHasher()
      .add(thesis.id)
      .add(thesis.createdAt)
      .add(thesis.question)
      .add(thesis.mode)
      .add(thesis.universe)
      .add(thesis.selectionRunID)
      .add(thesis.conclusion)
      .add(thesis.counterEvidence)
      .add(thesis.invalidation)
      .add(thesis.action)
      .add(thesis.status)
      .add(thesis.reports)
      .value();
}

// Same rule as for theses: hash nothing that equality ignores, or equal observations could land in
// different buckets.
std::size_t std::hash<lv::PaperObservation>::operator()(const lv::PaperObservation &observation) const noexcept {
  return lv::NotebookRecordHasher()
      .add(observation.id)
      .add(observation.runID)
      .add(observation.ticker)
      .add(observation.observedAt)
      .add(observation.entryPrice)
      .add(observation.exitPrice)
      .add(observation.benchmarkEntry)
      .add(observation.benchmarkExit)
      .add(observation.status)
      .add(observation.detail)
      .value();
}
