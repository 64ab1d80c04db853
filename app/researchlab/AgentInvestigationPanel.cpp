// The agent panel's controls and report blocks. Every text that came from a model or a saved run is
// shown as plain text.
#include "app/researchlab/AgentInvestigationPanel.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/core/DesktopSeams.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/ReturnPress.hpp"
#include "app/researchlab/LabForm.hpp"
#include "app/researchlab/ResearchLabController.hpp"
#include "app/researchlab/ResearchLabText.hpp"
#include "app/selection/SelectionLabText.hpp"
#include "core/notebook/AgentEvidenceRecords.hpp"
#include "core/selection/SelectionRecords.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace lv {

namespace {

// Display text only: the limits named here are not read by any code in the panel, so they must be
// kept in step by hand with whatever enforces them.
constexpr const char *kAgentPanelNote =
    "Seven bounded roles: filings, market, context, bull, bear, critic and synthesis. First-pass claims are "
    "grounded to the frozen snapshot; critic and synthesis see only accepted claims. Maximum 4,200 output tokens "
    "and two minutes. Cloud calls may incur provider charges.";

// The consensus box's tinted rounded background.
class ConsensusBackdrop final : public QWidget {
public:
  using QWidget::QWidget;

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The tint comes from the palette, so it follows a light or dark theme. setAlphaF replaces any
    // alpha the role already has, which keeps the fill at 8 percent whatever the theme supplies.
    QColor tint = palette().color(QPalette::PlaceholderText);
    tint.setAlphaF(0.08);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(shape, tint);
  }
};

// Lays out one report's consensus from top to bottom. The missing and minority lines come back as
// optionals and take no row when absent; the two status lines and the detail are added without a
// check, so an empty string there still gets its label.
QWidget *consensusBlock(const AgentConsensusReport &consensus, QWidget *parent) {
  auto *box = new ConsensusBackdrop(parent);
  auto *column = new QVBoxLayout(box);
  column->setContentsMargins(10, 10, 10, 10);
  column->setSpacing(6);
  auto *head = new QHBoxLayout();
  head->addWidget(labText(consensusTitle(consensus), LabTextStyle::headline, box));
  head->addStretch(1);
  QLabel *advisory = labText(std::string("Advisory only"), LabTextStyle::caption, box);
  makeLabDimmed(*advisory);
  head->addWidget(advisory);
  column->addLayout(head);
  column->addWidget(labText(consensusCountsLine(consensus), LabTextStyle::body, box));
  column->addWidget(labText(consensusCoverageLine(consensus), LabTextStyle::body, box));
  if (const auto missing = consensusMissingLine(consensus)) {
    QLabel *line = labText(*missing, LabTextStyle::body, box);
    makeLabOrange(*line);
    column->addWidget(line);
  }
  if (const auto minority = consensusMinorityLine(consensus))
    column->addWidget(labText(*minority, LabTextStyle::body, box));
  // The loop runs over pointers because an initializer list of strings would copy both of them.
  for (const std::string *status : {&consensus.modelIndependenceStatus, &consensus.calibrationStatus}) {
    QLabel *line = labText(*status, LabTextStyle::caption, box);
    makeLabOrange(*line);
    column->addWidget(line);
  }
  QLabel *detail = labText(consensus.detail, LabTextStyle::caption, box);
  makeLabDimmed(*detail);
  column->addWidget(detail);
  return box;
}

// The replies sit behind a toggle that starts closed. All of their labels are built at once, even
// if the group is never opened; opening only changes visibility. The open state lives in these
// widgets, so a rebuild of the reports closes the group again.
QWidget *rawResponsesBlock(const std::map<std::string, std::string> &responses, QWidget *parent) {
  auto *group = new QWidget(parent);
  auto *column = new QVBoxLayout(group);
  column->setContentsMargins(0, 0, 0, 0);
  auto *toggle = new QToolButton(group);
  toggle->setText(QStringLiteral("Raw provider responses \u00b7 untrusted audit material"));
  toggle->setCheckable(true);
  toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toggle->setArrowType(Qt::RightArrow);
  toggle->setAutoRaise(true);
  auto *content = new QWidget(group);
  auto *inner = new QVBoxLayout(content);
  inner->setContentsMargins(12, 0, 0, 0);
  // std::map iterates in ascending key order, as the group lists them.
  for (const auto &[key, reply] : responses) {
    inner->addWidget(labText(key, LabTextStyle::headline, content));
    QLabel *text = labText(reply, LabTextStyle::captionMono, content);
    text->setWordWrap(true);
    makeLabSelectable(*text);
    inner->addWidget(text);
  }
  content->setVisible(false);
  // Using content as the context object ties the connection to its lifetime, so the lambda cannot
  // run after content has been destroyed. The arrow and the visibility start out matching the
  // unchecked toggle, since no signal fires until the first click.
  QObject::connect(toggle, &QToolButton::toggled, content, [toggle, content](bool open) {
    toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    content->setVisible(open);
  });
  column->addWidget(toggle);
  column->addWidget(content);
  return group;
}

// Shows the claim, its status and figures, then one link for each cited fact that can be found.
// The run pointer may be null, as the panel passes on whatever the controller holds, and it is
// used only while the block is built.
QWidget *claimBlock(const SourcedClaim &claim, const std::string &ticker, const SelectionRun *run, UrlOpener &opener,
                    QWidget *parent) {
  auto *block = new QWidget(parent);
  auto *column = new QVBoxLayout(block);
  column->setContentsMargins(0, 4, 0, 4);
  column->setSpacing(2);
  QLabel *headline = labText(claimHeadline(claim), LabTextStyle::body, block);
  headline->setWordWrap(true);
  column->addWidget(headline);
  QLabel *status = labText(claim.status, LabTextStyle::caption, block);
  makeLabDimmed(*status);
  column->addWidget(status);
  for (const ResearchFigure &figure : claim.figures)
    column->addWidget(labText(figureLine(figure), LabTextStyle::caption, block));
  for (const std::string &id : claim.factIDs) {
    // The fact is looked up by ticker as well as id. An id that yields no fact is left out without
    // a note, so a claim can show fewer links than it has citations.
    const SelectionFact *fact = linkedFact(run, ticker, id);
    if (fact == nullptr)
      continue;
    // Strict mode makes QUrl reject a malformed address instead of repairing it, so a bad source
    // becomes an invalid, empty URL and not a guess at what was meant.
    column->addWidget(new LabFactLink(QString::fromStdString(factLinkText(*fact)),
                                      QUrl(QString::fromStdString(fact->sourceURL), QUrl::StrictMode), opener, block));
  }
  return block;
}

} // namespace

// The link keeps its own copy of the URL but only a reference to the opener, which therefore has
// to outlive every link. The text is forced to plain, so nothing in a fact's text can act as
// markup.
LabFactLink::LabFactLink(const QString &text, QUrl url, UrlOpener &opener, QWidget *parent)
    : QLabel(parent), url_(std::move(url)), opener_(opener) {
  setTextFormat(Qt::PlainText);
  setText(text);
  QFont small = font();
  // pointSizeF returns -1 for a font sized in pixels, and scaling that would give an invalid size.
  // Such a font is treated as 10 points and ends at 8.5; a 12 point font ends at 10.2.
  small.setPointSizeF((small.pointSizeF() > 0 ? small.pointSizeF() : 10) * 0.85);
  small.setUnderline(true);
  setFont(small);
  QPalette tinted = palette();
  tinted.setColor(QPalette::WindowText, tinted.color(QPalette::Link));
  setPalette(tinted);
  setCursor(Qt::PointingHandCursor);
  setToolTip(plainToolTip(url_.toString()));
}

void LabFactLink::activate() { opener_.openUrl(url_); }

void LabFactLink::mouseReleaseEvent(QMouseEvent *event) {
  // Acts on release, and only inside the label, so a press can be called off by dragging away
  // before letting go.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    activate();
  QLabel::mouseReleaseEvent(event);
}

AgentInvestigationPanel::AgentInvestigationPanel(ResearchLabController &lab, QWidget *parent)
    : QWidget(parent), lab_(lab) {
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  provider_ = labPicker(QStringLiteral("Optional agent provider"), *column, this);
  provider_->addItem(QStringLiteral("Local MLX"), QString::fromUtf8(kLabLocalProvider));
  provider_->addItem(QStringLiteral("OpenAI \u00b7 sends facts and question"), QString::fromUtf8(kLabCloudProvider));
  // Connected after the items are in place: adding the first item to an empty combo box moves the
  // index from -1 to 0, and with the slot attached that would overwrite the controller's provider
  // before refresh has read it.
  connect(provider_, &QComboBox::currentIndexChanged, this,
          [this] { lab_.provider = provider_->currentData().toString().toStdString(); });
  QLabel *note = labText(std::string(kAgentPanelNote), LabTextStyle::caption, this);
  makeLabDimmed(*note);
  column->addWidget(note);

  auto *row = new QHBoxLayout();
  investigate_ = new QPushButton(QStringLiteral("Investigate sourced snapshot"), this);
  investigate_->setObjectName(QStringLiteral("lab_investigate"));
  holdFromReturn(*investigate_);
  connect(investigate_, &QPushButton::clicked, this, [this] { lab_.investigate(); });
  progress_ = new QProgressBar(this);
  // An equal minimum and maximum of 0 puts the bar in its busy mode, since the investigation
  // reports no measurable progress here.
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setMaximumSize(64, 12);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  connect(cancel_, &QPushButton::clicked, this, [this] { lab_.cancelInvestigation(); });
  row->addWidget(investigate_);
  row->addWidget(progress_);
  row->addWidget(cancel_);
  row->addStretch(1);
  column->addLayout(row);

  reports_ = new QWidget(this);
  reportColumn_ = new QVBoxLayout(reports_);
  reportColumn_->setContentsMargins(0, 0, 0, 0);
  reportColumn_->setSpacing(10);
  column->addWidget(reports_);
  refresh();
}

void AgentInvestigationPanel::refresh() {
  // Any stored value other than the cloud provider is shown as Local MLX, so the picker always has
  // one of its two entries to select.
  selectLabItem(*provider_, QString::fromStdString(lab_.provider == kLabCloudProvider ? kLabCloudProvider
                                                                                      : kLabLocalProvider));
  const bool running = lab_.isInvestigating();
  // Needs a chosen run and no investigation under way; together with the Cancel button's
  // visibility this keeps just one of the two actions on offer.
  investigate_->setEnabled(!running && lab_.run() != nullptr);
  progress_->setVisible(running);
  cancel_->setVisible(running);
  // Controls update on every call, but blocks are rebuilt only when a counter has moved, which
  // preserves text selections and opened groups. The runs counter matters too, because fact links
  // are resolved against the chosen run. Both remembered values start at UINT64_MAX, so the first
  // call rebuilds for counters that start low.
  if (shownReports_ == lab_.reportsGeneration && shownRuns_ == lab_.runsGeneration)
    return;
  shownReports_ = lab_.reportsGeneration;
  shownRuns_ = lab_.runsGeneration;
  rebuildReports();
}

void AgentInvestigationPanel::rebuildReports() {
  // takeAt only detaches the layout item, so the widget and the item each need deleting; otherwise
  // old blocks would stay as children of the report area. Deletion is immediate, so this must not
  // be called from inside an event handler of one of those blocks.
  while (QLayoutItem *item = reportColumn_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  UrlOpener &opener = urlOpenerOf(lab_.coordinator().dependencies());
  const SelectionRun *run = lab_.run();
  // Each report becomes one block in a fixed order: consensus, warnings, raw replies, claims. The
  // two optional parts are tested before they are dereferenced, and an empty list of reports
  // leaves the area blank.
  for (const AgentResearchReport &report : lab_.reports) {
    auto *block = new QWidget(reports_);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    if (report.consensus)
      column->addWidget(consensusBlock(*report.consensus, block));
    for (const std::string &warning : report.warnings) {
      QLabel *line = labText(warning, LabTextStyle::body, block);
      line->setWordWrap(true);
      makeLabOrange(*line);
      column->addWidget(line);
    }
    if (report.rawResponses)
      column->addWidget(rawResponsesBlock(*report.rawResponses, block));
    for (const SourcedClaim &claim : report.claims)
      column->addWidget(claimBlock(claim, report.ticker, run, opener, block));
    reportColumn_->addWidget(block);
  }
}

} // namespace lv
