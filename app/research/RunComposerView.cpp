// The ticket's frame: derived values, header, banners and readiness strip; the stages follow it.
#include "app/research/RunComposerView.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/core/AppCoordinatorStrategy.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/InsightTag.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/PremiumStatusBanner.hpp"
#include "app/kit/PremiumTextField.hpp"
#include "app/kit/StageSectionTitle.hpp"
#include "app/kit/SurfacePanel.hpp"
#include "app/kit/WrappingRowLayout.hpp"
#include "app/research/RunComposerStages.hpp"
#include "core/foundation/Text.hpp"
#include "core/research/AppSecretsStatus.hpp"
#include "core/settings/KeychainSecrets.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace lv {

namespace {

// The least width of a readiness chip: its title and a status line in two or three lines.
constexpr int kReadinessChipWidth = 200;

// Builds the frame's fixed labels. The text format is pinned to plain, so characters such as "<b>"
// show as typed, and the colour goes through the palette's WindowText role, which is the role a
// QLabel draws its text in.
QLabel *composerFrameLabel(const QString &text, const QFont &font, const QColor &colour, QWidget *parent) {
  auto *label = new PlainLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
  return label;
}

// Writes a banner's two texts in place, so nothing is rebuilt when only the texts move.
void setBannerTexts(PremiumStatusBanner &banner, const QString &title, const QString &subtitle) {
  banner.setTitle(title);
  // The subtitle label is written directly, so the size hint has to be announced with
  // updateGeometry or the layout may keep the height of the old text. An equal text skips both
  // steps, which spares a relayout on the many refreshes that leave the banner as it was.
  if (banner.subtitle() != subtitle) {
    banner.subtitleLabel()->setText(subtitle);
    banner.subtitleLabel()->updateGeometry();
  }
}

struct ModeBannerTexts {
  QString title;
  QString subtitle;
};

// The MLX case breaks out to the shared return, so a value outside the enum also gets the native
// texts. With no default label, compilers that check enum switches can point here when an
// enumerator is added. The titles repeat the strings of composerRuntimeLabel, so a change to one
// belongs in both.
ModeBannerTexts modeBannerTexts(LLMRuntime runtime) {
  switch (runtime) {
  case LLMRuntime::cloud:
    return {QStringLiteral("Cloud"), QStringLiteral("Price observations using OpenAI")};
  case LLMRuntime::localOllama:
    return {QStringLiteral("Ollama — no longer supported"),
            QStringLiteral("Ollama is no longer supported. Select Native MLX or Cloud.")};
  case LLMRuntime::localMLX:
    break;
  }
  return {QStringLiteral("Native (MLX)"), QStringLiteral("Native MLX · runs locally on the CPU")};
}

QStringList toQStrings(const std::vector<std::string> &texts) {
  QStringList list;
  for (const std::string &text : texts)
    list << QString::fromStdString(text);
  return list;
}

} // namespace

std::vector<std::string> composerResolvedTickers(std::string_view tickersInput) {
  std::vector<std::string> tickers;
  std::size_t begin = 0;
  // The bound is inclusive so that empty input and a trailing comma still take one last pass over
  // an empty piece, which is then dropped. For " aapl, ,msft" the commas sit at 5 and 7: the
  // pieces are " aapl", " " and "msft", and the result is AAPL, MSFT. For "AAPL," begin reaches 5,
  // the size of the text, where substr is still valid and returns nothing.
  while (begin <= tickersInput.size()) {
    const std::size_t comma = tickersInput.find(',', begin);
    const std::size_t end = comma == std::string_view::npos ? tickersInput.size() : comma;
    std::string ticker = upperCased(trimmed(tickersInput.substr(begin, end - begin)));
    if (!ticker.empty())
      tickers.push_back(std::move(ticker));
    // No comma left means the piece just taken was the last. Without this break, npos + 1 would
    // wrap to 0 and the scan would start over from the beginning.
    if (comma == std::string_view::npos)
      break;
    begin = comma + 1;
  }
  return tickers;
}

// Picks the line by precedence: the runtime first, then the backend's key status, then the locally
// stored key. The two runtimes other than cloud return before any key is looked at, so key trouble
// never shows while they are selected.
std::string researchModeDetail(LLMRuntime runtime, const std::optional<AppSecretsStatus> &keyStatus,
                               const KeychainSecrets &secrets) {
  switch (runtime) {
  case LLMRuntime::localOllama:
    return "Saved Ollama setting is unsupported. Select Native MLX or Cloud below.";
  case LLMRuntime::localMLX:
    return "MLX selected; local readiness is checked before use.";
  case LLMRuntime::cloud:
    break;
  }
  if (keyStatus) {
    // A validation message for the key wins over the validated flag, so the backend's own wording
    // shows whenever it sent some. The fixed sentences serve only when the map has no entry under
    // this name.
    const auto message = keyStatus->validationMessages.find("openai_api_key");
    if (message != keyStatus->validationMessages.end())
      return message->second;
    return keyStatus->openAIAPIKeyValidated ? "OpenAI key validated." : "OpenAI key requires attention.";
  }
  // Reached only while the backend has reported no status at all. A stored key then reads as
  // pending, not as validated.
  return secrets.openAIKey.empty() ? "OpenAI key required for cloud research."
                                   : "OpenAI key stored locally; validation pending.";
}

// Follows the same order of sources as researchModeDetail, so sign and text on the chip rest on
// the same facts. Before the backend reports, a stored key is enough to count as ready; once a
// status exists, its flag alone decides and the stored key is no longer consulted.
bool modelReadinessOK(LLMRuntime runtime, const std::optional<AppSecretsStatus> &keyStatus,
                      const KeychainSecrets &secrets) {
  if (runtime != LLMRuntime::cloud)
    return true;
  if (keyStatus)
    return keyStatus->openAIAPIKeyValidated;
  return !secrets.openAIKey.empty();
}

QString composerRuntimeLabel(LLMRuntime runtime) {
  switch (runtime) {
  case LLMRuntime::cloud:
    return QStringLiteral("Cloud");
  case LLMRuntime::localOllama:
    return QStringLiteral("Ollama — no longer supported");
  case LLMRuntime::localMLX:
    break;
  }
  return QStringLiteral("Native (MLX)");
}

ReadinessChip::ReadinessChip(const QString &title, QWidget *parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(10, 10, 10, 10);
  row->setSpacing(8);
  readySign_ = new SymbolView(QStringLiteral("checkmark.circle.fill"), 12, AppPalette::success, SymbolWeight::regular, this);
  warningSign_ =
      new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 12, AppPalette::ember, SymbolWeight::regular, this);
  for (SymbolView *sign : {readySign_, warningSign_}) {
    // The signs carry no accessible name of their own, because setState gives the chip a single
    // name made of title and detail.
    sign->setAccessibleName({});
    row->addWidget(sign, 0, Qt::AlignTop);
  }
  auto *texts = new QVBoxLayout;
  texts->setSpacing(2);
  title_ = composerFrameLabel(title, systemFont(11, QFont::DemiBold), AppPalette::ice, this);
  // A status line is short: it shows whole, in as many lines as the chip's width asks.
  detail_ = new LineLimitedLabel({}, 0, this);
  detail_->setTextFormat(Qt::PlainText);
  detail_->setFont(systemFont(10, QFont::Normal));
  QPalette palette = detail_->palette();
  palette.setColor(QPalette::WindowText, AppPalette::mutedText);
  detail_->setPalette(palette);
  texts->addWidget(title_);
  texts->addWidget(detail_);
  texts->addStretch(1);
  row->addLayout(texts, 1);
  // Puts the chip into a defined state before its first real update: without this call both signs
  // would stay visible side by side and the accessible name would be empty.
  setState({}, true);
}

void ReadinessChip::setState(const QString &detail, bool ready) {
  // An unchanged state returns early, since the view calls this on every store change. hasState_
  // lets the constructor's call through: ready_ already defaults to true and the detail is already
  // empty, so a comparison alone would take that first call for a repeat and never hide the
  // warning sign.
  if (hasState_ && ready == ready_ && detail == detail_->text())
    return;
  hasState_ = true;
  ready_ = ready;
  if (detail_->text() != detail) {
    detail_->setText(detail);
    detail_->updateGeometry();
  }
  readySign_->setVisible(ready);
  warningSign_->setVisible(!ready);
  setAccessibleName(title_->text() + QStringLiteral(": ") + detail);
  update();
}

QString ReadinessChip::title() const { return title_->text(); }
QString ReadinessChip::detail() const { return detail_->text(); }
QColor ReadinessChip::signColor() const { return ready_ ? AppPalette::success : AppPalette::ember; }

void ReadinessChip::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  // The half-pixel inset puts the centre of the one-pixel border on pixel centres. On the bare
  // rect, half of the stroke would fall outside the widget and be clipped.
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  painter.fillPath(shape, white(0.05));
  painter.setPen(QPen(withOpacity(signColor(), 0.2), 1));
  painter.drawPath(shape);
}

RunComposerView::RunComposerView(AppCoordinator &coordinator, QWidget *parent)
    : QWidget(parent), coordinator_(coordinator) {
  setObjectName(QStringLiteral("run_composer"));
  auto *content = new QWidget;
  auto *stack = new QVBoxLayout(content);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(18);
  stack->addWidget(buildHeader());
  basket_ = new RunComposerBasketStage(coordinator, content);
  runtime_ = new RunComposerRuntimeStage(coordinator, content);
  strategy_ = new RunComposerStrategyStage(coordinator, content);
  footer_ = new RunComposerFooterStage(coordinator, content);
  for (QWidget *stage : std::initializer_list<QWidget *>{basket_, runtime_, strategy_, footer_})
    stack->addWidget(stage);
  // A run asks the model and may cost money: Return in the ticket's entries launches nothing.
  basket_->tickersField()->setObjectName(QStringLiteral("composer_tickers"));
  basket_->startField()->setObjectName(QStringLiteral("composer_start"));
  basket_->endField()->setObjectName(QStringLiteral("composer_end"));
  stack->addStretch(1);

  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(glassPanel(content));

  // The current script is recorded before the first refresh, so that refresh finds no difference
  // and does not take the loaded script for an edit.
  seenScript_ = coordinator_.researchStore.strategyScript();
  // Runs after the header and all four stages exist, because refresh dereferences every one of
  // them without a null check. Connecting to the store comes last, so no change signal can reach a
  // half-built view.
  refresh();
  connect(&coordinator_, &ObservableStore::changed, this, &RunComposerView::refresh);
}

QWidget *RunComposerView::buildHeader() {
  auto *header = new QWidget;
  auto *column = new QVBoxLayout(header);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);

  auto *titleRow = new QHBoxLayout;
  auto *titles = new QVBoxLayout;
  titles->setSpacing(6);
  titles->addWidget(new StageSectionTitle(QStringLiteral("Ticket"), QStringLiteral("Research Ticket"), header));
  QLabel *blurb = composerFrameLabel(QStringLiteral("Research daily prices with a local or cloud model. Strategy "
                                                    "scripts apply to historical simulations separately."),
                                     systemFont(12, QFont::Normal), AppPalette::mutedText, header);
  blurb->setWordWrap(true);
  titles->addWidget(blurb);
  titleRow->addLayout(titles, 1);
  observationsTag_ =
      new InsightTag(QStringLiteral("PRICE OBSERVATIONS"), AppPalette::ocean, std::nullopt, TagStyle::solid, std::nullopt, header);
  titleRow->addWidget(observationsTag_, 0, Qt::AlignTop);
  column->addLayout(titleRow);

  auto *banners = new QHBoxLayout;
  banners->setSpacing(12);
  // Its title is the selected watchlist's name.
  basketBanner_ = new PremiumStatusBanner(QStringLiteral("Scratch Basket"), {}, AppPalette::ocean, header, ShownText::userName);
  modeBanner_ = new PremiumStatusBanner({}, {}, AppPalette::ember, header);
  banners->addWidget(basketBanner_, 1, Qt::AlignVCenter);
  banners->addWidget(modeBanner_, 1, Qt::AlignVCenter);
  column->addLayout(banners);

  // Side by side where each chip has room for its line, else on further rows.
  auto *stripHolder = new QWidget(header);
  auto *strip = new WrappingRowLayout(10, 10, stripHolder);
  strip->setContentsMargins(0, 0, 0, 0);
  strip->setTopAligned(true);
  QSizePolicy stripPolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Wrapped rows make the strip taller as it gets narrower, so the holder has to tell the outer
  // layout that its height depends on its width. Otherwise the space kept would not follow the
  // number of rows. Three chips of at least 200 need 600 pixels before gaps and margins to stand
  // in one row.
  stripPolicy.setHeightForWidth(true);
  stripHolder->setSizePolicy(stripPolicy);
  marketAccess_ = new ReadinessChip(QStringLiteral("Market Access"), stripHolder);
  researchMode_ = new ReadinessChip(QStringLiteral("Research Mode"), stripHolder);
  marketData_ = new ReadinessChip(QStringLiteral("Market Data"), stripHolder);
  for (ReadinessChip *chip : {marketAccess_, researchMode_, marketData_}) {
    chip->setMinimumWidth(kReadinessChipWidth);
    strip->addFillingWidget(chip);
  }
  column->addWidget(stripHolder);
  return header;
}

QStringList RunComposerView::resolvedTickers() const {
  return toQStrings(composerResolvedTickers(coordinator_.researchStore.tickersInput()));
}

void RunComposerView::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // Only the first show resets the baseline. Hiding the view later does not clear appeared_, so a
  // script changed while the view is hidden again still counts as a change.
  if (!appeared_) {
    // Watching starts here: the script as it stands now is not a change.
    appeared_ = true;
    seenScript_ = coordinator_.researchStore.strategyScript();
  }
}

void RunComposerView::refresh() {
  const ResearchStore &research = coordinator_.researchStore;
  const SettingsStore &settings = coordinator_.settingsStore;
  // Parsed once per refresh and handed to the basket and footer stages, so both work from the same
  // list as the count in the banner. Repeats are counted: "AAPL,aapl" gives 2.
  const std::vector<std::string> tickers = composerResolvedTickers(research.tickersInput());

  const std::optional<Watchlist> watchlist = research.currentWatchlist();
  setBannerTexts(*basketBanner_, watchlist ? QString::fromStdString(watchlist->name) : QStringLiteral("Scratch Basket"),
                 QString::number(tickers.size()) + QStringLiteral(" tracked symbols selected for the next run."));
  const ModeBannerTexts mode = modeBannerTexts(research.llmRuntime());
  setBannerTexts(*modeBanner_, mode.title, mode.subtitle);

  // Only the error severity turns this chip to its warning sign; any lesser severity still shows
  // as ready, with the message as its detail.
  marketAccess_->setState(QString::fromStdString(settings.healthStatus().message),
                          settings.healthStatus().severity != DiagnosticSeverity::error);
  researchMode_->setState(
      QString::fromStdString(researchModeDetail(research.llmRuntime(), settings.backendSecretsStatus(), settings.secrets())),
      modelReadinessOK(research.llmRuntime(), settings.backendSecretsStatus(), settings.secrets()));
  marketData_->setState(QStringLiteral("Observed daily prices with source timestamps."), true);

  basket_->refresh(tickers);
  runtime_->refresh();
  strategy_->refresh();
  footer_->refresh(tickers);

  // Every store change arrives here, so comparing the text is what singles out a script edit. The
  // baseline is updated before validation is scheduled: should scheduling publish a change of its
  // own, the nested refresh finds the texts equal and does not schedule again. It is also updated
  // before the first show, when nothing is scheduled.
  if (research.strategyScript() != seenScript_) {
    seenScript_ = research.strategyScript();
    if (appeared_)
      scheduleStrategyValidation(coordinator_);
  }
}

} // namespace lv
