// Published state of the research runtime: its status line and what it offers.
#pragma once

#include "app/core/Published.hpp"
#include "app/core/RuntimeActionAvailability.hpp"
#include "core/foundation/DiagnosticStatus.hpp"

namespace lv {

// The start-up sequence replaces both fields.
class RuntimeStore final : public ObservableStore {
public:
  using ObservableStore::ObservableStore;

  Published<DiagnosticStatus> runtimeStatus{*this, {DiagnosticSeverity::info, "Research engine not started yet"}};
  Published<RuntimeActionAvailability> availability{*this, {false, std::nullopt, "Runtime discovery pending"}};
};

} // namespace lv
