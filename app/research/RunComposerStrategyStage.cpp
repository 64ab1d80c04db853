// The simulation-strategy stage: templates, preset menu, script editor and the validator's verdict.
#include "app/research/RunComposerStages.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/core/AppCoordinatorStrategy.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/InsightTag.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/LabeledMetric.hpp"
#include "app/kit/PremiumEditor.hpp"
#include "app/kit/PremiumField.hpp"
#include "app/kit/PremiumStatusBanner.hpp"
#include "app/kit/ReturnPress.hpp"
#include "app/kit/SettingsMenuSelector.hpp"
#include "app/kit/StageSectionTitle.hpp"
#include "app/kit/TemplateCard.hpp"
#include "core/foundation/Fmt.hpp"
#include "core/strategy/StrategyPresetRecords.hpp"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

namespace lv {

namespace {

// This text is both the first menu entry and the label shown when no preset is current, so both
// uses have to stay the same string.
const QString kComposerScratchpad = QStringLiteral("Custom scratchpad");
// An upper limit, not a requirement: with fewer templates in the store, fewer cards are made.
constexpr std::size_t kFeaturedTemplateCount = 6;

QLabel *strategyStageLabel(const QString &text, const QFont &font, const QColor &colour, QWidget *parent) {
  auto *label = new PlainLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
  return label;
}

// The height is worked out from the label's current font, so the font must be set before this
// call: two lines at a spacing of 14 give 28 pixels. The same label is returned so that calls can
// be nested.
QLabel *linesLimited(QLabel *label, int lines) {
  label->setWordWrap(true);
  label->setMaximumHeight(QFontMetrics(label->font()).lineSpacing() * lines);
  return label;
}

// A line count of 0 means no limit and is what the template name uses; the description passes 3
// and the source title 2.
QLabel *cardText(const std::string &text, int lines, const QFont &font, const QColor &colour, QWidget *parent) {
  auto *label = new LineLimitedLabel(QString::fromStdString(text), lines, parent);
  styleLabel(label, font, colour);
  return label;
}

// A card 188 wide and at least 160 high: technique tag, name, description and source title. The
// name shows whole; the description and the source stop at their line limits, whole in the tooltip.
TemplateCard *composerTemplateCard(const StrategyTemplate &entry, QWidget *parent) {
  auto *card = new TemplateCard(188, 160, parent);
  card->setAccessibleName(QString::fromStdString(entry.name));
  // The tooltip carries the full description and source title, separated by a blank line, because
  // the card itself may cut both short.
  card->setToolTip(plainToolTip(QString::fromStdString(entry.description + "\n\n" + entry.sourceTitle)));
  QVBoxLayout *stack = card->stack();
  stack->addWidget(new InsightTag(QString::fromStdString(entry.technique).toUpper(), AppPalette::ember, std::nullopt,
                                  TagStyle::solid, std::nullopt, card),
                   0, Qt::AlignLeft);
  stack->addWidget(cardText(entry.name, 0, systemFont(15, QFont::DemiBold), AppPalette::ice, card));
  stack->addWidget(cardText(entry.description, 3, systemFont(12, QFont::Normal), AppPalette::mutedText, card));
  stack->addStretch(1);
  stack->addWidget(cardText(entry.sourceTitle, 2, monospacedFont(10, QFont::Medium), AppPalette::ocean, card));
  card->finish();
  return card;
}

// The score is shown as a multiplier with two decimals, so 1.234 reads "1.23x".
QString composerPreviewText(double score) { return QString::fromStdString(Fmt::decimal(score, 2) + "x"); }

// One error goes on each line. refresh() calls this only when there is at least one error, so the
// banner text is not empty for want of entries.
QString joinedErrors(const std::vector<std::string> &errors) {
  QStringList lines;
  for (const std::string &error : errors)
    lines << QString::fromStdString(error);
  return lines.join(QLatin1Char('\n'));
}

} // namespace

// The fixed widgets and the template cards are made once here. Script, menu, metrics and verdict
// are brought up to date by refresh(), while the cards are not, so the store's templates must be
// in place before the stage is constructed.
RunComposerStrategyStage::RunComposerStrategyStage(AppCoordinator &coordinator, QWidget *parent)
    : QWidget(parent), coordinator_(coordinator) {
  auto *stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(14);

  auto *heading = new QHBoxLayout;
  auto *titles = new QVBoxLayout;
  titles->setSpacing(6);
  titles->addWidget(new StageSectionTitle(QStringLiteral("Simulation Strategy"), QStringLiteral("Daily historical simulation"), this));
  titles->addWidget(strategyStageLabel(QStringLiteral("Use presets for speed, or edit the weighting script directly. The "
                                                      "preview updates through the validator."),
                                       systemFont(12, QFont::Normal), AppPalette::mutedText, this));
  heading->addLayout(titles, 1);
  warning_ = linesLimited(strategyStageLabel({}, systemFont(11, QFont::Normal), AppPalette::ember, this), 2);
  warning_->setMaximumWidth(240);
  warning_->setAlignment(Qt::AlignRight | Qt::AlignTop);
  heading->addWidget(warning_, 0, Qt::AlignTop);
  stack->addLayout(heading);

  // The cards wrap to the stage's width: none lies past an edge that only a sideways bar would reach.
  shelf_ = new TemplateShelf(this);
  stack->addWidget(shelf_);

  auto *scriptRow = new QHBoxLayout;
  scriptRow->setSpacing(12);
  auto *presetColumn = new QWidget(this);
  presetColumn->setMinimumWidth(180);
  presetColumn->setMaximumWidth(280);
  auto *columnStack = new QVBoxLayout(presetColumn);
  columnStack->setContentsMargins(0, 0, 0, 0);
  columnStack->setSpacing(10);
  // The menu starts with just the scratchpad, which matches the single empty id that
  // menuPresetIDs_ starts with, so a selection made before the first refresh() still finds its
  // entry.
  menu_ = new SettingsMenuSelector(QStringLiteral("Preset Selection"), kComposerScratchpad, {kComposerScratchpad}, {});
  // By position, since two presets may share a name and one may be called like the scratchpad.
  menu_->setIndexedSelect([this](qsizetype index) {
    // Position 0 carries no id and selects the scratchpad, and position 2 carries the id of the
    // second preset. A negative position, or one past the end of the list, is ignored instead of
    // being used as an index.
    if (index < 0 || index >= static_cast<qsizetype>(menuPresetIDs_.size()))
      return;
    coordinator_.tasks().spawn(selectStrategy(coordinator_, menuPresetIDs_[static_cast<std::size_t>(index)]));
  });
  columnStack->addWidget(new PremiumField(QStringLiteral("Preset Selection"),
                                          QStringLiteral("Select a saved preset or keep working in the scratchpad."), menu_,
                                          presetColumn));
  auto *metrics = new QHBoxLayout;
  metrics->setSpacing(12);
  // These values are placeholders; refresh() replaces them with the validator's score and state.
  preview_ = new LabeledMetric(QStringLiteral("Preview"), composerPreviewText(1.0), false, presetColumn);
  state_ = new LabeledMetric(QStringLiteral("State"), QStringLiteral("Ready"), false, presetColumn);
  metrics->addWidget(preview_);
  metrics->addWidget(state_);
  columnStack->addLayout(metrics);
  columnStack->addStretch(1);
  scriptRow->addWidget(presetColumn, 0, Qt::AlignTop);
  editor_ = new PremiumEditor(QStringLiteral("Strategy Script"),
                              QStringLiteral("Supports signal/let assignments, score output, ternaries, boolean logic, and "
                                             "helper functions."),
                              {}, 156, this);
  editor_->setEditsAsCode(true);
  scriptRow->addWidget(editor_, 1, Qt::AlignTop);
  stack->addLayout(scriptRow);
  draftNotice_ = strategyStageLabel({}, systemFont(12, QFont::Normal), AppPalette::ember, this);
  draftNotice_->setObjectName(QStringLiteral("composer_draft_notice"));
  draftNotice_->setWordWrap(true);
  draftNotice_->hide();
  stack->addWidget(draftNotice_);

  // The slot keeps a fixed place under the editor for the validating row and the banner. A banner
  // that is deleted and made again lands in the same spot, and the stack around it is not
  // disturbed.
  verdictSlot_ = new QWidget(this);
  verdictLayout_ = new QVBoxLayout(verdictSlot_);
  verdictLayout_->setContentsMargins(0, 0, 0, 0);
  validating_ = new QWidget(verdictSlot_);
  auto *validatingRow = new QHBoxLayout(validating_);
  validatingRow->setContentsMargins(0, 4, 0, 4);
  validatingRow->setSpacing(8);
  auto *spinner = new QProgressBar(validating_);
  // The zero range makes the bar run as a busy indicator with no percentage.
  spinner->setRange(0, 0);
  spinner->setTextVisible(false);
  spinner->setFixedSize(16, 16);
  validatingRow->addWidget(spinner);
  validatingRow->addWidget(strategyStageLabel(QStringLiteral("Validating..."), systemFont(12, QFont::Normal),
                                              AppPalette::mutedText, validating_));
  validatingRow->addStretch(1);
  verdictLayout_->addWidget(validating_);
  stack->addWidget(verdictSlot_);

  // The editor's own edits only: writing the stored script back emits nothing here (guarded by text).
  connect(editor_->editor(), &QPlainTextEdit::textChanged, this, [this] {
    // Unlike QLineEdit::textEdited, textChanged also fires when code sets the text, so refresh()
    // filling the editor arrives here too. The text then equals the stored script and nothing is
    // written, which keeps an update from bouncing between the store and the editor.
    const std::string typed = editor_->text().toStdString();
    if (typed != coordinator_.strategyScript())
      coordinator_.setStrategyScript(typed);
  });
  rebuildCards();
}

// Cards are only added here, none are removed, and the constructor is the one caller. A second
// call would put another set on the shelf and in cards_, so calling it again means clearing both
// first.
void RunComposerStrategyStage::rebuildCards() {
  const std::vector<StrategyTemplate> &templates = coordinator_.researchStore.strategyTemplates;
  // Ten templates give six cards and four give four. They are taken from the front of the list, so
  // the store's order decides which ones are featured.
  const std::size_t count = std::min(templates.size(), kFeaturedTemplateCount);
  for (std::size_t index = 0; index < count; ++index) {
    TemplateCard *card = composerTemplateCard(templates[index], shelf_);
    card->setObjectName(QStringLiteral("composer_template_card"));
    // A template replaces the script the user wrote.
    holdFromReturn(*card);
    // The handler keeps its own copy of the template, so a later change to the store's list cannot
    // leave a card with a dangling reference.
    const StrategyTemplate entry = templates[index];
    connect(card, &QAbstractButton::clicked, this, [this, entry] { applyStrategyTemplate(coordinator_, entry); });
    shelf_->addCard(card);
    cards_.push_back(card);
  }
}

// The stage is brought in line with the store in one pass, and widgets the user may be working in
// are written only when their content differs.
void RunComposerStrategyStage::refresh() {
  const ResearchStore &research = coordinator_.researchStore;
  const StrategyValidation &validation = research.strategyValidation();

  // Only the first warning is shown, as the label has room for two lines; with none, the text is
  // cleared and the label hidden.
  const QString warning = validation.warnings.empty() ? QString() : QString::fromStdString(validation.warnings.front());
  if (warning_->text() != warning)
    warning_->setText(warning);
  warning_->setVisible(!validation.warnings.empty());

  // The names and ids are built side by side so that a menu position leads to the right preset.
  // Two presets give three entries: the scratchpad without an id, then each preset with its own.
  QStringList options{kComposerScratchpad};
  std::vector<std::optional<std::string>> ids{std::nullopt};
  for (const StrategyPreset &preset : research.strategies()) {
    options << QString::fromStdString(preset.name);
    ids.push_back(preset.id);
  }
  // The menu is reset only when the names change, so a refresh caused by typing does not disturb
  // it.
  if (menu_->options() != options)
    menu_->setOptions(options);
  // The ids are replaced even when the names are equal, because a preset can be swapped for
  // another of the same name and the old id would then select the wrong one.
  menuPresetIDs_ = std::move(ids);
  const std::optional<StrategyPreset> current = research.currentStrategy();
  // Without a current preset the menu shows the scratchpad label.
  const QString label = current ? QString::fromStdString(current->name) : kComposerScratchpad;
  if (menu_->value() != label)
    menu_->setValue(label);

  preview_->setValue(composerPreviewText(validation.previewScore));
  state_->setValue(validation.isValid ? QStringLiteral("Ready") : QStringLiteral("Blocked"));

  const QString script = QString::fromStdString(research.strategyScript());
  // After the user types, the store already holds the same text, so the editor is not rewritten
  // and the cursor stays where it was. A preset or template that changes the script does differ
  // and is loaded here.
  if (editor_->text() != script)
    editor_->setText(script);
  showNotice(*draftNotice_, research.draftScriptNotice());

  const bool validating = research.isStrategyValidating();
  validating_->setVisible(validating);
  // A result marked invalid but without errors also counts as normal, since there would be no
  // issue to list under the other heading.
  const bool normal = validation.isValid || validation.errors.empty();
  const QString title = normal ? QStringLiteral("Normalized output") : QStringLiteral("Validation issue");
  const QString subtitle = normal ? QString::fromStdString(validation.normalizedScript) : joinedErrors(validation.errors);
  // The tint goes with the title, so a banner is made again only when the verdict flips.
  if (!verdict_ || verdictTitle_ != title) {
    // On the first pass the pointer is null and deleting it does nothing. Later, the old banner
    // goes before its successor is added, so the slot does not hold two.
    delete verdict_;
    verdict_ = new PremiumStatusBanner(title, subtitle, normal ? AppPalette::success : AppPalette::danger, verdictSlot_);
    verdictLayout_->addWidget(verdict_);
    verdictTitle_ = title;
  } else if (verdict_->subtitle() != subtitle) {
    // The verdict is the same and only its text moved, as when a valid script is edited, so the
    // banner stays and its label is updated in place.
    verdict_->subtitleLabel()->setText(subtitle);
    // Tells the layout that the label's preferred size may have changed, since the new script or
    // error list can have a different number of lines.
    verdict_->subtitleLabel()->updateGeometry();
  }
  // A heading over an empty line says nothing: before there is a normalized script, no verdict shows.
  verdict_->setVisible(!validating && !subtitle.isEmpty());
}

} // namespace lv
