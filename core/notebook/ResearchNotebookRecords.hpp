// The research notebook document: documented theses, factor protocols and trials, observations.
#pragma once

#include "core/foundation/JsonFwd.hpp"
#include "core/notebook/AgentEvidenceRecords.hpp"
#include "core/notebook/FactorExperimentRecords.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lv {

inline constexpr std::int64_t kResearchNotebookVersion = 1;

// A documented decision about a frozen selection run.
struct ResearchThesis {
  std::string id;
  std::string createdAt;
  std::string question;
  std::string mode;
  std::vector<std::string> universe;
  std::optional<std::string> selectionRunID;
  std::string conclusion;
  std::string counterEvidence;
  std::string invalidation;
  std::string action;
  std::string status;
  std::vector<AgentResearchReport> reports;

  bool operator==(const ResearchThesis &) const = default;
};

// A prospective observation of one ticker of a selection run over its horizon.
struct PaperObservation {
  std::string id;
  std::string runID;
  std::string ticker;
  std::string observedAt;
  double entryPrice = 0;
  std::optional<double> exitPrice;
  std::optional<double> benchmarkEntry;
  std::optional<double> benchmarkExit;
  std::string status;
  std::string detail;

  bool operator==(const PaperObservation &) const = default;
};

struct ResearchNotebookArchive {
  std::int64_t version = kResearchNotebookVersion;
  std::vector<ResearchThesis> theses;              // newest first
  std::vector<FactorResearchProtocol> protocols;
  std::vector<FactorResearchTrial> trials;
  std::vector<PaperObservation> observations;      // oldest first

  bool operator==(const ResearchNotebookArchive &) const = default;
};

// Strict: a missing, null or mistyped required key fails the record and the whole archive.
// The archive decoder reads any version; the store refuses all but 1.
Json toJson(const ResearchThesis &thesis);
void fromJson(const JsonReader &reader, ResearchThesis &out);
Json toJson(const PaperObservation &observation);
void fromJson(const JsonReader &reader, PaperObservation &out);
Json toJson(const ResearchNotebookArchive &archive);
void fromJson(const JsonReader &reader, ResearchNotebookArchive &out);

} // namespace lv

template <> struct std::hash<lv::ResearchThesis> {
  std::size_t operator()(const lv::ResearchThesis &thesis) const noexcept;
};
template <> struct std::hash<lv::PaperObservation> {
  std::size_t operator()(const lv::PaperObservation &observation) const noexcept;
};
