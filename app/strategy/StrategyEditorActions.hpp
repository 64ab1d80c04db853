// What the strategy editor panel asks of its owner; the coordinator implements it, tests record it.
#pragma once

#include "core/strategy/StrategyGraph.hpp"
#include "core/strategy/StrategyPresetRecords.hpp"
#include "core/settings/StrategyEditorMode.hpp"

#include <optional>
#include <string>

namespace lv {

// Operations that run in a task return at once; the panel never awaits them.
class StrategyEditorActions {
public:
  virtual ~StrategyEditorActions() = default;
  virtual void selectStrategy(std::optional<std::string> presetID) = 0;
  virtual void setStrategyEditorMode(StrategyEditorMode mode) = 0;
  virtual void setStrategyScript(const std::string &script) = 0;
  virtual void setStrategyGraph(const StrategyGraph &graph) = 0;
  virtual void applyVisualGraphChange(const StrategyGraph &graph) = 0;
  virtual void setStrategyTransferDraft(const std::string &text) = 0;
  virtual void applyStrategyTemplate(const StrategyTemplate &strategyTemplate) = 0;
  virtual void validateCurrentStrategy() = 0;
  virtual void scheduleStrategyValidation() = 0;
  virtual void saveStrategyPreset(const std::string &name, const std::string &description) = 0;
  virtual void exportStrategyPackage(const std::string &name, const std::string &description) = 0;
  virtual void loadStrategyPackageFromClipboard() = 0;
  virtual void importStrategyPackage(const std::string &text) = 0;
};

} // namespace lv
