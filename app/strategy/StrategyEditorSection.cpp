// Builds the Strategy Lab and Transfer panels and routes every control to the editor actions.
#include "app/strategy/StrategyEditorSection.hpp"

#include "app/kit/AppTokens.hpp"
#include "app/kit/FocusRing.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/LabeledMetric.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/PremiumEditor.hpp"
#include "app/kit/PremiumField.hpp"
#include "app/kit/PremiumTextField.hpp"
#include "app/kit/ReturnPress.hpp"
#include "app/kit/SettingsMenuSelector.hpp"
#include "app/kit/StageSectionTitle.hpp"
#include "app/kit/SurfacePanel.hpp"
#include "app/kit/TemplateCard.hpp"
#include "app/strategy/StrategyCanvasView.hpp"
#include "app/kit/PremiumStatusBanner.hpp"
#include "core/foundation/Fmt.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace lv {

namespace {

// Presents one StrategyEditorState as two panels and turns input into calls on the actions. The
// constructor builds the fixed controls once and applies a default state; from then on setState
// brings in new data, compares it with the stored state, updates the controls and rebuilds the
// template cards and validation banners only if their data changed. While it writes to the text
// editors, applying_ keeps their change signals from going out as user edits. The strategy name
// and description are not part of the state: they live in their fields and are read when a preset
// is saved or a package exported.
const QString kScratchpad = QStringLiteral("Custom scratchpad");
// Templates past this count stay in the state but get no card.
constexpr size_t kTemplateCardLimit = 10;

// HexArgb writes #AARRGGBB, which Qt style sheets accept, so a translucent colour keeps its alpha.
QString colourSheet(const QColor &colour) { return QStringLiteral("color: %1;").arg(colour.name(QColor::HexArgb)); }

QLabel *textLabel(const QString &text, const QFont &font, const QColor &colour, QWidget *parent) {
  auto *label = new QLabel(text, parent);
  label->setFont(font);
  label->setStyleSheet(colourSheet(colour));
  label->setAccessibleName(text);
  return label;
}

// A selectable chip: tinted fill and outline when selected, faint white otherwise.
class OptionChipButton : public QAbstractButton {
public:
  OptionChipButton(const QString &title, const QColor &tint, QWidget *parent) : QAbstractButton(parent), tint_(tint) {
    pressOnReturn(*this);
    setText(title);
    setCheckable(true);
    setFont(systemFont(12, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title);
  }
  QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    // Leaves 14 on each side of the text and 8 above and below: a title 80 wide and 15 high asks
    // for 108 by 31.
    return {metrics.horizontalAdvance(text()) + 28, metrics.height() + 16};
  }

protected:
  // QAbstractButton draws nothing itself, so fill, outline, focus ring and text are all painted
  // here, in that order, with the text on top.
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // A pen 1 wide is centred on its path. Moving the path in by half a pixel keeps the whole
    // outline inside the widget, where it would otherwise be cut at the edges.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(shape, isChecked() ? withOpacity(tint_, 0.18) : white(0.05));
    painter.setPen(QPen(isChecked() ? withOpacity(tint_, 0.7) : white(0.08), 1));
    painter.drawPath(shape);
    paintFocusRing(painter, *this, 10);
    painter.setPen(isChecked() ? AppPalette::ice : AppPalette::mutedText);
    painter.drawText(rect(), Qt::AlignCenter, text());
  }

private:
  QColor tint_;
};

// A template card 210 wide: technique tag, name, description and source title, as tall as the
// name needs whole and the other texts at their line limits (whole in the tooltip).
TemplateCard *strategyTemplateCard(const StrategyTemplate &entry, QWidget *parent) {
  auto *card = new TemplateCard(210, 0, parent);
  card->setAccessibleName(QString::fromStdString(entry.name));
  card->setToolTip(plainToolTip(QString::fromStdString(entry.description + "\n\n" + entry.sourceTitle)));
  QVBoxLayout *layout = card->stack();
  QLabel *tag = textLabel(QString::fromStdString(entry.technique).toUpper(), monospacedFont(10, QFont::DemiBold),
                          AppPalette::ember, card);
  // setStyleSheet replaces the whole sheet, including the colour textLabel has set, so the colour
  // is given again together with the border.
  tag->setStyleSheet(colourSheet(AppPalette::ember) +
                     QStringLiteral("border: 1px solid %1; border-radius: 6px; padding: 2px 6px;")
                         .arg(withOpacity(AppPalette::ember, 0.6).name(QColor::HexArgb)));
  layout->addWidget(tag, 0, Qt::AlignLeft);
  // The second argument is the line limit; the name passes 0 because it is shown whole, whatever
  // its length.
  const auto cardText = [card](const std::string &text, int lines, const QFont &font, const QColor &colour) {
    auto *label = new LineLimitedLabel(QString::fromStdString(text), lines, card);
    styleLabel(label, font, colour);
    return label;
  };
  layout->addWidget(cardText(entry.name, 0, systemFont(14, QFont::DemiBold), AppPalette::ice));
  layout->addWidget(cardText(entry.description, 3, systemFont(11, QFont::Normal), AppPalette::mutedText));
  layout->addWidget(cardText(entry.sourceTitle, 2, monospacedFont(12, QFont::Medium), AppPalette::ocean));
  layout->addStretch(1);
  card->finish();
  return card;
}

} // namespace

QString benchmarkModeLabel(BenchmarkMode mode) {
  // There is no default case, so a compiler that checks enum switches can point out a mode added
  // later. A value outside the enumerators falls through to the empty string.
  switch (mode) {
  case BenchmarkMode::blended:
    return QStringLiteral("Blended Market");
  case BenchmarkMode::sp500:
    return QStringLiteral("S&P 500 Proxy");
  case BenchmarkMode::nasdaq100:
    return QStringLiteral("Nasdaq 100 Proxy");
  case BenchmarkMode::cryptoBasket:
    return QStringLiteral("Crypto Basket");
  }
  return {};
}

// Two decimals and an x: 1.5 gives "1.50x".
QString previewScoreText(double score) { return QString::fromStdString(Fmt::decimal(score, 2) + "x"); }

StrategyEditorSection::StrategyEditorSection(StrategyEditorActions &actions, QWidget *parent)
    : QWidget(parent), actions_(actions) {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(14);
  layout->addWidget(glassPanel(buildStrategyPanel()));
  layout->addWidget(glassPanel(buildTransferPanel()));
  // Brings the controls into a consistent state before the host has any data: the scratchpad is
  // selected, the code editor is shown and the shelf is hidden. It also sets hasState_, so the
  // first real script from the host already counts as a change; what keeps that call from
  // scheduling a validation is that the section is not yet visible.
  setState(StrategyEditorState{});
}

QWidget *StrategyEditorSection::buildStrategyPanel() {
  auto *panel = new QWidget;
  auto *layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(14);
  layout->addWidget(new StageSectionTitle(QStringLiteral("Strategy Lab"), QStringLiteral("Validate, save, and reuse overlays"), panel));

  auto *column = new QWidget(panel);
  column->setMinimumWidth(240);
  column->setMaximumWidth(340);
  auto *columnLayout = new QVBoxLayout(column);
  columnLayout->setContentsMargins(0, 0, 0, 0);
  columnLayout->setSpacing(12);

  // The menu hands back the text of the chosen option, not an id, so chooseSavedStrategy has to
  // find the preset by name.
  savedMenu_ = new SettingsMenuSelector(QStringLiteral("Saved Strategy"), kScratchpad, {},
                                        [this](const QString &option) { chooseSavedStrategy(option); });
  columnLayout->addWidget(new PremiumField(QStringLiteral("Saved Strategy"), std::nullopt, savedMenu_, column));

  nameField_ = new PremiumTextField(QStringLiteral("Strategy Name"), QStringLiteral("Custom Overlay"), {},
                                    QStringLiteral("text.cursor"), std::nullopt, column);
  descriptionField_ = new PremiumTextField(QStringLiteral("Description"), QStringLiteral("Desktop-authored weighting overlay."),
                                           {}, QStringLiteral("note.text"), std::nullopt, column);
  nameField_->setObjectName(QStringLiteral("strategy_preset_name"));
  descriptionField_->setObjectName(QStringLiteral("strategy_preset_description"));
  columnLayout->addWidget(nameField_);
  columnLayout->addWidget(descriptionField_);

  auto *metrics = new QHBoxLayout;
  metrics->setSpacing(12);
  // These starting values last until the constructor calls setState, which writes both metrics
  // from the state.
  previewMetric_ = new LabeledMetric(QStringLiteral("Preview"), previewScoreText(1.0), false, column);
  benchmarkMetric_ = new LabeledMetric(QStringLiteral("Benchmark"), benchmarkModeLabel(BenchmarkMode::blended), false, column);
  metrics->addWidget(previewMetric_);
  metrics->addWidget(benchmarkMetric_);
  columnLayout->addLayout(metrics);

  auto *chips = new QHBoxLayout;
  chips->setSpacing(8);
  codeChip_ = new OptionChipButton(QStringLiteral("Code Editor"), AppPalette::ember, column);
  visualChip_ = new OptionChipButton(QStringLiteral("Visual Editor"), AppPalette::success, column);
  chips->addStretch(1);
  chips->addWidget(codeChip_);
  chips->addWidget(visualChip_);
  chips->addStretch(1);
  columnLayout->addLayout(chips);
  columnLayout->addStretch(1);

  scriptEditor_ = new PremiumEditor(QStringLiteral("Strategy Script"),
                                    QStringLiteral("Use signal and let assignments, then finish with score = .... Variables "
                                                   "include confidence, quantity, score_delta, price_change_24h, "
                                                   "volatility_30d, market_tag, is_crypto, is_bullish, and is_bearish."),
                                    {}, 220, panel);
  scriptEditor_->setEditsAsCode(true);
  // The canvas keeps its graph in state_ through this pair of functions. The setter stores the
  // graph before it calls the action, so a canvas that reads back at once gets its own edit and
  // not the graph of the last setState. The separate callback after the binding goes to
  // applyVisualGraphChange instead and leaves state_ as it is.
  canvas_ = new StrategyCanvasView(
      StrategyGraphBinding{[this] { return state_.graph; },
                           [this](const StrategyGraph &graph) {
                             state_.graph = graph;
                             actions_.setStrategyGraph(graph);
                           }},
      [this](const StrategyGraph &graph) { actions_.applyVisualGraphChange(graph); }, panel);

  // Script editor and canvas have the same stretch, but setState shows just one of them. A hidden
  // widget takes no room in a layout, so the visible one gets the width the column leaves.
  auto *editorRow = new QHBoxLayout;
  editorRow->setSpacing(12);
  editorRow->addWidget(column, 0, Qt::AlignTop);
  editorRow->addWidget(scriptEditor_, 1, Qt::AlignTop);
  editorRow->addWidget(canvas_, 1, Qt::AlignTop);
  layout->addLayout(editorRow);
  draftNotice_ = makeLabel(QString(), AppType::caption(), AppPalette::ember, panel);
  draftNotice_->setObjectName(QStringLiteral("strategy_draft_notice"));
  draftNotice_->setWordWrap(true);
  draftNotice_->hide();
  layout->addWidget(draftNotice_);

  // The cards wrap to the panel's width rather than run on past its edge.
  templateShelf_ = new TemplateShelf(panel);
  layout->addWidget(templateShelf_);

  // The banners get a box of their own, so validationBanners can find them as its direct children
  // and rebuildValidation can replace them without touching the rest of the panel.
  validationBox_ = new QWidget(panel);
  validationLayout_ = new QVBoxLayout(validationBox_);
  validationLayout_->setContentsMargins(0, 0, 0, 0);
  validationLayout_->setSpacing(8);
  layout->addWidget(validationBox_);

  auto *actionsRow = new QHBoxLayout;
  actionsRow->setSpacing(10);
  validate_ = new PremiumButton(QStringLiteral("Validate"), PremiumGhostButtonStyle{}, panel);
  validate_->setObjectName(QStringLiteral("validate_strategy"));
  savePreset_ = new PremiumButton(QStringLiteral("Save Preset"), PremiumButtonStyle{AppPalette::accent, AppPalette::ocean}, panel);
  savePreset_->setObjectName(QStringLiteral("save_strategy_preset"));
  actionsRow->addStretch(1);
  actionsRow->addWidget(validate_);
  actionsRow->addWidget(savePreset_);
  actionsRow->addStretch(1);
  layout->addLayout(actionsRow);

  for (StrategyEditorMode mode : {StrategyEditorMode::code, StrategyEditorMode::visual}) {
    // Uses clicked and not toggled: setState calls setChecked, which emits toggled but not
    // clicked, so applying a state is never taken for a choice of mode.
    connect(modeChip(mode), &QAbstractButton::clicked, this, [this, mode] {
      actions_.setStrategyEditorMode(mode);
      // The chip shows the stored mode, not its own toggle.
      codeChip_->setChecked(state_.editorMode == StrategyEditorMode::code);
      // A checkable button has already flipped itself when clicked arrives. Clicking the chip of
      // the current mode would switch it off, and these two lines switch it on again. For the
      // other chip, the mark moves once a setState has brought the new mode.
      visualChip_->setChecked(state_.editorMode == StrategyEditorMode::visual);
    });
  }
  // Unlike the transfer draft below, the new text is not stored in state_.script. It comes back
  // through setState, where its difference from state_.script is what schedules the validation;
  // storing it here would hide that change. The applying_ check stops setState's own setText from
  // being sent out as an edit.
  connect(scriptEditor_, &PremiumEditor::textChanged, this, [this](const QString &text) {
    if (!applying_)
      actions_.setStrategyScript(text.toStdString());
  });
  for (PremiumTextField *entry : {nameField_, descriptionField_})
    submitOnReturn(*entry->lineEdit(), *savePreset_);
  connect(validate_, &QAbstractButton::clicked, this, [this] { actions_.validateCurrentStrategy(); });
  // Both texts are read at the moment of the click, since the fields are their only home until
  // then.
  connect(savePreset_, &QAbstractButton::clicked, this, [this] {
    actions_.saveStrategyPreset(nameField_->text().toStdString(), descriptionField_->text().toStdString());
  });
  return panel;
}

QWidget *StrategyEditorSection::buildTransferPanel() {
  auto *panel = new QWidget;
  auto *layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(14);
  layout->addWidget(new StageSectionTitle(QStringLiteral("Transfer"), QStringLiteral("Import and export strategy packages"), panel));
  transferEditor_ = new PremiumEditor(QStringLiteral("Transfer Draft"),
                                      QStringLiteral("Paste a raw script or a structured JSON strategy package."), {}, 150, panel);
  transferEditor_->setEditsAsCode(true);
  layout->addWidget(transferEditor_);

  auto *row = new QHBoxLayout;
  row->setSpacing(10);
  copyPackage_ = new PremiumButton(QStringLiteral("Copy Package"), PremiumButtonStyle{AppPalette::success, AppPalette::ocean}, panel);
  copyPackage_->setObjectName(QStringLiteral("copy_strategy_package"));
  loadClipboard_ = new PremiumButton(QStringLiteral("Load Clipboard"), PremiumGhostButtonStyle{}, panel);
  loadClipboard_->setObjectName(QStringLiteral("load_strategy_from_clipboard"));
  importDraft_ = new PremiumButton(QStringLiteral("Import Draft"), PremiumGhostButtonStyle{}, panel);
  importDraft_->setObjectName(QStringLiteral("import_strategy_draft"));
  // Both replace what the user wrote: the draft, the script.
  holdFromReturn(*loadClipboard_);
  holdFromReturn(*importDraft_);
  row->addStretch(1);
  row->addWidget(copyPackage_);
  row->addWidget(loadClipboard_);
  row->addWidget(importDraft_);
  row->addStretch(1);
  layout->addLayout(row);

  connect(transferEditor_, &PremiumEditor::textChanged, this, [this](const QString &text) {
    if (applying_)
      return;
    // Stored at once because Import Draft sends state_.transferDraft: a click right after typing
    // imports the text as it stands, without waiting for the next setState.
    state_.transferDraft = text.toStdString();
    actions_.setStrategyTransferDraft(state_.transferDraft);
  });
  connect(copyPackage_, &QAbstractButton::clicked, this, [this] {
    actions_.exportStrategyPackage(nameField_->text().toStdString(), descriptionField_->text().toStdString());
  });
  connect(loadClipboard_, &QAbstractButton::clicked, this, [this] { actions_.loadStrategyPackageFromClipboard(); });
  connect(importDraft_, &QAbstractButton::clicked, this, [this] { actions_.importStrategyPackage(state_.transferDraft); });
  return panel;
}

QString StrategyEditorSection::strategyNameDraft() const { return nameField_->text(); }
QString StrategyEditorSection::strategyDescriptionDraft() const { return descriptionField_->text(); }

// Uses the chip pointers, so it gives a usable result only after both chips have been created;
// buildStrategyPanel connects them through it later on.
QAbstractButton *StrategyEditorSection::modeChip(StrategyEditorMode mode) const {
  return mode == StrategyEditorMode::code ? codeChip_ : visualChip_;
}

// The scratchpad comes first, then the presets in the order of the state. Names are not made
// unique, so two presets with one name give two equal entries.
QStringList StrategyEditorSection::savedStrategyOptions() const {
  QStringList options{kScratchpad};
  for (const StrategyPreset &preset : state_.strategies)
    options << QString::fromStdString(preset.name);
  return options;
}

void StrategyEditorSection::chooseSavedStrategy(const QString &option) {
  // The scratchpad entry always means no preset, even when a preset bears that name.
  if (option == kScratchpad) {
    actions_.selectStrategy(std::nullopt);
    return;
  }
  // The first preset with the chosen name wins, and a name that matches none does nothing.
  for (const StrategyPreset &preset : state_.strategies) {
    if (QString::fromStdString(preset.name) == option) {
      // The id is passed by value, so the call does not depend on state_ staying as it is.
      // Returning right away also ends the walk over state_.strategies, which a setState during
      // the call could have replaced.
      actions_.selectStrategy(preset.id);
      return;
    }
  }
}

// The search stops at direct children, which are in order of creation, so the result follows the
// order in which rebuildValidation adds the banners.
std::vector<PremiumStatusBanner *> StrategyEditorSection::validationBanners() const {
  const auto found = validationBox_->findChildren<PremiumStatusBanner *>(Qt::FindDirectChildrenOnly);
  return {found.begin(), found.end()};
}

QWidget *StrategyEditorSection::templateStrip() const { return templateShelf_; }

void StrategyEditorSection::rebuildTemplates() {
  templateShelf_->clear();
  // Holds plain pointers to the cards on the shelf, so both are emptied together and refilled in
  // step: entry i is the card for state_.templates[i]. With 12 templates, the first 10 get a card.
  templateCards_.clear();
  for (size_t index = 0; index < state_.templates.size() && index < kTemplateCardLimit; ++index) {
    TemplateCard *card = strategyTemplateCard(state_.templates[index], templateShelf_);
    card->setObjectName(QStringLiteral("strategy_template_card"));
    // A template replaces the script the user wrote.
    holdFromReturn(*card);
    // The click handler keeps its own copy. A reference into state_.templates would dangle once
    // setState assigns a new state.
    const StrategyTemplate entry = state_.templates[index];
    connect(card, &QAbstractButton::clicked, this, [this, entry] {
      actions_.applyStrategyTemplate(entry);
      // Filled here because setState never writes these two fields; without this, a preset saved
      // next would go out under the earlier name and description.
      nameField_->setText(QString::fromStdString(entry.name));
      descriptionField_->setText(QString::fromStdString(entry.description));
    });
    templateShelf_->addCard(card);
    templateCards_.push_back(card);
  }
  // With no templates the shelf is hidden and takes no room between the notice and the validation
  // box.
  templateShelf_->setVisible(!state_.templates.empty());
}

// validationBanners returns a separate vector, so deleting widgets does not disturb the loop. A
// deleted widget also leaves its layout, and because the delete is immediate, the old banners are
// gone before new ones are added and cannot turn up in a later search.
void StrategyEditorSection::rebuildValidation() {
  for (PremiumStatusBanner *banner : validationBanners())
    delete banner;
  const StrategyValidation &validation = state_.validation;
  auto add = [this](const char *title, const std::string &message, const QColor &tint) {
    validationLayout_->addWidget(
        new PremiumStatusBanner(QString::fromUtf8(title), QString::fromStdString(message), tint, validationBox_));
  };
  // Errors come first and suppress the normalized script; warnings are added in either case. Two
  // errors and one warning give three banners, while no errors, a non-empty normalized script and
  // one warning give two.
  for (const std::string &error : validation.errors)
    add("Validation issue", error, AppPalette::danger);
  // Before anything was normalized there is nothing to show under the heading.
  if (validation.errors.empty() && !validation.normalizedScript.empty())
    add("Normalized output", validation.normalizedScript, AppPalette::success);
  for (const std::string &warning : validation.warnings)
    add("Lint warning", warning, AppPalette::ember);
}

void StrategyEditorSection::setState(const StrategyEditorState &state) {
  // The three comparisons must run before state_ is replaced, or they would compare the new state
  // with itself. On the first call the script counts as unchanged, so nothing is scheduled, but
  // templates and validation count as changed, so their widgets are built.
  const bool scriptChanged = hasState_ && state.script != state_.script;
  const bool templatesChanged = !hasState_ || state.templates != state_.templates;
  const bool validationChanged = !hasState_ || state.validation != state_.validation;
  state_ = state;
  hasState_ = true;
  // Stays set while the controls are written, since setText can make the editors emit textChanged.
  // A return added before it is cleared would leave the handlers ignoring what the user types.
  applying_ = true;

  // Stays on the scratchpad if no preset is selected or the selected id is not among the
  // strategies.
  QString current = kScratchpad;
  for (const StrategyPreset &preset : state_.strategies) {
    if (state_.selectedStrategyID && preset.id == *state_.selectedStrategyID) {
      current = QString::fromStdString(preset.name);
      break;
    }
  }
  savedMenu_->setValue(current);
  savedMenu_->setOptions(savedStrategyOptions());

  previewMetric_->setValue(previewScoreText(state_.validation.previewScore));
  benchmarkMetric_->setValue(benchmarkModeLabel(state_.benchmarkMode));
  codeChip_->setChecked(state_.editorMode == StrategyEditorMode::code);
  visualChip_->setChecked(state_.editorMode == StrategyEditorMode::visual);
  const bool visual = state_.editorMode == StrategyEditorMode::visual;
  scriptEditor_->setVisible(!visual);
  canvas_->setVisible(visual);
  // Compared with the editor's own text, not with the previous state: a refresh that merely brings
  // back what the user has just typed then leaves the editor and its cursor alone. The transfer
  // editor below is handled the same way.
  if (scriptEditor_->text().toStdString() != state_.script)
    scriptEditor_->setText(QString::fromStdString(state_.script));
  // The notice is about the script, so it is withheld while the canvas stands in the editor's
  // place.
  showNotice(*draftNotice_, visual ? std::nullopt : state_.draftScriptNotice);
  if (transferEditor_->text().toStdString() != state_.transferDraft)
    transferEditor_->setText(QString::fromStdString(state_.transferDraft));
  // The canvas reads its graph through the binding, so it can be refreshed only after state_ has
  // been replaced.
  canvas_->refresh();
  if (templatesChanged)
    rebuildTemplates();
  if (validationChanged)
    rebuildValidation();
  // Cleared before the scheduling call below, so an edit that follows from that action is passed
  // on as usual.
  applying_ = false;

  // Any change of the script while the section is on screen, whatever caused it, revalidates.
  if (scriptChanged && isVisible())
    actions_.scheduleStrategyValidation();
}

} // namespace lv
