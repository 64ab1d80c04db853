// Start-up timestamps on request: with LUMBREVAULT_TRACE_STARTUP=1 each phase of the start is
// logged once as "startup: <phase> <ms since exec>".
#pragma once

#include <optional>
#include <string_view>

namespace lv {

// Whether the environment asked for the trace; read once per process.
bool startupTraceRequested();

// Milliseconds since the kernel started this process; since the first call when /proc cannot tell.
double millisecondsSinceProcessStart();

// The start time in clock ticks since boot (field 22) of a /proc/<pid>/stat line; empty when the
// line is not one. The command name in parentheses may hold blanks and parentheses itself.
std::optional<long long> processStartTicks(std::string_view statLine);

// Logs the phase when the trace was asked for; a phase logged before is not logged again.
void traceStartupPhase(std::string_view phase);

} // namespace lv
