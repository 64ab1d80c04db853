// The four stages of the research ticket: basket, approach, simulation strategy and launch.
#pragma once

#include "core/records/SharedEnums.hpp"

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace lv {

class AppCoordinator;
class CollapsiblePanel;
class LabeledMetric;
class OptionChip;
class PremiumButton;
class TemplateShelf;
class PremiumEditor;
class PremiumField;
class PremiumStatusBanner;
class PremiumTextField;
class SettingsMenuSelector;
class ToggleTile;
class TokenCloud;

// The window presets: label and days back.
struct DatePreset {
  const char *label;
  int days;
};
inline constexpr DatePreset kDatePresets[] = {{"3M", 90}, {"6M", 180}, {"1Y", 365}, {"2Y", 730}};

// Start = now minus `days` calendar days in the process time zone, end = today, both "yyyy-MM-dd".
// Each write persists the draft.
void applyDatePreset(AppCoordinator &coordinator, int days);

// "Next run: <tickers> · <runtime> · price observations only.".
QString launchSummary(const std::vector<std::string> &resolvedTickers, LLMRuntime runtime);

// Tickers, the date window and its presets; disabled while a run is in progress.
class RunComposerBasketStage : public QWidget {
  Q_OBJECT
public:
  RunComposerBasketStage(AppCoordinator &coordinator, QWidget *parent = nullptr);
  void refresh(const std::vector<std::string> &resolvedTickers);

  PremiumTextField *tickersField() const { return tickers_; }
  PremiumTextField *startField() const { return start_; }
  PremiumTextField *endField() const { return end_; }
  TokenCloud *tokenCloud() const { return tokens_; }
  std::vector<PremiumButton *> presetButtons() const { return presets_; }

private:
  AppCoordinator &coordinator_;
  PremiumTextField *tickers_;
  TokenCloud *tokens_;
  PremiumTextField *start_;
  PremiumTextField *end_;
  std::vector<PremiumButton *> presets_;
};

// Where the model runs, the benchmark shown, and the web-evidence and portfolio switches.
class RunComposerRuntimeStage : public QWidget {
  Q_OBJECT
public:
  RunComposerRuntimeStage(AppCoordinator &coordinator, QWidget *parent = nullptr);
  void refresh();

  // Native (MLX) first, then Cloud.
  OptionChip *runtimeChip(LLMRuntime runtime) const;
  std::vector<OptionChip *> benchmarkChips() const { return benchmarks_; }
  PremiumField *benchmarkField() const { return benchmarkField_; }
  // The tile on screen: the connected one or the disabled, faded one.
  ToggleTile *webEvidenceTile() const;
  ToggleTile *portfolioTile() const { return portfolio_; }

private:
  AppCoordinator &coordinator_;
  OptionChip *mlxChip_;
  OptionChip *cloudChip_;
  PremiumField *benchmarkField_;
  std::vector<OptionChip *> benchmarks_;
  ToggleTile *webEvidenceOn_;
  ToggleTile *webEvidenceOff_;
  ToggleTile *portfolio_;
};

// Featured templates, the preset menu, the script editor and the validator's verdict.
class RunComposerStrategyStage : public QWidget {
  Q_OBJECT
public:
  RunComposerStrategyStage(AppCoordinator &coordinator, QWidget *parent = nullptr);
  void refresh();

  std::vector<QAbstractButton *> templateCards() const { return cards_; }
  SettingsMenuSelector *presetMenu() const { return menu_; }
  LabeledMetric *previewMetric() const { return preview_; }
  LabeledMetric *stateMetric() const { return state_; }
  PremiumEditor *scriptEditor() const { return editor_; }
  QLabel *warningLabel() const { return warning_; }
  // Under the editor while the script is too long to be kept as the draft.
  QLabel *draftNoticeLabel() const { return draftNotice_; }
  // Shown while validating.
  QWidget *validatingRow() const { return validating_; }
  // The verdict banner; hidden while validating.
  PremiumStatusBanner *verdictBanner() const { return verdict_; }

private:
  void rebuildCards();

  AppCoordinator &coordinator_;
  // The id behind each entry of the preset menu, in order; none for the scratchpad.
  std::vector<std::optional<std::string>> menuPresetIDs_{std::nullopt};
  std::vector<std::string> cardIDs_;
  std::vector<QAbstractButton *> cards_;
  TemplateShelf *shelf_;
  QLabel *warning_;
  SettingsMenuSelector *menu_;
  LabeledMetric *preview_;
  LabeledMetric *state_;
  PremiumEditor *editor_;
  QLabel *draftNotice_;
  QWidget *validating_;
  QWidget *verdictSlot_;
  QVBoxLayout *verdictLayout_;
  PremiumStatusBanner *verdict_ = nullptr;
  QString verdictTitle_;
};

// What the next run will do, its live phase and status, launch and cancel, and the debug trace.
class RunComposerFooterStage : public QWidget {
  Q_OBJECT
public:
  RunComposerFooterStage(AppCoordinator &coordinator, QWidget *parent = nullptr);
  void refresh(const std::vector<std::string> &resolvedTickers);

  QLabel *statusLine() const { return status_; }
  QLabel *summaryLine() const { return summary_; }
  // Under the status: why the last launch failed, whole; hidden when it did not, or while a run goes.
  QLabel *failureLine() const { return failure_; }
  PremiumButton *cancelButton() const { return cancel_; }
  PremiumButton *launchButton() const { return launch_; }
  // The small progress indicator inside the launch button, shown while running.
  QProgressBar *launchIndicator() const { return busy_; }
  // Null while the trace is empty.
  CollapsiblePanel *tracePanel() const { return trace_; }
  // The entries the trace panel lists, oldest first.
  QStringList traceLines() const;

private:
  AppCoordinator &coordinator_;
  QLabel *status_;
  QLabel *failure_;
  QLabel *summary_;
  PremiumButton *cancel_;
  PremiumButton *launch_;
  QProgressBar *busy_;
  QVBoxLayout *layout_;
  CollapsiblePanel *trace_ = nullptr;
  QString traceSubtitle_;
  // A run opens the trace and its end closes it; in between the header toggles it.
  bool traceExpanded_ = false;
  bool wasRunning_ = false;
  std::vector<QLabel *> traceLabels_;
};

} // namespace lv
