// The Strategy section of the settings screen: the strategy panel and the transfer panel under it.
#pragma once

#include "app/strategy/StrategyEditorActions.hpp"
#include "core/records/SharedEnums.hpp"
#include "core/strategy/StrategyValidation.hpp"

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QLabel;
class QHBoxLayout;
class QVBoxLayout;

namespace lv {

class LabeledMetric;
class PremiumButton;
class PremiumEditor;
class PremiumTextField;
class SettingsMenuSelector;
class StrategyCanvasView;
class TemplateShelf;
class PremiumStatusBanner;

// What the section shows, read from the research store.
struct StrategyEditorState {
  std::vector<StrategyPreset> strategies;
  std::optional<std::string> selectedStrategyID;
  StrategyValidation validation{true, "", {}, {}, 1.0};
  BenchmarkMode benchmarkMode = BenchmarkMode::blended;
  StrategyEditorMode editorMode = StrategyEditorMode::code;
  std::vector<StrategyTemplate> templates;
  std::string script;
  StrategyGraph graph;
  std::string transferDraft;
  // Why the script is not kept as the draft; nothing while it is.
  std::optional<std::string> draftScriptNotice;

  bool operator==(const StrategyEditorState &) const = default;
};

// "Blended Market", "S&P 500 Proxy", "Nasdaq 100 Proxy" or "Crypto Basket".
QString benchmarkModeLabel(BenchmarkMode mode);
// The Preview metric: "%.2fx".
QString previewScoreText(double score);

class StrategyEditorSection : public QWidget {
  Q_OBJECT
public:
  explicit StrategyEditorSection(StrategyEditorActions &actions, QWidget *parent = nullptr);

  // Re-reads everything; a script that differs from the last one seen while the section is
  // visible schedules a validation.
  void setState(const StrategyEditorState &state);
  const StrategyEditorState &state() const { return state_; }

  QString strategyNameDraft() const;
  QString strategyDescriptionDraft() const;

  // Controls, for the host and for tests.
  SettingsMenuSelector *savedStrategyMenu() const { return savedMenu_; }
  QStringList savedStrategyOptions() const;
  void chooseSavedStrategy(const QString &option);
  PremiumTextField *nameField() const { return nameField_; }
  PremiumTextField *descriptionField() const { return descriptionField_; }
  LabeledMetric *previewMetric() const { return previewMetric_; }
  LabeledMetric *benchmarkMetric() const { return benchmarkMetric_; }
  QAbstractButton *modeChip(StrategyEditorMode mode) const;
  PremiumEditor *scriptEditor() const { return scriptEditor_; }
  // Under the editor while the script is too long to be kept as the draft.
  QLabel *draftNoticeLabel() const { return draftNotice_; }
  StrategyCanvasView *canvasView() const { return canvas_; }
  std::vector<QAbstractButton *> templateCards() const { return templateCards_; }
  QWidget *templateStrip() const;
  std::vector<PremiumStatusBanner *> validationBanners() const;
  PremiumButton *validateButton() const { return validate_; }
  PremiumButton *savePresetButton() const { return savePreset_; }
  PremiumEditor *transferEditor() const { return transferEditor_; }
  PremiumButton *copyPackageButton() const { return copyPackage_; }
  PremiumButton *loadClipboardButton() const { return loadClipboard_; }
  PremiumButton *importDraftButton() const { return importDraft_; }

private:
  QWidget *buildStrategyPanel();
  QWidget *buildTransferPanel();
  void rebuildTemplates();
  void rebuildValidation();

  StrategyEditorActions &actions_;
  StrategyEditorState state_;
  bool hasState_ = false;
  bool applying_ = false;

  SettingsMenuSelector *savedMenu_ = nullptr;
  PremiumTextField *nameField_ = nullptr;
  PremiumTextField *descriptionField_ = nullptr;
  LabeledMetric *previewMetric_ = nullptr;
  LabeledMetric *benchmarkMetric_ = nullptr;
  QAbstractButton *codeChip_ = nullptr;
  QAbstractButton *visualChip_ = nullptr;
  PremiumEditor *scriptEditor_ = nullptr;
  QLabel *draftNotice_ = nullptr;
  StrategyCanvasView *canvas_ = nullptr;
  TemplateShelf *templateShelf_ = nullptr;
  std::vector<QAbstractButton *> templateCards_;
  QWidget *validationBox_ = nullptr;
  QVBoxLayout *validationLayout_ = nullptr;
  PremiumButton *validate_ = nullptr;
  PremiumButton *savePreset_ = nullptr;
  PremiumEditor *transferEditor_ = nullptr;
  PremiumButton *copyPackage_ = nullptr;
  PremiumButton *loadClipboard_ = nullptr;
  PremiumButton *importDraft_ = nullptr;
};

} // namespace lv
