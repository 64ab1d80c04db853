// The first-run guide: four steps over a dimmed window, the step motion, and the finish that hides it for good.
#include "app/onboarding/OnboardingView.hpp"

#include "app/core/AppCoordinator.hpp"
#include "app/core/AppCoordinatorOnboarding.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/Motion.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/SurfacePainter.hpp"
#include "app/onboarding/OnboardingSteps.hpp"
#include "core/foundation/UserDefaults.hpp"

#include <QCheckBox>
#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>

namespace lv {

// Shows a four-step guide whose position is kept in the defaults store rather than in a member.
// The step buttons go through setCurrentStep, which writes the step and calls refreshStep; that
// reads it back to set the texts, the buttons, the capsules and the step's own widgets. An
// animated change pictures the step column before and after the rebuild, and a spring slides the
// two pictures over the real widgets. The button on the last step calls launch, which needs the
// stored acknowledgement, starts the swell and spawns a delayed task that ends in
// completeOnboarding.
QHBoxLayout *boundedRow(QWidget *widget) {
  auto *row = new QHBoxLayout();
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(widget, 1);
  row->addStretch(0);
  return row;
}

const PremiumButtonStyle &onboardingPrimaryStyle() {
  static const PremiumButtonStyle style{AppPalette::accent, AppPalette::ocean};
  return style;
}

namespace {

struct OnboardingStepText {
  const char *illustration;
  const char *title;
  const char *subtitle;
};

// Indexed by displayIndex(), so the order has to match the switch in refreshStepContent and the
// last index has to equal kOnboardingLastStep.
constexpr std::array<OnboardingStepText, 4> kOnboardingSteps = {{
    {"onboarding-welcome", "Choose Your Research Model",
     "Select on-device inference or OpenAI. Research uses observed prices and preserves its sources."},
    {"onboarding-connect", "Set Up Market Access",
     "Choose how Lumbrevault will collect data and synthesize theses. Keys are stored locally first, then checked "
     "before they are treated as ready."},
    {"onboarding-research", "Define Your Universe",
     "Create a watchlist of tickers you want tracked. This becomes the basket for evidence, replay, alerts, and "
     "portfolio follow-through."},
    {"onboarding-trust", "Accountability Check",
     "Lumbrevault produces research artifacts, not advice. Confirm the limits before opening the desk."},
}};
constexpr QSize kOnboardingCardMinimum{700, 480};
constexpr int kOnboardingRailWidth = 240;
constexpr int kOnboardingCardRadius = 16;
constexpr int kCapsuleFadeMs = 250;
constexpr Spring kStepSpring{0.35, 0.9};
constexpr Spring kLaunchSpring{0.2, 0.45};
constexpr qreal kLaunchSwellScale = 1.1;

// The stored step may be any 64-bit number, so Back and Next stay at a limit instead of
// overflowing. Testing only the exact limits is enough for the deltas of 1 and -1 used here; a
// larger delta could still overflow.
std::int64_t saturatedStep(std::int64_t step, int delta) {
  if (delta > 0 && step == std::numeric_limits<std::int64_t>::max())
    return step;
  if (delta < 0 && step == std::numeric_limits<std::int64_t>::min())
    return step;
  return step + delta;
}

// "%02d" of the step + 1; the largest step shows its own number rather than overflow.
QString stepNumberText(std::int64_t step) {
  // Step 0 shows "01" and step 3 shows "04". The number is not clamped as the texts are, so a
  // stored step of 7 shows "08" beside the texts of the fourth step.
  const std::int64_t shown = saturatedStep(step, 1);
  char text[32];
  std::snprintf(text, sizeof text, "%02lld", static_cast<long long>(shown));
  return QString::fromLatin1(text);
}

// The card's two columns on their own fills, clipped to the rounded card.
class OnboardingCard final : public QWidget {
public:
  explicit OnboardingCard(QWidget *parent) : QWidget(parent) {
    setObjectName("onboarding_card");
    setMinimumSize(kOnboardingCardMinimum);
  }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset puts the centre of the one-pixel outline inside the widget, so its
    // edges are not cut off.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kOnboardingCardRadius,
                         kOnboardingCardRadius);
    // The clip rounds the corners of the two square fills. It is lifted before the outline is
    // drawn, since it would cut away the outer half of the stroke.
    painter.setClipPath(shape);
    painter.fillRect(rect(), AppPalette::deep);
    painter.fillRect(QRect(0, 0, kOnboardingRailWidth, height()), AppPalette::carbon);
    painter.setClipping(false);
    painter.setPen(QPen(withOpacity(Qt::white, 0.12), 1));
    painter.drawPath(shape);
  }
};

// Draws its widget scaled about the centre, spilling over the widget's own bounds as a shadow would.
class SwellEffect final : public QGraphicsEffect {
public:
  explicit SwellEffect(QObject *parent) : QGraphicsEffect(parent) {}
  void setScale(qreal scale) {
    if (scale == scale_)
      return;
    scale_ = scale;
    // Tells the effect system that boundingRectFor now gives another answer; without it the grown
    // picture would be cut to the old bounds.
    updateBoundingRect();
    update();
  }
  QRectF boundingRectFor(const QRectF &rect) const override {
    // A scale below 1 keeps the full source bounds. At 1.1 a source 200 wide gets bounds 220 wide,
    // 10 more on each side.
    const qreal grown = std::max<qreal>(scale_, 1);
    const QSizeF size = rect.size() * grown;
    return QRectF(rect.center() - QPointF(size.width() / 2, size.height() / 2), size);
  }

protected:
  void draw(QPainter *painter) override {
    // At rest the source is drawn directly, which avoids the detour through a pixmap and its
    // smoothing.
    if (scale_ == 1) {
      drawSource(painter);
      return;
    }
    QPoint offset;
    // Offset and centre are both asked for in logical coordinates, so they agree with each other
    // in the transform below.
    const QPixmap picture = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    const QPointF centre = sourceBoundingRect(Qt::LogicalCoordinates).center();
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // These three calls act on the picture in reverse order: the centre moves to the origin, the
    // scaling happens there, and the centre moves back. Scaling alone would push the button away
    // from its place.
    painter->translate(centre);
    painter->scale(scale_, scale_);
    painter->translate(-centre);
    painter->drawPixmap(offset, picture);
    painter->restore();
  }

private:
  qreal scale_ = 1;
};

// The widget and its children over a clear ground (grab() would lay the palette's window colour under it).
QPixmap pictureOf(QWidget &widget) {
  const qreal ratio = widget.devicePixelRatioF();
  // Allocated in device pixels: at a ratio of 2, a 300 by 200 widget gives a 600 by 400 picture,
  // which still draws as 300 by 200 once the ratio is set on it.
  QPixmap picture(widget.size() * ratio);
  picture.setDevicePixelRatio(ratio);
  picture.fill(Qt::transparent);
  widget.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
  return picture;
}

} // namespace

OnboardingStepTransition::OnboardingStepTransition(QWidget *parent) : QWidget(parent) {
  setObjectName("onboarding_step_transition");
  // Clicks reach the new step beneath; only the picture moves.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // An explicit hide keeps the overlay hidden when its parent is shown; start() brings it up.
  hide();
}

void OnboardingStepTransition::start(const QPixmap &leaving, const QRect &leavingArea, const QPixmap &arriving,
                                     const QRect &arrivingArea) {
  // The two steps can differ in height and position, so the overlay covers both areas and each
  // picture keeps its own offset. If the old step starts at y 100 and the new one at y 80, the
  // overlay starts at 80 and the offsets are 20 and 0.
  const QRect area = leavingArea.united(arrivingArea);
  setGeometry(area);
  leaving_ = leaving;
  arriving_ = arriving;
  leavingAt_ = leavingArea.topLeft() - area.topLeft();
  arrivingAt_ = arrivingArea.topLeft() - area.topLeft();
  // The first paint then shows the old step exactly where it stood.
  progress_ = 0;
  raise();
  show();
  update();
}

void OnboardingStepTransition::setProgress(qreal progress) {
  progress_ = progress;
  update();
}

void OnboardingStepTransition::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  // The real step lies beneath, already the new one: the column's own ground hides it.
  painter.fillRect(rect(), AppPalette::deep);
  // Only the opacity is clamped; the offsets follow the raw progress, so a spring that overshoots
  // still moves the pictures. At width 400 and progress 0.25 the old step is at -100 with opacity
  // 0.75, the new one at 300 with opacity 0.25.
  const qreal shown = std::clamp<qreal>(progress_, 0, 1);
  painter.setOpacity(1 - shown);
  painter.drawPixmap(QPointF(leavingAt_) + QPointF(leavingOffset(), 0), leaving_);
  painter.setOpacity(shown);
  painter.drawPixmap(QPointF(arrivingAt_) + QPointF(arrivingOffset(), 0), arriving_);
}

Async<void> OnboardingTasks::launch(AppCoordinator &coordinator, QPointer<OnboardingView> view) {
  // The view may be deleted during this wait, so the weak pointer is tested only afterwards. The
  // coordinator is held by plain reference and has to outlive the task.
  co_await coordinator.tasks().sleep(kOnboardingLaunchDelay);
  if (view)
    view->completeOnboarding();
}

OnboardingStepIndicator::OnboardingStepIndicator(QWidget *parent)
    : QWidget(parent), fade_(new QVariantAnimation(this)) {
  setObjectName("onboarding_step_indicator");
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(3);
  for (std::size_t i = 0; i < from_.size(); ++i)
    from_[i] = targetColor(static_cast<int>(i));
  fade_->setStartValue(0.0);
  fade_->setEndValue(1.0);
  fade_->setDuration(kCapsuleFadeMs);
  fade_->setEasingCurve(easeOutCurve());
  connect(fade_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void OnboardingStepIndicator::setStep(std::int64_t step) {
  if (step == step_)
    return;
  // An interrupted change starts from the colours on screen.
  for (std::size_t i = 0; i < from_.size(); ++i)
    from_[i] = capsuleColor(static_cast<int>(i));
  // The colours above have to be sampled first, because capsuleColor depends on both step_ and the
  // running fade. With reduced motion the fade stays stopped and the capsules take their target
  // colours at the next paint.
  step_ = step;
  fade_->stop();
  if (!reduceMotion())
    fade_->start();
  update();
}

QColor OnboardingStepIndicator::targetColor(int index) const {
  return index < litCount() ? AppPalette::accent : withOpacity(AppPalette::steel, 0.35);
}

QColor OnboardingStepIndicator::capsuleColor(int index) const {
  // from_ counts only while the fade runs; a stopped fade gives the resting colour.
  if (fade_->state() != QAbstractAnimation::Running)
    return targetColor(index);
  return blendColors(from_[static_cast<std::size_t>(index)], targetColor(index), fade_->currentValue().toReal());
}

int OnboardingStepIndicator::litCount() const {
  const auto count = static_cast<std::int64_t>(kOnboardingSteps.size());
  // Clamped before narrowing, so a huge stored step cannot wrap in the int. Step -1 or lower
  // lights none, step 0 lights one, and step 3 or higher lights all four.
  return static_cast<int>(std::clamp<std::int64_t>(step_, -1, count - 1) + 1);
}

QSize OnboardingStepIndicator::sizeHint() const { return {200, 3}; }

void OnboardingStepIndicator::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  constexpr int kSpacing = 6;
  const int count = static_cast<int>(kOnboardingSteps.size());
  // Four capsules share what three gaps leave: a width of 418 gives (418 - 18) / 4 = 100 each,
  // starting at 0, 106, 212 and 318.
  const qreal width = (this->width() - kSpacing * (count - 1)) / static_cast<qreal>(count);
  for (int i = 0; i < count; ++i) {
    painter.setBrush(capsuleColor(i));
    painter.drawRoundedRect(QRectF(i * (width + kSpacing), 0, width, height()), height() / 2.0, height() / 2.0);
  }
}

OnboardingView::OnboardingView(AppCoordinator &coordinator, OnboardingPresentation presentation, QWidget *parent)
    : QWidget(parent), coordinator_(coordinator), presentation_(std::move(presentation)),
      defaults_(*coordinator.dependencies().defaults) {
  setObjectName("onboarding_view");
  ensureKitResources();

  card_ = new OnboardingCard(this);
  auto *row = new QHBoxLayout(card_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  auto *rail = new QWidget(card_);
  rail->setFixedWidth(kOnboardingRailWidth);
  auto *railColumn = new QVBoxLayout(rail);
  railColumn->setSpacing(16);
  railColumn->addStretch(1);
  // Left empty here; refreshStep puts the illustration in and replaces it, while the slot keeps
  // its place above the number.
  illustrationSlot_ = new QVBoxLayout();
  railColumn->addLayout(illustrationSlot_);
  stepNumber_ = makeLabel({}, systemFont(64, QFont::Bold), withOpacity(AppPalette::steel, 0.18), rail);
  stepNumber_->setObjectName("onboarding_step_number");
  stepNumber_->setAlignment(Qt::AlignCenter);
  railColumn->addWidget(stepNumber_);
  railColumn->addStretch(1);
  row->addWidget(rail);

  auto *right = new QWidget(card_);
  auto *column = new QVBoxLayout(right);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  indicator_ = new OnboardingStepIndicator(right);
  auto *indicatorRow = new QHBoxLayout();
  indicatorRow->setContentsMargins(32, 28, 32, 20);
  indicatorRow->addWidget(indicator_);
  column->addLayout(indicatorRow);
  // Together with the equal stretch after the step column this centres the column, so its top
  // moves when a step's height changes.
  column->addStretch(1);

  stepColumn_ = new QWidget(right);
  stepColumn_->setObjectName("onboarding_step_column");
  auto *content = new QVBoxLayout(stepColumn_);
  content->setContentsMargins(32, 0, 32, 0);
  content->setSpacing(16);
  // Created under `right`, but the content layout moves the texts and the step content into
  // stepColumn_, which is why a picture of that one widget holds the whole step.
  title_ = makeLabel({}, systemFont(26, QFont::DemiBold), AppPalette::ice, right);
  title_->setObjectName("onboarding_title");
  subtitle_ = makeLabel({}, systemFont(15, QFont::Normal), AppPalette::mutedText, right);
  subtitle_->setObjectName("onboarding_subtitle");
  subtitle_->setWordWrap(true);
  subtitle_->setMaximumWidth(360);
  stepContent_ = new QWidget(right);
  stepContent_->setObjectName("onboarding_step_content");
  stepContentLayout_ = new QVBoxLayout(stepContent_);
  stepContentLayout_->setContentsMargins(0, 0, 0, 0);
  content->addWidget(title_);
  content->addLayout(boundedRow(subtitle_));
  content->addWidget(stepContent_);
  column->addWidget(stepColumn_);
  column->addStretch(1);
  // Kept out of the layout so that start() can place it freely. It shares its parent with
  // stepColumn_, so the column's geometry can be passed to it unconverted.
  transition_ = new OnboardingStepTransition(right);

  auto *buttons = new QHBoxLayout();
  buttons->setContentsMargins(32, 0, 32, 28);
  buttons->setSpacing(14);
  back_ = new PremiumButton("Back", PremiumGhostButtonStyle{}, right);
  back_->setObjectName("onboarding_back");
  skip_ = new PremiumButton("Skip", PremiumGhostButtonStyle{}, right);
  skip_->setObjectName("onboarding_skip");
  next_ = new PremiumButton("Next", onboardingPrimaryStyle(), right);
  next_->setObjectName("onboarding_next");
  getStarted_ = new PremiumButton("Open Lumbrevault", onboardingPrimaryStyle(), right);
  getStarted_->setObjectName("onboarding_get_started");
  buttons->addWidget(back_);
  buttons->addStretch(1);
  buttons->addWidget(skip_);
  buttons->addWidget(next_);
  buttons->addWidget(getStarted_);
  column->addLayout(buttons);
  row->addWidget(right, 1);

  stepMotion_ = new SpringAnimator(kStepSpring, 1, this);
  connect(stepMotion_, &SpringAnimator::changed, this, [this] { transition_->setProgress(stepMotion_->value()); });
  // The overlay hides the real step until the spring comes to rest, then gives way to it.
  connect(&stepMotion_->animation(), &QAbstractAnimation::finished, transition_, &QWidget::hide);
  launchSwell_ = new SpringAnimator(kLaunchSpring, 1, this);
  auto *swell = new SwellEffect(getStarted_);
  // The button takes ownership of the effect.
  getStarted_->setGraphicsEffect(swell);
  connect(launchSwell_, &SpringAnimator::changed, this, [this, swell] { swell->setScale(launchSwell_->value()); });

  connect(back_, &QAbstractButton::clicked, this, [this] { setCurrentStep(saturatedStep(currentStep(), -1), true); });
  connect(next_, &QAbstractButton::clicked, this, [this] { setCurrentStep(saturatedStep(currentStep(), 1), true); });
  connect(skip_, &QAbstractButton::clicked, this, [this] { setCurrentStep(kOnboardingLastStep, true); });
  connect(getStarted_, &QAbstractButton::clicked, this, [this] { launch(); });
  // Both stores can change on any step, so these two handlers also run while the widgets of the
  // other steps are null.
  connect(&coordinator_.settingsStore, &ObservableStore::changed, this, [this] { refreshKeyState(); });
  connect(&coordinator_.researchStore, &ObservableStore::changed, this, [this] { refreshRuntime(); });

  // Has to come last: it uses the labels, buttons, slot and indicator created above.
  refreshStep();
}

std::int64_t OnboardingView::currentStep() const { return defaults_.integerValue(kOnboardingStepKey).value_or(0); }

int OnboardingView::displayIndex() const {
  // Keeps the index inside the table of texts: -2 gives 0 and 9 gives 3.
  return static_cast<int>(std::clamp<std::int64_t>(currentStep(), 0, kOnboardingLastStep));
}

QSize OnboardingView::sizeHint() const {
  // As large as the window allows: the backdrop covers all of it.
  return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
}

void OnboardingView::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.fillRect(rect(), withOpacity(Qt::black, 0.5));
  // Each ring is inset further than the one before, and the overlaps add up to a darker middle. At
  // the sides rings 0 to 3 reach 8, 6, 4 and 2 pixels past the card; below it they reach from 28
  // down to 21, so the shadow seems to fall downwards.
  const QRect area = card_->geometry().adjusted(-8, 0, 8, 28);
  // A soft shadow under the card.
  for (int ring = 0; ring < 8; ++ring)
    painter.fillRect(area.adjusted(ring * 2, ring * 3, -ring * 2, -ring), withOpacity(Qt::black, 0.04));
}

// An ignored press would pass on to the parent widget; accepting it keeps clicks on the backdrop
// from the window beneath.
void OnboardingView::mousePressEvent(QMouseEvent *event) { event->accept(); }

void OnboardingView::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // Only an empty draft is filled from the stored key, so showing the guide again does not replace
  // one already there. The field exists only on the key step, hence the null test.
  if (apiKeyDraft_.empty()) {
    apiKeyDraft_ = coordinator_.settingsStore.secrets().openAIKey;
    if (keyField_)
      keyField_->setText(QString::fromStdString(apiKeyDraft_));
    refreshKeyState();
  }
  placeCard();
}

void OnboardingView::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  placeCard();
}

bool OnboardingView::eventFilter(QObject *watched, QEvent *event) {
  // disclaimer_ is null while another step is shown. Returning true ends the handling of the
  // release here, so the label does not process it too.
  if (disclaimer_ && watched == disclaimerText_ && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
    disclaimer_->toggle();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void OnboardingView::placeCard() {
  QSize size = card_->minimumSizeHint().expandedTo(kOnboardingCardMinimum);
  // Wrapped lines need more height at the card's width than its plain minimum tells.
  if (card_->hasHeightForWidth())
    size.setHeight(std::max(size.height(), card_->heightForWidth(size.width())));
  size = size.boundedTo(this->size());
  // In a 1200 by 800 view, a 700 by 480 card lands at 250, 160.
  card_->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
  // The view paints the shadow from the card's geometry, so it has to repaint whenever the card
  // moves.
  update();
}

qreal OnboardingView::launchScale() const { return launchSwell_->value(); }

void OnboardingView::setCurrentStep(std::int64_t step, bool animated) {
  // A hidden column or an unchanged step has nothing to slide, so the change is then made without
  // motion.
  const bool moving = animated && !reduceMotion() && step != currentStep() && stepColumn_->isVisible();
  QPixmap leaving;
  // Area and picture are taken before refreshStep, which deletes the old step's widgets.
  const QRect leavingArea = stepColumn_->geometry();
  if (moving)
    leaving = pictureOf(*stepColumn_);
  // Written before the refresh, because refreshStep takes the step from the defaults and not from
  // an argument.
  defaults_.set(kOnboardingStepKey, step);
  refreshStep();
  if (!moving)
    return;
  // Lay the new step out now, so its picture is the one that will stand there.
  stepContent_->layout()->activate();
  stepColumn_->layout()->activate();
  stepColumn_->parentWidget()->layout()->activate();
  transition_->start(leaving, leavingArea, pictureOf(*stepColumn_), stepColumn_->geometry());
  // Puts the spring back to the start, also when an earlier motion is still under way; the new
  // pictures then travel the full distance.
  stepMotion_->jumpTo(0);
  stepMotion_->animateTo(1);
}

void OnboardingView::refreshStep() {
  const std::int64_t step = currentStep();
  const OnboardingStepText &text = kOnboardingSteps[static_cast<std::size_t>(displayIndex())];
  // Compared by name, so a refresh that keeps the same illustration does not rebuild it.
  if (!illustration_ || illustration_->name() != text.illustration) {
    delete illustration_;
    illustration_ = new IllustrationView(text.illustration, QSize(150, 150), this);
    illustration_->setObjectName("onboarding_illustration");
    illustrationSlot_->addWidget(illustration_, 0, Qt::AlignCenter);
  }
  stepNumber_->setText(stepNumberText(step));
  indicator_->setStep(step);
  title_->setText(text.title);
  subtitle_->setText(text.subtitle);
  // Visibility follows the raw step: a negative one shows Skip and Next without Back, and one
  // above 3 shows Back and "Open Lumbrevault". Next and "Open Lumbrevault" are never shown
  // together.
  back_->setVisible(step >= 1);
  skip_->setVisible(step < kOnboardingLastStep);
  next_->setVisible(step < kOnboardingLastStep);
  getStarted_->setVisible(step >= kOnboardingLastStep);
  getStarted_->setEnabled(defaults_.boolValue(kOnboardingAcknowledgedKey).value_or(false));
  refreshStepContent();
}

void OnboardingView::refreshStepContent() {
  const std::int64_t step = currentStep();
  // A refresh of the same step keeps its widgets and what they hold. contentBuilt_ is needed as
  // well, because a stored step of -1 would equal the initial shownContentStep_ and leave the area
  // unbuilt.
  if (contentBuilt_ && step == shownContentStep_)
    return;
  contentBuilt_ = true;
  shownContentStep_ = step;
  // Deleting a layout item does not delete its widget, so both are deleted. This happens at once,
  // so a button inside the area must not get here directly from its own click; the universe step
  // queues its change for that reason.
  while (QLayoutItem *item = stepContentLayout_->takeAt(0)) {
    if (QWidget *widget = item->widget())
      delete widget;
    delete item;
  }
  // The widgets behind these pointers went with the old area. They are cleared before the new step
  // is built, so store signals and the event filter meet null rather than a deleted widget.
  runtimeArea_ = nullptr;
  keyField_ = nullptr;
  saveKey_ = nullptr;
  storedLocally_ = nullptr;
  storedLocallySymbol_ = nullptr;
  keyError_ = nullptr;
  disclaimer_ = nullptr;
  disclaimerText_ = nullptr;
  acknowledgeHint_ = nullptr;
  auto *area = new QWidget(stepContent_);
  auto *layout = new QVBoxLayout(area);
  layout->setContentsMargins(0, 0, 0, 0);
  stepContentLayout_->addWidget(area);
  switch (step) {
  case 0:
    buildModeStep(layout);
    break;
  case 1:
    buildKeyStep(layout);
    break;
  case 2:
    buildUniverseStep(layout);
    break;
  case 3:
    buildDisclaimerStep(layout);
    break;
  default:
    break;   // a stored step outside the four shows no interactive area
  }
}

void OnboardingView::launch() {
  // A second click during the delay finds launchBurst_ set and spawns no second task. The
  // acknowledgement is read again from the defaults, so launching does not rest on the button's
  // enabled state alone.
  if (launchBurst_ || !defaults_.boolValue(kOnboardingAcknowledgedKey).value_or(false))
    return;
  launchBurst_ = true;
  launchSwell_->animateTo(kLaunchSwellScale);
  coordinator_.tasks().spawn(OnboardingTasks::launch(coordinator_, QPointer<OnboardingView>(this)));
}

void OnboardingView::completeOnboarding() {
  // The guide starts from its first step if it is ever shown again.
  defaults_.set(kOnboardingStepKey, std::int64_t{0});
  // Copies the guide's own acknowledgement to a separate key, with false standing in for a missing
  // value.
  defaults_.set("hasAcknowledgedDisclaimer", defaults_.boolValue(kOnboardingAcknowledgedKey).value_or(false));
  coordinator_.settingsStore.hasCompletedOnboarding.set(true);
  defaults_.set("hasCompletedOnboarding", true);
  coordinator_.tasks().spawn(recordOnboardingCompleted(coordinator_));
  // Dismissed last, once the finished state has been stored.
  presentation_.setPresented(false);
}

} // namespace lv
