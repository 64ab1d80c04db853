// A glass panel whose header (chevron, upper-case title, trailing note) shows or hides the caller's content.
#include "app/kit/CollapsiblePanel.hpp"

#include "app/kit/FocusRing.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/ReturnPress.hpp"

#include <QAccessibleActionInterface>
#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace lv {

namespace {

// One spring drives opening and closing: a header click or setExpanded() reaches applyExpanded(),
// which stores the state and animates or jumps the spring, and the spring's changes run
// applyProgress(). That turns the chevron and passes the progress to a box whose height follows
// it, so the layout resizes the panel while the content slides. The header is one button made of a
// painted chevron and two labels, and the panel paints the focus ring around it.
constexpr int kChevronSize = 10;

// Holds the content and reveals `progress` of it (with the gap above it), its bottom edge on its
// own bottom edge, so the content slides down from the top as the progress grows.
class RevealBox final : public QWidget {
public:
  // The content becomes a child of the box, which then owns it by Qt's parent rule. A null content
  // is accepted and leaves only the gap to reveal.
  RevealBox(QWidget *content, QWidget *parent) : QWidget(parent), content_(content) {
    if (content_)
      content_->setParent(this);
    // The layout must give the box exactly the height it asks for, and ask for it at the real
    // width, since wrapping content gets taller as it gets narrower.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }

  void setProgress(qreal progress) {
    // Only the undershoot is cut off. A value above 1 is kept for the height, so the spring's
    // overshoot shows as a slight stretch, while the opacity below is held to 0..1.
    progress_ = std::max<qreal>(progress, 0);
    if (content_) {
      const qreal opacity = std::clamp<qreal>(progress_, 0, 1);
      if (opacity >= 1) {
        // Qt deletes the effect here, so fully open content paints directly instead of through an
        // offscreen image.
        content_->setGraphicsEffect(nullptr);
      } else {
        // The fade's effect is reused from step to step. The content's graphics effect belongs to
        // this box: one of another kind set by the caller is deleted and replaced.
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(content_->graphicsEffect());
        if (!effect) {
          effect = new QGraphicsOpacityEffect(content_);
          content_->setGraphicsEffect(effect);
        }
        effect->setOpacity(opacity);
      }
    }
    // The new height takes hold only when the layout next runs, and resizeEvent() then places the
    // content again.
    updateGeometry();
    placeContent();
  }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    // Gap and content open together: at a progress of 0.5, content 200 px high gives 100 px plus
    // half the gap.
    return static_cast<int>(std::round(progress_ * (kCollapsibleSpacing + contentHeight(width))));
  }
  QSize sizeHint() const override {
    const int width = content_ ? content_->sizeHint().width() : 0;
    return {width, heightForWidth(width)};
  }
  QSize minimumSizeHint() const override {
    return {content_ ? content_->minimumSizeHint().width() : 0, 0};
  }

protected:
  bool event(QEvent *event) override {
    // The box has no layout of its own, so a change in the content's size hint arrives as this
    // event. Without it the box would keep a height that no longer fits.
    if (event->type() == QEvent::LayoutRequest) {
      updateGeometry();
      placeContent();
    }
    return QWidget::event(event);
  }
  void resizeEvent(QResizeEvent *event) override {
    QWidget::resizeEvent(event);
    placeContent();
  }

private:
  int contentHeight(int width) const {
    if (!content_)
      return 0;
    return content_->hasHeightForWidth() ? content_->heightForWidth(width) : content_->sizeHint().height();
  }

  void placeContent() {
    if (!content_)
      return;
    const int height = contentHeight(width());
    // The content keeps its full height and the box clips its top. With content of 200 px and,
    // say, a gap of 10, half open the box is 105 px high and the content starts at -95; fully open
    // it starts at 10, below the gap.
    content_->setGeometry(0, this->height() - height, width(), height);
  }

  QWidget *content_;
  qreal progress_ = 0;
};

} // namespace

QString collapsibleHeaderLabel(const QString &title, const QString &subtitle, bool expanded) {
  const QString state = expanded ? QCoreApplication::translate("CollapsiblePanel", "Expanded")
                                 : QCoreApplication::translate("CollapsiblePanel", "Collapsed");
  return title + QStringLiteral(". ") + subtitle + QStringLiteral(". ") + state;
}

QString collapsibleHeaderHint(bool expanded) {
  return QCoreApplication::translate("CollapsiblePanel", "Double-tap to ") +
         (expanded ? QCoreApplication::translate("CollapsiblePanel", "collapse")
                   : QCoreApplication::translate("CollapsiblePanel", "expand"));
}

CollapsibleHeader::CollapsibleHeader(const QString &title, const QString &subtitle, QWidget *parent)
    : QAbstractButton(parent), titleSource_(title), subtitleSource_(subtitle) {
  pressOnReturn(*this);
  ensureKitAccessibility();
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  // This empty widget only reserves the chevron's place in the row; paintEvent() draws the glyph
  // at its position.
  chevronSlot_ = new QWidget(this);
  chevronSlot_->setFixedSize(kChevronSize + 2, kChevronSize + 2);
  row->addWidget(chevronSlot_, 0, Qt::AlignVCenter);
  title_ = makeLabel(title.toUpper(), tracked(AppType::sectionLabel(), 1), AppPalette::mutedText, this);
  row->addWidget(title_, 0, Qt::AlignVCenter);
  row->addStretch(1);
  // The trailing note may be a user's name: short of room it elides, whole in its tooltip.
  subtitle_ = new NameLabel(subtitle, AppType::caption(), withOpacity(AppPalette::mutedText, 0.7), this);
  row->addWidget(subtitle_, 0, Qt::AlignVCenter);
  // Clicks on the children must fall through to the button, or only the bare parts of the header
  // would react.
  for (QWidget *child : {chevronSlot_, static_cast<QWidget *>(title_), static_cast<QWidget *>(subtitle_)})
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
  setText(title);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setExpandedState(false);
}

void CollapsibleHeader::setChevronRotation(qreal degrees) {
  if (degrees == rotation_)
    return;
  rotation_ = degrees;
  // The labels are widgets of their own, so only the chevron's slot needs repainting.
  update(chevronSlot_->geometry());
}

// There is no early return for an unchanged state: setTitle() calls this with the current one to
// rebuild the accessible name.
void CollapsibleHeader::setExpandedState(bool expanded) {
  expanded_ = expanded;
  setAccessibleName(collapsibleHeaderLabel(titleSource_, subtitleSource_, expanded));
  setAccessibleDescription(collapsibleHeaderHint(expanded));
}

void CollapsibleHeader::setTitle(const QString &title) {
  // The title is kept in its own casing for the accessible name, while the label shows it in upper
  // case. It must be stored before setExpandedState() reads it.
  titleSource_ = title;
  title_->setText(title.toUpper());
  setText(title);
  setExpandedState(expanded_);
  updateGeometry();
}

// A button does not take its size from a layout by itself, so both hints ask the row.
QSize CollapsibleHeader::sizeHint() const { return layout()->sizeHint(); }
QSize CollapsibleHeader::minimumSizeHint() const { return layout()->minimumSize(); }

QStringList CollapsibleHeader::accessibleActions() const { return {QAccessibleActionInterface::pressAction()}; }

void CollapsibleHeader::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF slot = chevronSlot_->geometry();
  // With the origin moved to the slot's centre first, the glyph turns about its own middle: it
  // points right at 0 degrees and down at 90.
  painter.translate(slot.center());
  painter.rotate(rotation_);
  const QPixmap glyph = symbolPixmap(QStringLiteral("chevron.right"), kChevronSize, AppPalette::mutedText,
                                     SymbolWeight::semibold, devicePixelRatioF());
  painter.drawPixmap(QPointF(-kChevronSize / 2.0, -kChevronSize / 2.0), glyph);
}

CollapsiblePanel::CollapsiblePanel(const QString &title, const QString &subtitle, bool isExpanded, QWidget *content,
                                   QWidget *parent)
    : SurfacePanel(SurfaceKind::glassPanel, nullptr, parent), expanded_(isExpanded), content_(content),
      progress_(kCollapseSpring, isExpanded ? 1 : 0) {
  auto *stack = new QWidget(this);
  auto *column = new QVBoxLayout(stack);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  header_ = new CollapsibleHeader(title, subtitle, stack);
  column->addWidget(header_);
  body_ = new RevealBox(content_, stack);
  column->addWidget(body_);
  setContent(stack);

  connect(header_, &QAbstractButton::clicked, this, [this] { applyExpanded(!expanded_, true); });
  connect(&progress_, &SpringAnimator::changed, this, [this] { applyProgress(); });
  header_->setExpandedState(expanded_);
  header_->installEventFilter(this);
  // The spring already rests at its target, so this direct call sets the first chevron angle,
  // height and visibility.
  applyProgress();
}

// The ring is painted by the panel, not the header, so the panel must repaint when the header
// gains or loses focus.
bool CollapsiblePanel::eventFilter(QObject *watched, QEvent *event) {
  if (watched == header_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
    update();
  return SurfacePanel::eventFilter(watched, event);
}

// The header is a single line of text: its ring lies around it in the panel's padding, not across it.
void CollapsiblePanel::paintEvent(QPaintEvent *event) {
  SurfacePanel::paintEvent(event);
  if (!showsFocusRing(*header_))
    return;
  const QMargins padding = layout()->contentsMargins();
  // The ring grows into the padding but stops 4 px short of the panel's edge, and by at most 6 px
  // up and down. Padding of 16 px gives 12 across and 6 down; padding under 4 px gives 0, not a
  // negative margin.
  const int across = std::max(0, std::min(padding.left(), padding.right()) - 4);
  const int down = std::max(0, std::min(padding.top(), 10) - 4);
  const QRect header(header_->mapTo(this, QPoint()), header_->size());
  QPainter painter(this);
  paintFocusRing(painter, QRectF(header.adjusted(-across, -down, across, down)), 10, 0);
}

// A change from code jumps to its end without animation, yet still emits expandedChanged().
void CollapsiblePanel::setExpanded(bool expanded) { applyExpanded(expanded, false); }

void CollapsiblePanel::applyExpanded(bool expanded, bool animated) {
  // Setting the same state again emits nothing, so a caller may feed expandedChanged() back into
  // setExpanded() without a loop.
  if (expanded == expanded_)
    return;
  // The state is stored before the spring moves because applyProgress() reads it. The signal comes
  // last and, for a click, marks the start of the animation, not its end.
  expanded_ = expanded;
  header_->setExpandedState(expanded_);
  if (animated)
    progress_.animateTo(expanded_ ? 1 : 0);
  else
    progress_.jumpTo(expanded_ ? 1 : 0);
  emit expandedChanged(expanded_);
}

void CollapsiblePanel::applyProgress() {
  const qreal progress = progress_.value();
  header_->setChevronRotation(90 * progress);
  // Collapsed, the content leaves the layout and assistive technologies once it is all but closed
  // (the spring's small overshoot past zero must not bring it back).
  const bool present = expanded_ || progress > 0.01;
  static_cast<RevealBox *>(body_)->setProgress(progress);
  body_->setVisible(present);
  if (content_)
    content_->setVisible(present);
}

qreal CollapsiblePanel::contentSpacing() const {
  // isHidden() reports the body's own flag, so the spacing is right even while the whole panel is
  // not on screen.
  return body_->isHidden() ? 0 : kCollapsibleSpacing * std::max<qreal>(progress_.value(), 0);
}

} // namespace lv
