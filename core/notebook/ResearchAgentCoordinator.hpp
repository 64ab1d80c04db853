// Seven role agents examine the frozen evidence of one company of a saved selection run.
#pragma once

#include "core/notebook/AgentEvidenceRecords.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

class CancelToken;
class WaitingSteadyClock;
class WallClock;
struct SelectionRun;

inline constexpr std::string_view kAgentPromptVersion = "selection-agents-v4-consensus";

// One chat message: role "system" or "user" and its content.
struct AgentChatMessage {
  std::string role;
  std::string content;
  bool operator==(const AgentChatMessage &) const = default;
};

// One model call: the messages and the output-token cap in, the reply text out. It runs on a
// worker thread and should return promptly once `cancel` is set; it may throw, and a
// TaskCancelled (or a cancelled HttpError) ends the whole investigation.
using AgentCompletion =
    std::function<std::string(const std::vector<AgentChatMessage> &messages, int maxTokens, const CancelToken &cancel)>;

class ResearchAgentCoordinator {
public:
  // The role names in run order.
  static const std::vector<std::string> &roles();

  // `steady` times the budget and waits for it; `wall` stamps the report.
  ResearchAgentCoordinator(const WaitingSteadyClock &steady, const WallClock &wall);

  // Runs the seven roles one after another within `seconds` (10 to 300) and returns the report with
  // the deterministic claims, the accepted agent claims and their consensus; an agent failure only
  // adds a warning. Throws SelectionError invalid for an unknown ticker, a snapshot without facts,
  // a budget out of range, no evidence or evidence over 48,000 bytes, all before any call, and
  // TaskCancelled once `cancel` is set or a call ends cancelled. Changes nothing else.
  AgentResearchReport investigate(const SelectionRun &run, const std::string &ticker, const std::string &model,
                                  double seconds, const AgentCompletion &completion,
                                  const CancelToken *cancel = nullptr) const;

private:
  const WaitingSteadyClock &steady_;
  const WallClock &wall_;
};

} // namespace lv
