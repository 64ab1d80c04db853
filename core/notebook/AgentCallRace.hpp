// One model call raced against the time left of an investigation.
#pragma once

#include "core/notebook/ResearchAgentCoordinator.hpp"
#include "core/sec/SECRequestThrottle.hpp"

#include <string>
#include <vector>

namespace lv {

// Runs `completion` on a worker while a second worker waits on `clock` until `deadline`; the first
// to finish decides and the other is cancelled, and both have ended before this returns, so a call
// that ignores its token holds the caller until it returns. Returns the reply; throws the call's
// own error, SelectionError invalid "Agent time budget reached." when the deadline came first, and
// TaskCancelled when `cancel` is set meanwhile or the call ended cancelled.
std::string raceAgentCall(const AgentCompletion &completion, const std::vector<AgentChatMessage> &messages,
                          int maxTokens, const WaitingSteadyClock &clock, SteadyTime deadline,
                          const CancelToken *cancel);

} // namespace lv
