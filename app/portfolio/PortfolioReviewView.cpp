// The evidence review: a thin widget over PortfolioReviewModel.
#include "app/portfolio/PortfolioReviewView.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/core/DesktopSeams.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/CollapsiblePanel.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/ReturnPress.hpp"
#include "app/portfolio/PortfolioReviewModel.hpp"
#include "app/portfolio/PortfolioReviewText.hpp"
#include "app/portfolio/PortfolioSectionWidgets.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace lv {

namespace {

// Builds the three panels of the evidence review once, then keeps them in step with
// PortfolioReviewModel. Edits and clicks go to the model, and its changed signal runs refresh(),
// which calls the exposure, risk and dividend refreshers in turn. Each record list keeps a copy of
// what it last showed and is rebuilt only when the model's records differ from it, so unrelated
// changes leave its widgets alone. The three refreshers dereference the model's state without a
// test, so they must run only after refresh() has seen showsPanels() return true.
QFont reviewHeadlineFont() { return systemFont(15, QFont::DemiBold); }

QLineEdit *reviewField(const QString &placeholder, QWidget *parent) {
  auto *field = new QLineEdit(parent);
  field->setPlaceholderText(placeholder);
  return field;
}

QFrame *reviewDivider(QWidget *parent) {
  auto *line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  return line;
}

// Passing the panel to the layout's constructor installs the layout on it, so a panel handed in
// here must not have one yet. The lists inside the collapsible sections use the same column.
QVBoxLayout *reviewPanelColumn(QWidget *panel) {
  auto *column = new QVBoxLayout(panel);
  column->setSpacing(8);
  column->setContentsMargins(0, 0, 0, 0);
  column->setAlignment(Qt::AlignTop); // full width, so wrapped lines get the height they need there
  return column;
}

// Writes what the user types straight into one string field of the model; the member pointer lets
// one helper serve all the plain text fields. It listens to textEdited, which setText() does not
// emit, so text written by a refresh never comes back as an edit.
void bindReviewField(QLineEdit *field, PortfolioReviewModel *model, std::string PortfolioReviewModel::*member) {
  QObject::connect(field, &QLineEdit::textEdited, model, [model, member](const QString &text) {
    model->edit([&](PortfolioReviewModel &m) { m.*member = text.toStdString(); });
  });
}

} // namespace

// Creates the model first, as a child of this widget, then the status lines and panels, and
// connects changed only at the end, because refresh() touches every control and all of them must
// exist by then. The title goes through mnemonicSafe because a group box reads a single "&" as a
// shortcut marker.
PortfolioReviewView::PortfolioReviewView(AppCoordinator &coordinator, QWidget *parent)
    : QGroupBox(mnemonicSafe(QStringLiteral("Portfolio evidence, risk alerts & dividends")), parent), coordinator_(coordinator),
      model_(new PortfolioReviewModel(coordinator, this)) {
  setObjectName(QStringLiteral("portfolio_evidence_review"));
  auto *column = new QVBoxLayout(this);
  column->setSpacing(12);
  column->setContentsMargins(8, 8, 8, 8);
  column->setAlignment(Qt::AlignTop); // full width, so wrapped lines get the height they need there

  busyLine_ = new QWidget(this);
  auto *busyRow = new QHBoxLayout(busyLine_);
  busyRow->setContentsMargins(0, 0, 0, 0);
  auto *spinner = new QProgressBar(busyLine_);
  // A range of 0 to 0 turns the bar into a moving busy indicator; there is no progress figure to
  // show.
  spinner->setRange(0, 0);
  spinner->setFixedWidth(60);
  spinner->setTextVisible(false);
  busyRow->addWidget(spinner);
  busyRow->addWidget(sectionCaption("Updating documented paper data\xE2\x80\xA6", busyLine_));
  busyRow->addStretch();
  column->addWidget(busyLine_);

  error_ = sectionErrorLine(this);
  column->addWidget(error_);

  placeholder_ = sectionCaption(
      "Create a named paper portfolio to review its sourced exposures, risk rules and dividend entitlement.", this);
  column->addWidget(placeholder_);

  // panels_ has to exist before the build methods run, since each of them makes its panel a child
  // of it. Hiding this one widget later hides all three panels and the dividers between them.
  panels_ = new QWidget(this);
  auto *panelColumn = new QVBoxLayout(panels_);
  panelColumn->setContentsMargins(0, 0, 0, 0);
  panelColumn->setSpacing(12);
  panelColumn->addWidget(buildExposurePanel());
  panelColumn->addWidget(reviewDivider(panels_));
  panelColumn->addWidget(buildRiskPanel());
  panelColumn->addWidget(reviewDivider(panels_));
  panelColumn->addWidget(buildDividendPanel());
  column->addWidget(panels_);

  connect(model_, &PortfolioReviewModel::changed, this, &PortfolioReviewView::refresh);
  // Nothing has emitted changed yet, so this first call sets the starting visibility and values.
  refresh();
}

// Qt can send a show event many times in the widget's life, for example after a tab switch, so
// start() is called again on each one and has to accept that.
void PortfolioReviewView::showEvent(QShowEvent *event) {
  QGroupBox::showEvent(event);
  model_->start();
}

// Lays out the fixed parts only: the exposure grid and the source list stay empty until
// refreshExposures() fills them from the model.
QWidget *PortfolioReviewView::buildExposurePanel() {
  auto *panel = new QWidget(panels_);
  QVBoxLayout *column = reviewPanelColumn(panel);
  auto *header = new QHBoxLayout;
  header->addWidget(makeLabel(QStringLiteral("Sourced exposures"), reviewHeadlineFont(), AppPalette::ice, panel));
  loadSec_ = new QPushButton(QStringLiteral("Load SEC classifications"), panel);
  importClassifications_ = new QPushButton(QStringLiteral("Import classifications JSON"), panel);
  header->addWidget(loadSec_);
  header->addWidget(importClassifications_);
  header->addStretch();
  column->addLayout(header);
  column->addWidget(sectionCaption(
      "SIC industry and business-address location from SEC submissions. Location is not geographic revenue exposure "
      "or ETF look-through. Missing/older-than-one-year metadata stays Unknown; cash is separate. Weights use the "
      "latest retained valuations.",
      panel));
  exposureGrid_ = new QGridLayout;
  column->addLayout(exposureGrid_);
  auto *sources = new QWidget;
  sourceLines_ = reviewPanelColumn(sources);
  sources_ = new CollapsiblePanel(QStringLiteral("Classification sources and retrieval dates"), QString(), false,
                                  sources, panel);
  column->addWidget(sources_);

  // The state is passed by dereference, so the click does nothing while the model has none. The
  // import button below follows the same rule.
  connect(loadSec_, &QPushButton::clicked, model_, [this] {
    if (model_->state)
      model_->loadSEC(*model_->state);
  });
  connect(importClassifications_, &QPushButton::clicked, model_, [this] {
    if (model_->state)
      model_->importClassifications(*model_->state, window());
  });
  return panel;
}

// Builds the rule form, the rule list and the journal. The form's controls write to the model at
// once, so saveRiskRule takes no arguments, and the empty rule and journal layouts are filled by
// refreshRisk().
QWidget *PortfolioReviewView::buildRiskPanel() {
  auto *panel = new QWidget(panels_);
  QVBoxLayout *column = reviewPanelColumn(panel);
  column->addWidget(
      makeLabel(QStringLiteral("Paper portfolio risk alerts"), reviewHeadlineFont(), AppPalette::ice, panel));
  auto *form = new QHBoxLayout;
  form->addWidget(makeLabel(QStringLiteral("Metric"), AppType::caption(), AppPalette::mutedText, panel));
  metric_ = new QComboBox(panel);
  metric_->setMaximumWidth(310);
  // Each entry stores its enum value as item data. Both the activated handler and refreshRisk() go
  // by that data and not by the index, so the entries can be reordered here without changing what
  // a choice means.
  for (const PortfolioRiskMetric metric : {PortfolioRiskMetric::largestPosition, PortfolioRiskMetric::cashBelow,
                                           PortfolioRiskMetric::drawdown, PortfolioRiskMetric::industryWeight,
                                           PortfolioRiskMetric::locationWeight})
    metric_->addItem(QString::fromUtf8(displayLabel(metric).data(), static_cast<qsizetype>(displayLabel(metric).size())),
                     static_cast<int>(metric));
  form->addWidget(metric_);
  threshold_ = reviewField(QStringLiteral("Threshold %"), panel);
  threshold_->setFixedWidth(90);
  form->addWidget(threshold_);
  form->addWidget(makeLabel(QStringLiteral("%"), font(), AppPalette::ice, panel));
  target_ = reviewField(QStringLiteral("Exact sourced group label"), panel);
  target_->setMaximumWidth(300);
  form->addWidget(target_);
  notify_ = new QCheckBox(QStringLiteral("Desktop notification"), panel);
  form->addWidget(notify_);
  form->addStretch();
  column->addLayout(form);
  auto *buttons = new QHBoxLayout;
  saveRule_ = new QPushButton(QStringLiteral("Save risk rule"), panel);
  checkRisk_ = new QPushButton(mnemonicSafe(QStringLiteral("Refresh & check risk")), panel);
  saveRule_->setObjectName(QStringLiteral("portfolio_save_risk_rule"));
  threshold_->setObjectName(QStringLiteral("portfolio_risk_threshold"));
  // Return in either text field acts as a press of the save button, so both fields and the button
  // have to exist before this loop.
  for (QLineEdit *entry : {threshold_, target_})
    submitOnReturn(*entry, *saveRule_);
  buttons->addWidget(saveRule_);
  buttons->addWidget(checkRisk_);
  buttons->addStretch();
  column->addLayout(buttons);
  column->addWidget(sectionCaption(
      "Rules belong to this portfolio. Checks run every five minutes while the app is open; a triggered rule requires "
      "manual rearming. Degraded/stale prices, incomplete classification coverage and insufficient drawdown history "
      "withhold the result. Drawdown uses peak-to-current retained equity, not a reconstructed backtest.",
      panel));
  ruleRows_ = new QVBoxLayout;
  column->addLayout(ruleRows_);
  auto *journal = new QWidget;
  journalLines_ = reviewPanelColumn(journal);
  journal_ = new CollapsiblePanel(QStringLiteral("Risk alert journal"), QString(), false, journal, panel);
  column->addWidget(journal_);

  // activated fires only when the user picks an entry, not when refreshRisk() sets the current
  // index, so there is no loop between view and model.
  connect(metric_, &QComboBox::activated, model_, [this](int index) {
    const auto metric = static_cast<PortfolioRiskMetric>(metric_->itemData(index).toInt());
    model_->edit([metric](PortfolioReviewModel &m) { m.metric = metric; });
  });
  // The threshold is a number in the model, so its text goes through setThresholdText and cannot
  // use bindReviewField, which copies strings.
  connect(threshold_, &QLineEdit::textEdited, model_, [this](const QString &text) { model_->setThresholdText(text); });
  bindReviewField(target_, model_, &PortfolioReviewModel::target);
  // Unlike the signals used for the other controls, toggled also fires when code changes the box.
  // The comparison drops a toggle that matches the model already, so it cannot start another round
  // of edits.
  connect(notify_, &QCheckBox::toggled, model_, [this](bool on) {
    if (model_->notify != on)
      model_->edit([on](PortfolioReviewModel &m) { m.notify = on; });
  });
  connect(saveRule_, &QPushButton::clicked, model_, &PortfolioReviewModel::saveRiskRule);
  connect(checkRisk_, &QPushButton::clicked, model_, &PortfolioReviewModel::refreshAndCheckRisk);
  return panel;
}

// Builds the lookup row, the candidate list, the declaration fields and the two actions on them.
// The five text fields are bound to model strings, so the preview and reconcile slots read their
// input from the model and never from the widgets.
QWidget *PortfolioReviewView::buildDividendPanel() {
  auto *panel = new QWidget(panels_);
  QVBoxLayout *column = reviewPanelColumn(panel);
  column->addWidget(
      makeLabel(QStringLiteral("Ordinary USD dividend reconciliation"), reviewHeadlineFont(), AppPalette::ice, panel));
  auto *lookup = new QHBoxLayout;
  ticker_ = reviewField(QStringLiteral("Ticker"), panel);
  ticker_->setFixedWidth(100);
  findCandidates_ = new QPushButton(QStringLiteral("Find Yahoo ex-dividend events"), panel);
  importDeclaration_ = new QPushButton(QStringLiteral("Import issuer declaration JSON"), panel);
  // The dates and amount below have two actions, preview and reconcile: Return there presses neither.
  ticker_->setObjectName(QStringLiteral("portfolio_dividend_ticker"));
  findCandidates_->setObjectName(QStringLiteral("portfolio_find_dividends"));
  submitOnReturn(*ticker_, *findCandidates_);
  lookup->addWidget(ticker_);
  lookup->addWidget(findCandidates_);
  lookup->addWidget(importDeclaration_);
  lookup->addStretch();
  column->addLayout(lookup);
  auto *candidates = new QWidget;
  candidateRows_ = reviewPanelColumn(candidates);
  candidatePanel_ = new CollapsiblePanel(QStringLiteral("Provider candidates \u2014 no automatic cash credit"),
                                         QString(), false, candidates, panel);
  column->addWidget(candidatePanel_);
  auto *dates = new QHBoxLayout;
  exDate_ = reviewField(QStringLiteral("Ex-date YYYY-MM-DD"), panel);
  paidAt_ = reviewField(QStringLiteral("Payment YYYY-MM-DD"), panel);
  perShare_ = reviewField(QStringLiteral("Issuer USD / ex-date share"), panel);
  dates->addWidget(exDate_);
  dates->addWidget(paidAt_);
  dates->addWidget(perShare_);
  column->addLayout(dates);
  issuerURL_ = reviewField(QStringLiteral("Issuer declaration HTTPS URL"), panel);
  column->addWidget(issuerURL_);
  column->addWidget(sectionCaption(
      "Yahoo candidates may be adjusted and provide no payment date. Confirm the issuer amount on the historical share "
      "basis and its payment date. Only past ordinary USD cash dividends are supported; special dividends, due bills "
      "and withholding are not inferred. Recorded date-only entries use the declared day; executed trades use New "
      "York exchange dates.",
      panel));
  auto *actions = new QHBoxLayout;
  previewButton_ = new QPushButton(QStringLiteral("Preview eligible shares"), panel);
  reconcileButton_ = new QPushButton(QStringLiteral("Reconcile paper dividend"), panel);
  actions->addWidget(previewButton_);
  actions->addWidget(reconcileButton_);
  actions->addStretch();
  column->addLayout(actions);
  preview_ = makeLabel(QString(), font(), AppPalette::ice, panel);
  // Lets the user select and copy the preview text with mouse or keyboard; a plain label allows
  // neither.
  preview_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  column->addWidget(preview_);
  reconciledLines_ = new QVBoxLayout;
  column->addLayout(reconciledLines_);

  bindReviewField(ticker_, model_, &PortfolioReviewModel::ticker);
  bindReviewField(exDate_, model_, &PortfolioReviewModel::exDate);
  bindReviewField(paidAt_, model_, &PortfolioReviewModel::paidAt);
  bindReviewField(perShare_, model_, &PortfolioReviewModel::perShare);
  bindReviewField(issuerURL_, model_, &PortfolioReviewModel::issuerURL);
  connect(findCandidates_, &QPushButton::clicked, model_, &PortfolioReviewModel::findDividendCandidates);
  connect(importDeclaration_, &QPushButton::clicked, model_, [this] { model_->importDividend(window()); });
  connect(previewButton_, &QPushButton::clicked, model_, &PortfolioReviewModel::previewEntitlement);
  connect(reconcileButton_, &QPushButton::clicked, model_, &PortfolioReviewModel::reconcileDeclaration);
  return panel;
}

// Returns the eight fixed buttons followed by the Rearm and Delete buttons of the current rule
// rows. The result is a snapshot: refreshRisk() replaces the row buttons when the rules change, so
// do not keep these pointers across a refresh.
std::vector<QPushButton *> PortfolioReviewView::operateButtons() const {
  std::vector<QPushButton *> buttons = {loadSec_,          importClassifications_, saveRule_,      checkRisk_,
                                        findCandidates_,   importDeclaration_,     previewButton_, reconcileButton_};
  buttons.insert(buttons.end(), ruleButtons_.begin(), ruleButtons_.end());
  return buttons;
}

void PortfolioReviewView::refresh() {
  const PortfolioReviewModel &m = *model_;
  // The busy line and the error are updated before the early return below, so they still show
  // while the panels are hidden.
  busyLine_->setVisible(m.busy);
  showSectionError(error_, m.error);
  const bool panelsShown = m.showsPanels();
  placeholder_->setVisible(!panelsShown);
  panels_->setVisible(panelsShown);
  // This return protects the refreshers, which dereference m.state. The hidden panels keep their
  // old content and catch up on the next refresh that shows them.
  if (!panelsShown)
    return;
  refreshExposures();
  refreshRisk();
  refreshDividends();
}

// Updates the weight table and then the list of classification sources. The two are compared
// separately, because weights can change while the classifications behind them stay the same.
void PortfolioReviewView::refreshExposures() {
  const PortfolioReviewModel &m = *model_;
  // Loading from the SEC needs at least one position to look up, while an import is possible with
  // an empty book.
  loadSec_->setEnabled(!m.busy && !m.state->positions.empty());
  importClassifications_->setEnabled(!m.busy);
  const std::vector<SourcedExposure> exposures = m.exposures();
  // Labels are recreated only when the number of rows changes. Going from three rows to four
  // clears the grid and makes sixteen labels; three rows with new weights keep their twelve labels
  // and only get new text.
  if (exposures.size() != exposureRows_.size()) {
    clearSectionLayout(exposureGrid_);
    exposureRows_.clear();
    for (int row = 0; row < static_cast<int>(exposures.size()); ++row) {
      std::array<QLabel *, 4> labels{};
      for (int c = 0; c < 4; ++c) {
        // The outer columns, dimension and tickers, are muted captions; label and weight between
        // them use the body font.
        const bool caption = c == 0 || c == 3;
        labels[static_cast<std::size_t>(c)] =
            makeLabel(QString(), caption ? AppType::caption() : font(), caption ? AppPalette::mutedText : AppPalette::ice,
                      panels_);
        exposureGrid_->addWidget(labels[static_cast<std::size_t>(c)], row, c);
      }
      exposureRows_.push_back(labels);
    }
  }
  for (std::size_t row = 0; row < exposures.size(); ++row) {
    const std::vector<std::string> cells = exposureCells(exposures[row]);
    // Reads exactly four cells per row, so exposureCells() must return at least four strings and
    // has to stay in step with the four labels made above.
    for (std::size_t c = 0; c < 4; ++c) {
      const QString text = QString::fromStdString(cells[c]);
      if (exposureRows_[row][c]->text() != text)
        exposureRows_[row][c]->setText(text);
    }
  }
  // This compares optionals: no classifications at all and an empty list count as different. At
  // first both sides may be empty optionals, and then there is nothing to build.
  if (shownClassifications_ == m.state->classifications)
    return;
  // Stored before the check for a missing list, so that when the classifications disappear the old
  // lines are cleared once and the next refresh stops at the comparison.
  shownClassifications_ = m.state->classifications;
  clearSectionLayout(sourceLines_);
  if (!m.state->classifications)
    return;
  for (const HoldingClassification &classification : *m.state->classifications) {
    sourceLines_->addWidget(sectionCaption(classificationCaption(classification), sources_->panelContent()));
    const std::optional<std::string> link = classificationSourceLink(classification);
    // A classification without an acceptable https address still gets its caption line, but no
    // button.
    if (!link)
      continue;
    auto *button = new QPushButton(mnemonicSafe(classificationLinkText(classification)),
                                   sources_->panelContent());
    button->setFlat(true);
    button->setFont(AppType::caption());
    // Strict mode makes QUrl reject a malformed address where the tolerant default would try to
    // repair it.
    const QUrl url(QString::fromStdString(*link), QUrl::StrictMode);
    // The URL is captured by value, since the click comes long after this loop and its record
    // reference are gone.
    connect(button, &QPushButton::clicked, this,
            [this, url] { urlOpenerOf(coordinator_.dependencies()).openUrl(url); });
    sourceLines_->addWidget(button, 0, Qt::AlignLeading);
  }
}

// Syncs the rule form, then rebuilds the rule rows and the journal if their records changed.
// Button states are set again on every call, because busy can change while the rules do not.
void PortfolioReviewView::refreshRisk() {
  const PortfolioReviewModel &m = *model_;
  // findData returns -1 for a metric that is not in the list, which leaves the box with no
  // selection.
  metric_->setCurrentIndex(metric_->findData(static_cast<int>(m.metric)));
  bool parsedOk = false;
  const double shown = QLocale().toDouble(threshold_->text(), &parsedOk);
  // Compares numbers and not text, so typing is not overwritten while it still means the same
  // value. With 12.5 in the model, "12.50" parses to 12.5 and stays; text that does not parse, or
  // gives another number, is replaced by "12.5" in the user's locale.
  if (!parsedOk || shown != m.threshold)
    threshold_->setText(QLocale().toString(m.threshold, 'g', 15));
  // For the other metrics the field is only hidden. Its text stays in step with the model, so it
  // is there again when an exposure metric is chosen.
  target_->setVisible(isExposureMetric(m.metric));
  syncSectionField(target_, m.target);
  {
    // setChecked would emit toggled, and this value comes from the model, so the signal is held
    // back for the length of this block.
    const QSignalBlocker blocker(notify_);
    notify_->setChecked(m.notify);
  }
  saveRule_->setEnabled(!m.busy);
  checkRisk_->setEnabled(!m.busy);
  if (shownRules_ != m.state->riskRules) {
    shownRules_ = m.state->riskRules;
    clearSectionLayout(ruleRows_);
    // The stored pointers belong to the rows just cleared, so they must go together with them,
    // before the loop further down uses the list.
    ruleButtons_.clear();
    if (m.state->riskRules) {
      for (const PortfolioRiskRule &rule : *m.state->riskRules) {
        auto *row = new QWidget(panels_);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto *texts = new QVBoxLayout;
        texts->addWidget(makeLabel(QString::fromStdString(riskRuleHeadline(rule)), font(), AppPalette::ice, row));
        texts->addWidget(sectionCaption(riskRuleCheckLine(rule), row));
        if (rule.lastError)
          texts->addWidget(makeLabel(QString::fromStdString(*rule.lastError), AppType::caption(), AppPalette::ember, row));
        line->addLayout(texts);
        line->addStretch();
        auto *rearm = new QPushButton(QStringLiteral("Rearm"), row);
        // Only a rule that has triggered, and so is no longer armed, can be rearmed.
        rearm->setEnabled(!rule.armed && !m.busy);
        auto *remove = new QPushButton(QStringLiteral("Delete"), row);
        holdFromReturn(*remove);
        remove->setEnabled(!m.busy);
        line->addWidget(rearm);
        line->addWidget(remove);
        // The id is copied for the handlers because rule refers into the model's list, which may
        // be replaced before a click arrives.
        const std::string id = rule.id;
        connect(rearm, &QPushButton::clicked, model_, [this, id] { model_->rearmRule(id); });
        connect(remove, &QPushButton::clicked, model_, [this, id] { model_->deleteRule(id); });
        // Keep this order and add both buttons for every rule: the loop below finds a rule's
        // buttons purely by position.
        ruleButtons_.push_back(rearm);
        ruleButtons_.push_back(remove);
        ruleRows_->addWidget(row);
      }
    }
  }
  // Enabled states follow busy without a rebuild: each row's buttons come in (Rearm, Delete) pairs.
  for (std::size_t i = 0; i + 1 < ruleButtons_.size(); i += 2) {
    // Half the button index is the rule index: buttons 4 and 5 belong to rule 2. shownRules_ can
    // be dereferenced here because ruleButtons_ has entries only when it was built from a present
    // list.
    const bool armed = (*shownRules_)[i / 2].armed;
    ruleButtons_[i]->setEnabled(!armed && !m.busy);
    ruleButtons_[i + 1]->setEnabled(!m.busy);
  }
  if (shownHits_ == m.state->riskHits)
    return;
  shownHits_ = m.state->riskHits;
  clearSectionLayout(journalLines_);
  if (m.state->riskHits)
    for (const PortfolioRiskHit &hit : *m.state->riskHits)
      journalLines_->addWidget(sectionCaption(riskHitLine(hit), journal_->panelContent(), true));
}

// Copies the five form fields from the model, then updates the candidates, the preview and the
// reconciled list, each on its own condition.
void PortfolioReviewView::refreshDividends() {
  const PortfolioReviewModel &m = *model_;
  syncSectionField(ticker_, m.ticker);
  syncSectionField(exDate_, m.exDate);
  syncSectionField(paidAt_, m.paidAt);
  syncSectionField(perShare_, m.perShare);
  syncSectionField(issuerURL_, m.issuerURL);
  for (QPushButton *button : {findCandidates_, importDeclaration_, previewButton_, reconcileButton_})
    button->setEnabled(!m.busy);
  // The model's candidates are a plain vector while the shown copy is optional. An empty optional
  // means nothing was built yet, so the first pass always rebuilds, even for an empty list.
  if (!shownCandidates_ || *shownCandidates_ != m.candidates) {
    shownCandidates_ = m.candidates;
    rebuildCandidates();
  }
  // The label is hidden when there is no preview, and its text is emptied too, so an old result
  // cannot reappear.
  preview_->setVisible(m.preview.has_value());
  preview_->setText(m.preview ? QString::fromStdString(*m.preview) : QString());
  if (shownReconciled_ == m.state->reconciledDividends)
    return;
  shownReconciled_ = m.state->reconciledDividends;
  clearSectionLayout(reconciledLines_);
  if (m.state->reconciledDividends)
    for (const DividendReconciliation &reconciliation : *m.state->reconciledDividends)
      reconciledLines_->addWidget(sectionCaption(reconciledDividendLine(reconciliation), panels_, true));
}

// Replaces all candidate rows. It walks the model's list backwards, so the last record stands at
// the top. refreshDividends() calls it only when the candidates differ from those shown.
void PortfolioReviewView::rebuildCandidates() {
  const PortfolioReviewModel &m = *model_;
  clearSectionLayout(candidateRows_);
  for (auto event = m.candidates.rbegin(); event != m.candidates.rend(); ++event) {
    auto *row = new QWidget(candidatePanel_->panelContent());
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(sectionCaption(dividendCandidateLine(*event), row));
    auto *use = new QPushButton(QStringLiteral("Use ex-date"), row);
    // The handler keeps its own copy of the event, because the model may hold another candidate
    // list by the time of the click.
    const MarketDividend chosen = *event;
    connect(use, &QPushButton::clicked, model_, [this, chosen] { model_->useCandidateExDate(chosen); });
    line->addWidget(use);
    line->addStretch();
    candidateRows_->addWidget(row);
  }
}

} // namespace lv
