// Sample notebook records and a scratch folder for the notebook suites.
#pragma once

#include "core/notebook/ResearchNotebookRecords.hpp"

#include <filesystem>
#include <string>

namespace lv::notebook_samples {

class ScratchFolder {
public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder &) = delete;
  ScratchFolder &operator=(const ScratchFolder &) = delete;
  std::filesystem::path path;
};

AgentConsensusReport consensus();
// Two claims (one calculated, one with a stance), a consensus and raw replies.
AgentResearchReport report(const std::string &id);
ResearchThesis thesis(const std::string &id, const std::string &conclusion = "Margins hold.");
PaperObservation observation(const std::string &id);
// Train end 2020-12-31, validation end 2023-12-31, test end 2025-12-31, 10 trials, minimum 0.05,
// both evidence references present, universe AAA to EEE.
FactorResearchProtocol protocol(const std::string &id);
FactorResearchTrial trial(const std::string &id, const std::string &protocolID);

std::string fileBytes(const std::filesystem::path &file);

} // namespace lv::notebook_samples
