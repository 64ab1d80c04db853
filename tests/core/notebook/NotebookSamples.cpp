// Sample notebook records and a scratch folder for the notebook suites.
#include "tests/core/notebook/NotebookSamples.hpp"

#include "core/foundation/Files.hpp"

#include <cstdlib>

namespace lv::notebook_samples {

namespace fs = std::filesystem;

// Builds fixed notebook records for the test suites and gives them a temporary folder that goes
// away with its object. The builders nest: a thesis holds one report, and a report holds the
// sample consensus, so a change to an inner sample reaches the outer ones. Callers choose the ids
// and change single fields afterwards. Several values are picked to expose loss in encoding, such
// as negative zero, non-ASCII text and line breaks.
ScratchFolder::ScratchFolder() {
  // Kept in a writable string because mkdtemp replaces the six X characters in place with a unique
  // ending.
  std::string pattern = (fs::temp_directory_path() / "lv-notebook-XXXXXX").string();
  path = ::mkdtemp(pattern.data());
}

// Uses the error_code overloads, so a failed cleanup does not throw out of the destructor.
ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // A test may have taken away write access to the folder, and then its entries could not be
  // deleted. The owner's rights are added back to the folder itself, not to folders inside it.
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path, ignored);
}

AgentConsensusReport consensus() {
  AgentConsensusReport c;
  c.status = "partial";
  c.synthesisStance = "support";
  c.supportCount = 3;
  c.opposeCount = 1;
  c.uncertainCount = 2;
  c.acceptedRoles = {"Filings", "Market", "Bull", "Bear"};
  c.missingRoles = {"Context", "Critic", "Synthesis"};
  c.minorityRoles = {"Bear"};
  c.referencedFactCount = 4;
  c.availableFactCount = 9;
  // Agrees with the two counts above: 4 / 9. These figures are set by hand, so a change to a count
  // does not update it.
  c.evidenceCoverage = 0.4444444444444444;
  c.sourceIndependence = 0.75;
  c.disagreementScore = 0.8658566050967267;
  c.modelIndependenceStatus = "Model independence NOT TESTED.";
  c.calibrationStatus = "Calibration NOT TESTED.";
  c.advisoryOnly = true;
  c.detail = "Advisory only; no rank, score or order changes.";
  return c;
}

AgentResearchReport report(const std::string &id) {
  AgentResearchReport r;
  r.id = id;
  r.runID = "RUN-1";
  r.ticker = "AAA";
  r.model = "cloud:gpt-test";
  r.promptVersion = "selection-agents-v4-consensus";
  r.createdAt = "2024-06-02T09:15:00Z";
  // 0.1 + 0.2 is 0.30000000000000004 as a double and needs all 17 digits to survive as text. The
  // -0.0 in the second claim tests the sign in the same way.
  r.claims = {
      SourcedClaim{"Filings", "The stated factor is derived from the linked observations.", {"F1", "F2"},
                   {ResearchFigure{ResearchFigure::Role::derived, "quality", 0.1 + 0.2, "ratio"}}, "calculated",
                   std::nullopt},
      SourcedClaim{"Bull", "Margins widen — «résumé» 💹", {"F1"},
                   {ResearchFigure{ResearchFigure::Role::observed, "F1", -0.0, "USD"},
                    ResearchFigure{ResearchFigure::Role::count, "facts", 12, "count"}},
                   "hypothesis; source references and numerical declarations verified, interpretation not established",
                   "support"},
  };
  r.warnings = {"Critic reply was not JSON."};
  r.maxOutputTokens = 4200;
  r.elapsedSeconds = 12.375;
  // The map orders its keys, so Bear#1 comes before Bull#1 whatever the order here. The quotes and
  // the line break must be escaped in JSON.
  r.rawResponses = std::map<std::string, std::string>{{"Bull#1", "{\"claims\": []}"}, {"Bear#1", "line\nbreak"}};
  r.consensus = consensus();
  return r;
}

ResearchThesis thesis(const std::string &id, const std::string &conclusion) {
  ResearchThesis t;
  t.id = id;
  t.createdAt = "2024-06-02T09:20:00Z";
  // The outer spaces and the line break must be kept; trimming anywhere would break equality.
  t.question = "  Does quality persist?\n";
  t.mode = "selection";
  t.universe = {"AAA", "BBB"};
  t.selectionRunID = "RUN-1";
  t.conclusion = conclusion;
  t.counterEvidence = "Rates rise.";
  t.invalidation = "Margin falls below peers.";
  t.action = "Observe";
  t.status = "documented hypothesis";
  // The report id follows the thesis id: thesis T1 holds REPORT-T1.
  t.reports = {report("REPORT-" + id)};
  return t;
}

PaperObservation observation(const std::string &id) {
  PaperObservation o;
  o.id = id;
  o.runID = "RUN-1";
  o.ticker = "AAA";
  o.observedAt = "2024-12-02T21:00:00Z";
  o.entryPrice = 101.25;
  o.exitPrice = 110.5;
  o.benchmarkEntry = 5000.5;
  // Left absent while the other prices are set, so the record is partly filled.
  o.benchmarkExit = std::nullopt;
  o.status = "horizon open";
  o.detail = "Benchmark exit not observed yet.";
  return o;
}

FactorResearchProtocol protocol(const std::string &id) {
  FactorResearchProtocol p;
  p.id = id;
  p.createdAt = "2024-06-01T08:00:00Z";
  p.hypothesis = "Quality ranks forward returns.";
  p.factor = SelectionFactor::quality;
  p.universe = {"AAA", "BBB", "CCC", "DDD", "EEE"};
  p.trainEnd = "2020-12-31";
  p.validationEnd = "2023-12-31";
  p.testEnd = "2025-12-31";
  p.minimumRankIC = 0.05;
  p.maxTrials = 10;
  p.dataSource = "Vendor panel";
  p.dataRightsEvidence = "licence-2024.pdf";
  p.pointInTimeEvidence = "pit-attestation.pdf";
  return p;
}

FactorResearchTrial trial(const std::string &id, const std::string &protocolID) {
  // Filled by position, so the order of the record's fields matters. The rank IC of 0.125 lies
  // above the sample protocol's minimum of 0.05, which fits the PASS status.
  return FactorResearchTrial{id, protocolID, "2024-06-03T10:00:00Z", std::string(64, 'a'), "train", 25, 0.125,
                             "PASS", "Mean cross-sectional rank IC on train."};
}

std::string fileBytes(const fs::path &file) { return readFile(file); }

} // namespace lv::notebook_samples
