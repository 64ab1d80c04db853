// The tray panel: watchlist, market-access health, the lead thesis, active alerts, quick actions, quit.
#include "app/shell/MenuBarExtraContent.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/core/AppCoordinatorResearch.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/ReturnPress.hpp"
#include "app/kit/SurfacePainter.hpp"
#include "app/research/DeskValues.hpp"
#include "app/shell/ShellValues.hpp"
#include "core/foundation/Fmt.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace lv {

namespace {

// Builds a narrow panel once, as a stack of rows, and from then on only rewrites the texts,
// colours and symbols in place. The constructor calls the build functions, which fill the label
// pointers, and only then connects the coordinator's changed signal to refresh() and calls it
// once, because refresh() uses those pointers without checking them. Values flow from the stores
// through refresh() into the labels. Clicks flow the other way, into the scene actions or into
// tasks spawned on the coordinator. Qt's parent tree owns the widgets, so the stored pointers are
// plain references into it.
QString extraText(const std::string &text) { return QString::fromStdString(text); }
QString extraText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The panel lies outside the main window's theme: plain system colours for the status dot and capsule.
const QColor kGreen(52, 199, 89);
const QColor kOrange(255, 149, 0);
const QColor kRed(255, 59, 48);

// Key of the dynamic property that holds a symbol's name. A pixmap cannot tell which symbol it was
// drawn from, so showSymbol() writes the name here and arrowSymbol() and alertsSymbol() read it
// back.
const char *const kSymbolProperty = "lvSymbol";

QFont headlineFont() { return systemFont(13, QFont::DemiBold); }
QFont calloutFont() { return systemFont(12, QFont::Normal); }
QFont captionFont() { return systemFont(11, QFont::Normal); }
QFont caption2Font() { return systemFont(10, QFont::Normal); }

// There is no default label, so a compiler that warns about unhandled enumerators can point at a
// newly added severity. The return after the switch gives any value outside the cases the same
// muted colour as info.
QColor healthColorFor(DiagnosticSeverity severity) {
  switch (severity) {
  case DiagnosticSeverity::info:
    return AppPalette::mutedText;
  case DiagnosticSeverity::success:
    return kGreen;
  case DiagnosticSeverity::warning:
    return kOrange;
  case DiagnosticSeverity::error:
    return kRed;
  }
  return AppPalette::mutedText;
}

// A decorative symbol as a label's pixmap, its name kept for whoever asks which one is shown.
void showSymbol(QLabel *label, const QString &name, int size, const QColor &color) {
  // Drawn at the label's own pixel ratio, so the symbol stays sharp on a high-density screen.
  label->setPixmap(symbolPixmap(name, size, color, SymbolWeight::regular, label->devicePixelRatioF()));
  // Set together with the pixmap, so the stored name cannot drift from the picture; change symbols
  // through this function rather than with setPixmap().
  label->setProperty(kSymbolProperty, name);
}

QLabel *extraSymbolLabel(QWidget *parent) {
  auto *label = new QLabel(parent);
  label->setAccessibleName(QString());
  return label;
}

// The fixed square of 8 by 8 is what makes drawEllipse(rect()) a circle. The colour is read only
// while painting, so setColor() has to ask for a repaint. A new dot has no valid colour until
// refresh() gives it one.
class Dot final : public QWidget {
public:
  explicit Dot(QWidget *parent) : QWidget(parent) { setFixedSize(8, 8); }
  void setColor(const QColor &color) {
    color_ = color;
    update();
  }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    painter.drawEllipse(rect());
  }

private:
  QColor color_;
};

// The panel's main stack has no spacing, so the gap around the line comes from this holder: 4
// above, 1 for the line and 4 below make 9 pixels in all.
QWidget *divider(QWidget *parent) {
  auto *holder = new QWidget(parent);
  auto *padding = new QVBoxLayout(holder);
  padding->setContentsMargins(0, 4, 0, 4);
  auto *line = new QFrame(holder);
  line->setFixedHeight(1);
  // Without this a child widget does not paint its palette's Window colour, and the line would not
  // show.
  line->setAutoFillBackground(true);
  QPalette palette = line->palette();
  palette.setColor(QPalette::Window, AppSurface::borderStrong);
  line->setPalette(palette);
  padding->addWidget(line);
  return holder;
}

QPushButton *panelButton(const QString &title, const QString &symbol, const char *identifier, QWidget *parent) {
  auto *button = new QPushButton(title, parent);
  button->setObjectName(identifier);
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setIcon(QIcon(symbolPixmap(symbol, 14, AppPalette::ice, SymbolWeight::regular, button->devicePixelRatioF())));
  button->setIconSize(QSize(14, 14));
  button->setFont(calloutFont());
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The colours are placed as %1 for the normal state and %2 for the disabled one, which Run
  // Research Now shows while research is blocked. darker(140) divides the colour's brightness by
  // 1.4, so a value of 210 becomes 150.
  button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; background: transparent; "
                                       "padding: 3px 0; color: %1; } QPushButton:disabled { color: %2; }")
                            .arg(AppPalette::ice.name(), AppPalette::mutedText.darker(140).name()));
  return button;
}

// Installs the layout on the holder, which must not have one yet, since a widget takes a single
// layout. The horizontal margin is used left and right, the vertical one above and below.
QHBoxLayout *paddedRow(QWidget *holder, int spacing, int horizontal, int vertical) {
  auto *row = new QHBoxLayout(holder);
  row->setContentsMargins(horizontal, vertical, horizontal, vertical);
  row->setSpacing(spacing);
  return row;
}

} // namespace

// The capsule starts without arrow, text or tint; setAction() supplies all three, and refresh()
// calls it before it shows the lead block.
ActionCapsule::ActionCapsule(QWidget *parent) : QWidget(parent) {
  setObjectName("panel_lead_action");
  QHBoxLayout *row = paddedRow(this, 3, 6, 2);
  arrow_ = extraSymbolLabel(this);
  label_ = makeLabel(QString(), captionFont(), AppPalette::ice, this);
  row->addWidget(arrow_, 0, Qt::AlignVCenter);
  row->addWidget(label_, 0, Qt::AlignVCenter);
  // Keeps the capsule at its size hint, so the tinted ground hugs the action's name instead of
  // stretching along the row.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// One test chooses both the tint and the arrow, so the two cannot disagree. The labels repaint
// themselves when they change, but the ground is painted from tint_ in paintEvent(), hence the
// update() at the end.
void ActionCapsule::setAction(RecommendationAction action) {
  const bool up = pointsUp(action);
  tint_ = up ? kGreen : kRed;
  showSymbol(arrow_, up ? QStringLiteral("arrow.up.right") : QStringLiteral("arrow.down.right"), 10, tint_);
  label_->setText(extraText(toRaw(action)).toUpper());
  styleLabel(label_, captionFont(), tint_);
  update();
}

QString ActionCapsule::text() const { return label_->text(); }
QString ActionCapsule::arrowSymbol() const { return arrow_->property(kSymbolProperty).toString(); }

void ActionCapsule::paintEvent(QPaintEvent *) {
  SurfaceLook look;
  // Half the height gives fully round ends at any font size: a capsule 20 pixels high gets a
  // radius of 10.
  look.cornerRadius = height() / 2.0;
  // The ground uses the tint at 18 percent opacity, so the arrow and the name in the full tint
  // stand out from it.
  look.fill = withOpacity(tint_, 0.18);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paintSurface(painter, rect(), look);
}

MenuBarExtraContent::MenuBarExtraContent(const SceneContext &context, QWidget *parent)
    : QWidget(parent), context_(context) {
  setObjectName("menu_bar_extra");
  // The panel paints its own dark ground, so its light text reads whatever hosts it.
  setAutoFillBackground(true);
  QPalette ground = palette();
  // All three groups are set because Qt switches to the Inactive one when the window loses focus;
  // a group left out would take its colours from the host's palette.
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    ground.setColor(group, QPalette::Window, AppPalette::carbon);
    ground.setColor(group, QPalette::WindowText, AppPalette::ice);
  }
  setPalette(ground);
  auto *stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  stack->addWidget(buildHeader());
  stack->addWidget(divider(this));
  stack->addWidget(buildHealth());
  stack->addWidget(buildLead());
  stack->addWidget(buildAlerts());
  stack->addWidget(divider(this));
  stack->addWidget(buildActions());
  stack->addWidget(divider(this));
  stack->addWidget(buildFooter());
  // With this panel as the receiver, Qt drops the connection when the panel is destroyed, so a
  // later change cannot reach deleted labels.
  connect(&context_.coordinator, &ObservableStore::changed, this, &MenuBarExtraContent::refresh);
  refresh();
}

QWidget *MenuBarExtraContent::buildHeader() {
  auto *header = new QWidget(this);
  auto *row = new QHBoxLayout(header);
  row->setContentsMargins(12, 4, 12, 0);
  row->addWidget(new IllustrationView("brand-monogram", QSize(28, 28), header), 0, Qt::AlignVCenter);
  row->addWidget(makeLabel("Lumbrevault", headlineFont(), AppPalette::ice, header), 0, Qt::AlignVCenter);
  // The stretch takes up the free width and pushes the watchlist's name to the right edge.
  row->addStretch(1);
  watchlist_ = makeLabel(QString(), captionFont(), AppPalette::mutedText, header);
  watchlist_->setObjectName("panel_watchlist");
  row->addWidget(watchlist_, 0, Qt::AlignVCenter);
  return header;
}

QWidget *MenuBarExtraContent::buildHealth() {
  auto *holder = new QWidget(this);
  QHBoxLayout *row = paddedRow(holder, 8, 12, 4);
  auto *dot = new Dot(holder);
  // Kept as a plain QWidget because Dot is local to this source file and the header cannot name
  // it. refresh() casts it back with static_cast, which is valid only while a Dot is what gets
  // stored here.
  healthDot_ = dot;
  row->addWidget(dot, 0, Qt::AlignVCenter);
  health_ = makeLabel(QString(), calloutFont(), AppPalette::ice, holder);
  health_->setObjectName("panel_health");
  row->addWidget(health_, 0, Qt::AlignVCenter);
  row->addStretch(1);
  return holder;
}

QWidget *MenuBarExtraContent::buildLead() {
  // The lead thesis has a widget of its own, so that refresh() can hide all its labels with one
  // call and the stack closes the gap.
  lead_ = new QWidget(this);
  lead_->setObjectName("panel_lead_thesis");
  auto *stack = new QVBoxLayout(lead_);
  stack->setContentsMargins(12, 4, 12, 4);
  stack->setSpacing(2);
  auto *first = new QHBoxLayout;
  first->setSpacing(6);
  QFont bold = calloutFont();
  bold.setWeight(QFont::Bold);
  leadTicker_ = makeLabel(QString(), bold, AppPalette::ice, lead_);
  leadTicker_->setObjectName("panel_lead_ticker");
  leadAction_ = new ActionCapsule(lead_);
  leadConfidence_ = makeLabel(QString(), captionFont(), AppPalette::mutedText, lead_);
  leadConfidence_->setObjectName("panel_lead_confidence");
  first->addWidget(leadTicker_, 0, Qt::AlignVCenter);
  first->addWidget(leadAction_, 0, Qt::AlignVCenter);
  first->addWidget(leadConfidence_, 0, Qt::AlignVCenter);
  first->addStretch(1);
  stack->addLayout(first);
  // The reasoning may be of any length; the limit of two lines keeps it from pushing the rows
  // below out of place.
  leadReasoning_ = new LineLimitedLabel(QString(), 2, lead_);
  leadReasoning_->setObjectName("panel_lead_reasoning");
  styleLabel(leadReasoning_, captionFont(), AppPalette::mutedText);
  stack->addWidget(leadReasoning_);
  return lead_;
}

QWidget *MenuBarExtraContent::buildAlerts() {
  auto *holder = new QWidget(this);
  QHBoxLayout *row = paddedRow(holder, 8, 12, 4);
  alertsSymbol_ = extraSymbolLabel(holder);
  alertsSymbol_->setObjectName("panel_alerts_symbol");
  row->addWidget(alertsSymbol_, 0, Qt::AlignVCenter);
  alerts_ = makeLabel(QString(), calloutFont(), AppPalette::ice, holder);
  alerts_->setObjectName("panel_alerts");
  row->addWidget(alerts_, 0, Qt::AlignVCenter);
  row->addStretch(1);
  return holder;
}

QWidget *MenuBarExtraContent::buildActions() {
  auto *holder = new QWidget(this);
  auto *stack = new QVBoxLayout(holder);
  stack->setContentsMargins(12, 0, 12, 0);
  stack->setSpacing(4);
  // These references name the objects behind the context, not locals of this function, so the
  // click handlers below may capture them and use them after it has returned.
  SceneActions &actions = context_.actions;
  AppCoordinator &coordinator = context_.coordinator;
  QPushButton *research =
      panelButton("Open Research Lab", "doc.text.magnifyingglass", "panel_open_research_lab", holder);
  connect(research, &QPushButton::clicked, this, [&actions] { actions.openMainWindowAndSelect(SidebarItem::dashboard); });
  runResearch_ = panelButton("Run Research Now", "play.fill", "panel_run_research", holder);
  holdFromReturn(*runResearch_);
  connect(runResearch_, &QPushButton::clicked, this, &MenuBarExtraContent::runResearchNow);
  QPushButton *recheck = panelButton("Refresh Market Access", "arrow.clockwise", "panel_refresh_market_access", holder);
  // The check runs as a task of the coordinator, not of the panel, and its result is dropped here.
  // The health row shows whatever severity the settings store holds at the next refresh().
  connect(recheck, &QPushButton::clicked, this,
          [&coordinator] { coordinator.tasks().spawn(ignoringResult(coordinator.refreshHealthStatus())); });
  stack->addWidget(research);
  stack->addWidget(runResearch_);
  stack->addWidget(recheck);
  return holder;
}

QWidget *MenuBarExtraContent::buildFooter() {
  auto *holder = new QWidget(this);
  auto *stack = new QVBoxLayout(holder);
  stack->setContentsMargins(12, 6, 12, 6);
  stack->setSpacing(4);
  stack->addWidget(makeLabel("Research only. Not investment advice.", caption2Font(), AppPalette::mutedText, holder));
  auto *quit = new QPushButton("Quit Lumbrevault", holder);
  quit->setObjectName("panel_quit");
  quit->setFlat(true);
  quit->setFont(calloutFont());
  // Qt maps CTRL to the Command key on macOS, so this one sequence gives the usual quit key on
  // each desktop.
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  quit->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; background: transparent; "
                                     "padding: 3px 0; color: %1; }")
                          .arg(AppPalette::ice.name()));
  SceneActions &actions = context_.actions;
  // Quitting ends the event loop; the application then tears the coordinator down.
  connect(quit, &QPushButton::clicked, this, [&actions] { actions.quit(); });
  stack->addWidget(quit);
  return holder;
}

// isVisibleTo() asks whether the block would show if the panel did. isVisible() would be false for
// as long as the panel itself is closed, even with a lead thesis present.
QWidget *MenuBarExtraContent::leadBlock() const { return lead_->isVisibleTo(this) ? lead_ : nullptr; }

QString MenuBarExtraContent::alertsSymbol() const { return alertsSymbol_->property(kSymbolProperty).toString(); }

// Rewrites every row from the stores without looking at what changed, so it can run any number of
// times and in any state.
void MenuBarExtraContent::refresh() {
  const AppCoordinator &coordinator = context_.coordinator;
  const ResearchStore &research = coordinator.researchStore;
  const auto watchlist = research.currentWatchlist();
  watchlist_->setText(watchlist ? extraText(watchlist->name) : QStringLiteral("No watchlist"));

  // The dot's colour and the text beside it both come from this one reading, so they describe the
  // same state.
  const DiagnosticSeverity severity = coordinator.settingsStore.healthStatus().severity;
  healthColor_ = healthColorFor(severity);
  static_cast<Dot *>(healthDot_)->setColor(healthColor_);
  health_->setText(extraText(marketAccessText(severity)));

  if (const Recommendation *lead = leadRecommendation(research.recommendations())) {
    leadTicker_->setText(extraText(lead->ticker));
    leadAction_->setAction(lead->action);
    leadConfidence_->setText(extraText(Fmt::percentValue(static_cast<double>(lead->confidence), 0)));
    leadReasoning_->setText(extraText(lead->reasoning));
    lead_->show();
  } else {
    // The labels keep the texts of the last thesis while hidden, so ask leadBlock() whether there
    // is one rather than reading the ticker.
    lead_->hide();
  }

  // One count decides both symbol and text: 0 shows the plain bell, 1 or more the bell with a
  // badge.
  const std::size_t active = activeAlertCount(research.priceAlerts());
  showSymbol(alertsSymbol_, active == 0 ? QStringLiteral("bell") : QStringLiteral("bell.badge"), 13,
             AppPalette::mutedText);
  alerts_->setText(extraText(activeAlertsText(active)));

  // A blocker carries the reason as text: it disables the button and becomes its tooltip. Without
  // one the button is enabled again, so a lifted blocker takes effect at the next change.
  const auto blocker = nativeResearchBlocker(coordinator);
  runResearch_->setEnabled(!blocker);
  runResearch_->setToolTip(blocker ? extraText(*blocker) : QStringLiteral("Run price-observation research"));
}

// The page is asked for before the task is spawned, so the Research Lab is already selected when
// the run begins.
void MenuBarExtraContent::runResearchNow() {
  AppCoordinator &coordinator = context_.coordinator;
  context_.actions.openMainWindowAndSelect(SidebarItem::dashboard);
  coordinator.tasks().spawn(runResearch(coordinator));
}

} // namespace lv
