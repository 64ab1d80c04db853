// The portfolio page's hero and setup panel.
#include "app/portfolio/PortfolioHeroSetup.hpp"

#include "app/kit/AppTokens.hpp"
#include "app/kit/DegradedBanner.hpp"
#include "app/kit/FieldLimit.hpp"
#include "app/kit/InsightTag.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/OptionChip.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/PremiumTextField.hpp"
#include "app/kit/ReturnPress.hpp"
#include "app/kit/StageSectionTitle.hpp"
#include "app/kit/StatusRail.hpp"
#include "app/kit/WrappingRowLayout.hpp"
#include "app/portfolio/PortfolioScreenModel.hpp"
#include "app/portfolio/PortfolioScreenValues.hpp"
#include "app/core/AppCoordinator.hpp"
#include "core/foundation/Fmt.hpp"
#include "core/portfolio/NativePortfolioService.hpp"
#include "core/portfolio/PortfolioRiskSummary.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <utility>

namespace lv {

namespace {

// Two widgets work over one PortfolioScreenModel: a page header with actions and headline figures,
// and a form for naming a portfolio and giving it starting capital. User actions go into the
// model, through edit or a direct call, and the values on screen come back out in reload, so a
// model change shows only once reload has run. The header keeps a copy of what it last drew and
// rebuilds all its content when that copy differs. The form builds its widgets once and afterwards
// only syncs their text and state, which leaves the user's typing undisturbed.
QString heroText(const std::string &text) { return QString::fromStdString(text); }

// The title and description read as lines of a few words each from this width on.
constexpr int kHeroIntroLeastWidth = 360;

PremiumButton *heroButton(const QString &title, const QString &symbol, const QString &identifier, QWidget *parent) {
  auto *button = new PremiumButton(title, PremiumGhostButtonStyle{}, parent);
  button->setSymbol(symbol);
  button->setObjectName(identifier);
  return button;
}

// Keeps the cursor where it is unless the text really changed underneath it.
void syncLineEdit(QLineEdit *edit, const std::string &text) {
  const QString wanted = heroText(text);
  // setText emits textChanged but not textEdited, so slots connected to a line edit's textEdited
  // do not run for a text synced here. It also drops the undo history, another reason to skip it
  // when the text is already equal.
  if (edit->text() != wanted)
    edit->setText(wanted);
}

} // namespace

PortfolioHero::PortfolioHero(PortfolioScreenModel &model, QWidget *parent) : QWidget(parent), model_(model) {
  // The outer column holds a single widget, body_. reload swaps that widget as a whole, so
  // anything added straight to this column would outlive the rebuilds.
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  reload();
}

void PortfolioHero::reload() {
  // This is everything the rebuild depends on. A new input to the drawing below has to become a
  // field of Shown as well, otherwise a change in it alone returns early and the old content
  // stays.
  Shown next{model_.portfolioName(), !model_.needsSetup() && !model_.balancesUnavailable(), model_.portfolio()};
  if (shown_ && *shown_ == next)
    return;
  // Stored before the build, because the code below reads the name, the flag and the figures from
  // shown_, so the picture matches the values the next reload compares against.
  shown_ = std::move(next);
  // On the first pass body_ is null and the delete does nothing. Later it takes the child widgets
  // and their layouts along, and Qt removes the widget from column_.
  delete body_;
  body_ = new QWidget(this);
  column_->addWidget(body_);
  auto *rows = new QVBoxLayout(body_);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(16);

  // Where the buttons would leave the title and description too narrow, they go below them.
  auto *top = new WrappingRowLayout(12, 16);
  top->setTopAligned(true);
  auto *introBlock = new QWidget(body_);
  introBlock->setMinimumWidth(kHeroIntroLeastWidth);
  auto *intro = new QVBoxLayout(introBlock);
  intro->setContentsMargins(0, 0, 0, 0);
  intro->setSpacing(8);
  intro->addWidget(new StageSectionTitle(QStringLiteral("Paper Portfolio"), heroText(shown_->name), introBlock));
  QLabel *description = makeLabel(QStringLiteral("Document holdings, paper-trade at observed prices, and review "
                                                 "allocation and concentration. Nothing here is sent to a broker."),
                                  systemFont(13, QFont::Normal), AppPalette::mutedText, introBlock);
  description->setWordWrap(true);
  intro->addWidget(description);
  top->addFillingWidget(introBlock);
  // The buttons and the tag move as one.
  auto *controlBlock = new QWidget(body_);
  auto *controls = new QHBoxLayout(controlBlock);
  controls->setContentsMargins(0, 0, 0, 0);
  controls->setSpacing(12);
  // Without controls the block still holds the tag added further down, so the title row keeps its
  // shape before a portfolio exists or while balances are unavailable.
  if (shown_->controls) {
    PremiumButton *refresh =
        heroButton(QStringLiteral("Refresh prices"), QStringLiteral("arrow.clockwise"), "portfolio_refresh_prices", body_);
    connect(refresh, &QAbstractButton::clicked, this, [this] { model_.refresh(); });
    PremiumButton *exporter =
        heroButton(QStringLiteral("Export CSV"), QStringLiteral("arrow.down.doc"), "export_portfolio_excel", body_);
    exporter->setToolTip(QStringLiteral("Export the current paper portfolio as CSV"));
    connect(exporter, &QAbstractButton::clicked, this, [this] { model_.exportCSV(); });
    PremiumButton *fresh = heroButton(QStringLiteral("New portfolio"), QStringLiteral("plus.rectangle.on.rectangle"),
                                      "portfolio_start_new", body_);
    // The click only raises a flag in the model; nothing is replaced or cleared at this point.
    connect(fresh, &QAbstractButton::clicked, this,
            [this] { model_.edit([](PortfolioScreenModel &m) { m.confirmNewPortfolio = true; }); });
    controls->addWidget(refresh, 0, Qt::AlignTop);
    controls->addWidget(exporter, 0, Qt::AlignTop);
    controls->addWidget(fresh, 0, Qt::AlignTop);
  }
  controls->addWidget(new InsightTag(QStringLiteral("PAPER \u00B7 USD"), AppPalette::success, TagStyle::solid, body_),
                      0, Qt::AlignTop);
  top->addWidget(controlBlock);
  rows->addLayout(top);
  // The figures need usable balances. Stopping here leaves just the title row instead of showing
  // amounts from a snapshot that does not stand for a real state.
  if (!shown_->controls)
    return;

  const PortfolioSnapshot &snapshot = shown_->snapshot;
  const PortfolioRiskSummary summary = PortfolioRiskSummary::make(snapshot);
  // A missing return is tinted like a gain, and so is exactly zero: only a value below zero, such
  // as -0.01, gets the danger colour. The rail uses the same missing value to show words in place
  // of a percentage.
  const QColor sinceStartTint =
      !summary.totalReturn || *summary.totalReturn >= 0 ? AppPalette::success : AppPalette::danger;
  auto *rail = new StatusRail(
      {
          {QStringLiteral("Equity"), heroText(Fmt::currency(snapshot.equity, 0)), AppPalette::ice},
          {QStringLiteral("Cash"), heroText(Fmt::currency(snapshot.cash, 0)), AppPalette::ocean},
          {QStringLiteral("Unrealized P&L"), heroText(Fmt::signedCurrency(snapshot.totalUnrealizedPnL, 2)),
           pnlTint(snapshot.totalUnrealizedPnL)},
          {QStringLiteral("Since start"),
           summary.totalReturn ? heroText(Fmt::percent(*summary.totalReturn, 0)) : QStringLiteral("No start capital"),
           sinceStartTint},
          {QStringLiteral("Positions"), QString::number(summary.positionCount), AppPalette::ember},
          {QStringLiteral("Valued"), heroText(Fmt::shortDate(snapshot.updatedAt)), AppPalette::mutedText},
      },
      body_);
  rail->setObjectName(QStringLiteral("portfolio_status_rail"));
  rows->addWidget(rail);
  // Both parts are required. A missing status compares unequal to the string, and a degraded
  // status without a warning text has nothing to put in the banner, so either case leaves it out.
  // The banner's button makes the same refresh call as the one in the title row.
  if (snapshot.dataStatus == std::optional<std::string>("degraded") && snapshot.dataWarning) {
    auto *banner = new DegradedBanner(QStringLiteral("Some values are not current"), heroText(*snapshot.dataWarning),
                                      DiagnosticSeverity::warning, QStringLiteral("Refresh prices"),
                                      [this] { model_.refresh(); }, body_);
    banner->setObjectName(QStringLiteral("portfolio_stale_banner"));
    rows->addWidget(banner);
  }
}

// The widgets are created with the model's current texts and connected afterwards, so filling them
// in at construction writes nothing back. State that depends on several values, such as the chips
// and the buttons, is left to the reload at the end.
PortfolioSetupPanel::PortfolioSetupPanel(PortfolioScreenModel &model, QWidget *parent) : QWidget(parent), model_(model) {
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);
  title_ = new StageSectionTitle(QStringLiteral("Takes under a minute"), QString(), this);
  column->addWidget(title_);
  QLabel *intro = makeLabel(QStringLiteral("Give it a name and a virtual starting capital. You can then record holdings "
                                           "you already own, import them from a CSV file, or paper-trade at the latest "
                                           "observed price."),
                            systemFont(13, QFont::Normal), AppPalette::mutedText, this);
  intro->setWordWrap(true);
  column->addWidget(intro);

  auto *fields = new QHBoxLayout;
  fields->setSpacing(16);
  name_ = new PremiumTextField(QStringLiteral("1 \u00B7 Name"), QStringLiteral("Growth ideas"), heroText(model.setupName),
                               QStringLiteral("briefcase"), std::nullopt, this);
  capital_ = new PremiumTextField(QStringLiteral("2 \u00B7 Starting capital (USD)"), QStringLiteral("100000"),
                                  heroText(model.setupCapital), QStringLiteral("dollarsign"), std::nullopt, this);
  name_->setObjectName(QStringLiteral("portfolio_setup_name"));
  capital_->setObjectName(QStringLiteral("portfolio_setup_capital"));
  connect(name_, &PremiumTextField::textChanged, this, [this](const QString &text) {
    // The text is converted first and kept by value in the edit's function, which therefore does
    // not refer to the slot's argument.
    model_.edit([value = text.toStdString()](PortfolioScreenModel &m) { m.setupName = value; });
  });
  connect(capital_, &PremiumTextField::textChanged, this, [this](const QString &text) {
    model_.edit([value = text.toStdString()](PortfolioScreenModel &m) { m.setupCapital = value; });
  });
  // The field takes what the ledger accepts, and says under it why a name was refused or cut.
  connect(&limitGraphemes(*name_->lineEdit(), kPortfolioNameLimit), &GraphemeLimitValidator::cut, this,
          [this] { nameCutPending_ = true; });
  connect(name_->lineEdit(), &QLineEdit::textEdited, this, [this] {
    nameCut_ = std::exchange(nameCutPending_, false);
    showNameNote();
  });
  fields->addWidget(name_, 1, Qt::AlignTop);
  fields->addWidget(capital_, 1, Qt::AlignTop);
  column->addLayout(fields);

  baseline_ = new QLineEdit(heroText(model.setupBaseline), this);
  baseline_->setPlaceholderText(QStringLiteral("Capital baseline YYYY-MM-DD"));
  baseline_->setObjectName(QStringLiteral("portfolio_baseline"));
  // textEdited fires for the user's edits only, so the sync in reload does not write the baseline
  // back into the model.
  connect(baseline_, &QLineEdit::textEdited, this, [this](const QString &text) {
    model_.edit([value = text.toStdString()](PortfolioScreenModel &m) { m.setupBaseline = value; });
  });
  column->addWidget(baseline_);

  auto *chips = new QHBoxLayout;
  chips->setSpacing(12);
  // The loop runs over kCapitalPresets but stores into presets_, which has room for three chips,
  // so the two sizes must stay equal. reload pairs them by the same index.
  for (std::size_t i = 0; i < kCapitalPresets.size(); ++i) {
    const double preset = kCapitalPresets[i];
    auto *chip = new OptionChip(heroText(Fmt::currency(preset, 0)), std::nullopt, false, AppPalette::accent, this);
    chip->setFixedWidth(130);
    chip->setObjectName(QStringLiteral("portfolio_capital_preset_") + heroText(presetText(preset)));
    // A chip changes only the model's capital text. The field and the chips' selected look follow
    // from that text in reload, so a click needs no code to deselect the other chips.
    connect(chip, &QAbstractButton::clicked, this, [this, preset] {
      model_.edit([preset](PortfolioScreenModel &m) { m.setupCapital = presetText(preset); });
    });
    presets_[i] = chip;
    chips->addWidget(chip);
  }
  chips->addStretch(1);
  column->addLayout(chips);
  column->addWidget(makeLabel(QStringLiteral("USD only: the price source and simulator support US-listed tickers and USD "
                                             "crypto pairs (for example BTC-USD)."),
                              systemFont(11, QFont::Normal), AppPalette::mutedText, this));

  auto *buttons = new QHBoxLayout;
  buttons->setSpacing(12);
  create_ = new PremiumButton(QStringLiteral("Create portfolio"), PremiumButtonStyle{AppPalette::success, AppPalette::success},
                              this);
  create_->setSymbol(QStringLiteral("checkmark.circle.fill"));
  create_->setObjectName(QStringLiteral("portfolio_create"));
  connect(create_, &QAbstractButton::clicked, this, [this] { model_.createPortfolio(); });
  // Return in any of the three fields is tied to the create button, so a further entry field has
  // to join this list to act the same way.
  for (QLineEdit *entry : {name_->lineEdit(), capital_->lineEdit(), baseline_})
    submitOnReturn(*entry, *create_);
  cancel_ = new PremiumButton(QStringLiteral("Cancel"), PremiumGhostButtonStyle{}, this);
  cancel_->setObjectName(QStringLiteral("portfolio_setup_cancel"));
  // Cancelling clears only the flag that opened the form. The name, capital and baseline already
  // typed stay in the model.
  connect(cancel_, &QAbstractButton::clicked, this,
          [this] { model_.edit([](PortfolioScreenModel &m) { m.isStartingNewPortfolio = false; }); });
  buttons->addWidget(create_);
  buttons->addWidget(cancel_);
  buttons->addStretch(1);
  column->addLayout(buttons);
  // Has to come last, since reload uses the title, the fields, the chips and both buttons without
  // checking them for null.
  reload();
}

void PortfolioSetupPanel::reload() {
  title_->subtitleLabel()->setText(model_.isStartingNewPortfolio ? QStringLiteral("Start a new portfolio")
                                                                 : QStringLiteral("Create your paper portfolio"));
  syncLineEdit(name_->lineEdit(), model_.setupName);
  nameCutPending_ = false; // a text the program set is no edit of the user's
  // The refusal stands under the field it is about: the capital and its baseline, else the name.
  const std::optional<std::string> &failure = model_.coordinator().portfolioStore.setupFailure();
  const QString refusal = failure ? heroText(*failure) : QString();
  // The wording of the refusal picks the field: a text containing "capital" in lower case goes
  // under the capital, any other goes under the name. showNameNote makes the same test in reverse,
  // so change both together or a refusal will appear twice or not at all.
  const bool aboutCapital = refusal.contains(QStringLiteral("capital"));
  // An empty text is passed in the other case, so a refusal from an earlier pass does not stay
  // under the field.
  capital_->field()->setRefusal(aboutCapital ? refusal : QString());
  showNameNote();
  syncLineEdit(capital_->lineEdit(), model_.setupCapital);
  syncLineEdit(baseline_, model_.setupBaseline);
  // Selection is worked out from the capital text and not from the last chip clicked, so an amount
  // typed by hand can select a chip and a further edit can deselect it.
  for (std::size_t i = 0; i < presets_.size(); ++i)
    presets_[i]->setSelected(presetSelected(model_.setupCapital, kCapitalPresets[i]));
  create_->setEnabled(model_.canCreatePortfolio());
  cancel_->setVisible(model_.isStartingNewPortfolio);
}

// Decides between three outcomes in order: a refusal that is not about the capital, then the note
// about a cut, then nothing. A refusal about the capital does not hide the cut note. It runs after
// each user edit of the name and from reload, so it must depend only on stored state.
void PortfolioSetupPanel::showNameNote() {
  const std::optional<std::string> &failure = model_.coordinator().portfolioStore.setupFailure();
  if (failure && !heroText(*failure).contains(QStringLiteral("capital"))) {
    name_->field()->setRefusal(heroText(*failure));
    return;
  }
  const QString limit = heroText(Fmt::decimal(static_cast<double>(kPortfolioNameLimit), 0));
  // The %1 marker stands in the sentence twice, and a single arg call replaces both.
  name_->field()->setRefusal(nameCut_ ? QStringLiteral("Cut to the first %1 characters: a portfolio name holds at most %1.")
                                            .arg(limit)
                                      : QString());
}

} // namespace lv
