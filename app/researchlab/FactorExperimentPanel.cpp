// The factor experiment panel's controls; its buttons run through the screen's perform.
#include "app/researchlab/FactorExperimentPanel.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/core/DesktopSeams.hpp"
#include "app/kit/ReturnPress.hpp"
#include "app/researchlab/LabForm.hpp"
#include "app/researchlab/LabLineList.hpp"
#include "app/researchlab/ResearchLabController.hpp"
#include "app/researchlab/ResearchLabText.hpp"
#include "app/selection/SelectionLabText.hpp"
#include "core/foundation/EnumText.hpp"
#include "core/notebook/FactorExperimentRecords.hpp"
#include "core/selection/SelectionFactor.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lv {

namespace {

// Edits made in the panel are written straight into public fields of the controller, and refresh()
// copies those fields back into the controls with their signals blocked, so the two directions
// cannot loop. Freezing a protocol and importing rows are left to the controller, which works from
// the fields as they stand at the call. The protocol picker and the trial list mirror the
// controller's archive and are rebuilt when its generation number moves. The constructor must
// create every control before its closing refresh(), because refresh() dereferences them without
// null checks.
constexpr const char *kFactorPanelIntro =
    "Import an explicit point-in-time dataset. Every trial is retained, including failures. The test split locks "
    "further tuning. No model is promoted automatically.";
constexpr const char *kFactorRowsHint =
    "Rows: ticker, asOf, availableAt, realizedAt, factorValue, forwardReturn. Dates: YYYY-MM-DD. At least five "
    "assets per date; realized returns must stay within the chosen split.";

} // namespace

FactorExperimentPanel::FactorExperimentPanel(ResearchLabController &lab, QWidget *parent)
    : QWidget(parent), lab_(lab) {
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(8, 8, 8, 8);
  column->setSpacing(8);
  column->addWidget(labText(std::string(kFactorPanelIntro), LabTextStyle::caption, this));

  // The field callbacks capture the controller's address instead of the panel, so the controller
  // has to outlive the fields. The same holds for the lab_ reference.
  ResearchLabController *state = &lab_;
  hypothesis_ = labLineField(QStringLiteral("Hypothesis"), lab_.hypothesis,
                             [state](std::string text) { state->hypothesis = std::move(text); }, this);
  column->addWidget(hypothesis_);
  factor_ = labPicker(QStringLiteral("Factor"), *column, this);
  // Each item shows the label but carries the raw name as its data. The change handler and
  // selectLabItem() both work on that data, so a label can be reworded without touching the
  // lookup.
  for (const SelectionFactor factor : kSelectionFactors)
    factor_->addItem(QString::fromUtf8(factorLabel(factor).data(), static_cast<qsizetype>(factorLabel(factor).size())),
                     QString::fromUtf8(toRaw(factor).data(), static_cast<qsizetype>(toRaw(factor).size())));
  // Connected after the items are added: the first item added to an empty combo box becomes
  // current and signals a change, which would overwrite lab_.factor with the first factor.
  connect(factor_, &QComboBox::currentIndexChanged, this, [this] {
    // A raw name that does not convert back leaves lab_.factor as it was.
    if (const auto chosen = fromRaw<SelectionFactor>(factor_->currentData().toString().toStdString()))
      lab_.factor = *chosen;
  });

  auto *dates = new QHBoxLayout();
  trainEnd_ = labLineField(QStringLiteral("Train end"), lab_.trainEnd,
                           [state](std::string text) { state->trainEnd = std::move(text); }, this);
  validationEnd_ = labLineField(QStringLiteral("Validation end"), lab_.validationEnd,
                                [state](std::string text) { state->validationEnd = std::move(text); }, this);
  testEnd_ = labLineField(QStringLiteral("Test end"), lab_.testEnd,
                          [state](std::string text) { state->testEnd = std::move(text); }, this);
  dates->addWidget(trainEnd_);
  dates->addWidget(validationEnd_);
  dates->addWidget(testEnd_);
  column->addLayout(dates);
  dataSource_ = labLineField(QStringLiteral("Dataset source"), lab_.dataSource,
                             [state](std::string text) { state->dataSource = std::move(text); }, this);
  rights_ = labLineField(QStringLiteral("Rights evidence reference"), lab_.rights,
                         [state](std::string text) { state->rights = std::move(text); }, this);
  pit_ = labLineField(QStringLiteral("Point-in-time coverage evidence reference"), lab_.pit,
                      [state](std::string text) { state->pit = std::move(text); }, this);
  column->addWidget(dataSource_);
  column->addWidget(rights_);
  column->addWidget(pit_);

  // The 10 and 0.05 in this caption are plain text. freezeProtocol() sets the real values in
  // maxTrials and minimumRankIC, so a change there has to be repeated here.
  freeze_ = new QPushButton(QStringLiteral("Freeze protocol \u00b7 10 trials \u00b7 minimum rank IC 0.05"), this);
  freeze_->setObjectName(QStringLiteral("lab_freeze_protocol"));
  connect(freeze_, &QPushButton::clicked, this, [this] { lab_.freezeProtocol(); });
  hypothesis_->setObjectName(QStringLiteral("lab_hypothesis"));
  // A frozen protocol cannot be changed again: only the button freezes it.
  holdFromReturn(*freeze_);
  column->addWidget(freeze_, 0, Qt::AlignLeft);

  protocol_ = labPicker(QStringLiteral("Protocol"), *column, this);
  // Choosing a protocol also calls notify(), unlike the factor and split handlers, because
  // refresh() derives the import button's enabled state from protocolID.
  connect(protocol_, &QComboBox::currentIndexChanged, this, [this] {
    lab_.protocolID = protocol_->currentData().toString().toStdString();
    lab_.notify();
  });
  split_ = labPicker(QStringLiteral("Chronological split"), *column, this);
  // Text and data are the same string here, and lab_.split stores exactly that string. As with the
  // factors, filling comes before connecting so that the controller's split survives construction.
  for (const std::string_view name : kFactorSplitNames) {
    const QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    split_->addItem(text, text);
  }
  connect(split_, &QComboBox::currentIndexChanged, this,
          [this] { lab_.split = split_->currentData().toString().toStdString(); });

  import_ = new QPushButton(QStringLiteral("Import evaluation rows JSON"), this);
  connect(import_, &QPushButton::clicked, this, [this] { importRows(); });
  column->addWidget(import_, 0, Qt::AlignLeft);
  QLabel *hint = labText(std::string(kFactorRowsHint), LabTextStyle::caption, this);
  makeLabSelectable(*hint);
  column->addWidget(hint);
  trials_ = new LabLineList(this);
  column->addWidget(trials_);
  // shownArchive_ starts at UINT64_MAX, so this first call fills the protocol picker and the trial
  // list even when the controller's archive has not been loaded yet.
  refresh();
}

void FactorExperimentPanel::refresh() {
  showLabText(*hypothesis_, lab_.hypothesis);
  showLabText(*trainEnd_, lab_.trainEnd);
  showLabText(*validationEnd_, lab_.validationEnd);
  showLabText(*testEnd_, lab_.testEnd);
  showLabText(*dataSource_, lab_.dataSource);
  showLabText(*rights_, lab_.rights);
  showLabText(*pit_, lab_.pit);
  selectLabItem(*factor_, QString::fromUtf8(toRaw(lab_.factor).data(), static_cast<qsizetype>(toRaw(lab_.factor).size())));
  selectLabItem(*split_, QString::fromStdString(lab_.split));
  // If the generation goes from 3 to 4, the first refresh rebuilds both lists and stores 4. Later
  // refreshes then skip the rebuild until the number moves again.
  if (shownArchive_ != lab_.archiveGeneration) {
    shownArchive_ = lab_.archiveGeneration;
    // clear() and the first addItem() both change the current index. Unblocked, the handler would
    // overwrite lab_.protocolID and call notify() in the middle of the rebuild.
    const QSignalBlocker quiet(*protocol_);
    protocol_->clear();
    // This entry must stay at index 0, where selectLabItem() falls back when protocolID matches no
    // archived protocol. Otherwise a real protocol would appear to be chosen.
    protocol_->addItem(QStringLiteral("Choose"), QString());
    for (const FactorResearchProtocol &protocol : lab_.archive.protocols)
      protocol_->addItem(QString::fromStdString(protocol.hypothesis), QString::fromStdString(protocol.id));
    std::vector<LabLine> lines;
    lines.reserve(lab_.archive.trials.size());
    for (const FactorResearchTrial &trial : lab_.archive.trials)
      lines.push_back({QString::fromStdString(trialLine(trial)), LabLineStyle::caption, 0});
    trials_->setLines(std::move(lines));
  }
  // Runs after the rebuild so that an id set by freezeProtocol() just before its reload is found
  // among the new items.
  selectLabItem(*protocol_, QString::fromStdString(lab_.protocolID));
  import_->setEnabled(!lab_.protocolID.empty());
}

void FactorExperimentPanel::importRows() {
  const std::optional<QString> chosen =
      fileDialogsOf(lab_.coordinator().dependencies()).openFileName(window(), QStringLiteral("JSON (*.json)"));
  // A missing result and an empty name both end the import without an error message.
  if (!chosen || chosen->isEmpty())
    return;
  // The controller reads the protocol and split during this call, so the values that count are
  // those present once the dialog has returned.
  lab_.importRows(std::filesystem::path(chosen->toStdString()));
}

} // namespace lv
