// The gallery window: a stage that follows its own theme and density, with every kit section on it.
#include "app/gallery/GalleryWindow.hpp"

#include "app/gallery/GallerySections.hpp"
#include "app/kit/AmbientBackdrop.hpp"
#include "app/kit/AppTokens.hpp"
#include "app/kit/FlatRow.hpp"
#include "app/kit/PremiumButton.hpp"
#include "app/kit/PremiumTextField.hpp"
#include "app/kit/StageSectionTitle.hpp"
#include "app/kit/ThemeScope.hpp"

#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lv::gallery {

namespace {

// Builds a gallery window whose header toggles switch the theme and density of one stage widget
// holding all the kit sections. A toggle click goes to setAppearance, which stores the pair,
// applies it to the stage rather than the window, and rewrites both labels. The stage repaints on
// appearance events and picks its background from the theme it reads back at paint time.
// showInteractionStates needs a built window, since it looks widgets up by object name.
QString displayName(AppTheme theme) { return theme == AppTheme::glass ? QStringLiteral("Glass") : QStringLiteral("Flat"); }

QString displayName(AppDensity density) {
  return density == AppDensity::comfortable ? QStringLiteral("Comfortable") : QStringLiteral("Compact");
}

// The layout has no parent yet, so the sections get their parent widget only once the caller adds
// this column to a layout installed on one. The trailing stretch takes spare height, keeping
// sections at the top at their own heights when a neighbouring column is taller.
QVBoxLayout *column(std::initializer_list<QWidget *> sections) {
  auto *stack = new QVBoxLayout;
  stack->setSpacing(20);
  for (QWidget *section : sections)
    stack->addWidget(section);
  stack->addStretch(1);
  return stack;
}

} // namespace

// An opaque paint event means Qt does not erase the area first, so paintEvent has to cover the
// whole rect or stale pixels can remain.
Stage::Stage(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

bool Stage::event(QEvent *event) {
  // Only schedules a repaint; the event still goes on to QWidget, so normal handling is not cut
  // short.
  if (isAppearanceEvent(event))
    update();
  return QWidget::event(event);
}

void Stage::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  if (appTheme(this) == AppTheme::flat)
    painter.fillRect(rect(), AppPalette::deep);
  else
    paintAmbientBackdrop(painter, rect(), 0.16);
}

GalleryWindow::GalleryWindow(bool scrolling, QWidget *parent) : QWidget(parent) {
  setWindowTitle(QStringLiteral("Lumbrevault kit gallery"));
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  stage_ = new Stage(this);
  outer->addWidget(stage_);

  auto *stageLayout = new QVBoxLayout(stage_);
  stageLayout->setContentsMargins(0, 0, 0, 0);
  stageLayout->setSpacing(0);

  auto *header = new QWidget;
  auto *headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(28, 22, 28, 6);
  headerRow->addWidget(new StageSectionTitle(QStringLiteral("Lumbrevault UI kit"), QStringLiteral("Component gallery")));
  headerRow->addStretch(1);
  themeToggle_ = new PremiumButton(QString(), PremiumButtonStyle{AppPalette::accent, AppPalette::ocean});
  themeToggle_->setObjectName(QStringLiteral("gallery_theme_toggle"));
  densityToggle_ = new PremiumButton(QString(), PremiumGhostButtonStyle{});
  densityToggle_->setObjectName(QStringLiteral("gallery_density_toggle"));
  headerRow->addWidget(themeToggle_);
  headerRow->addSpacing(8);
  headerRow->addWidget(densityToggle_);
  connect(themeToggle_, &QAbstractButton::clicked, this, [this] {
    // Flips one axis and passes the other through unchanged: glass with compact becomes flat with
    // compact.
    setAppearance(theme_ == AppTheme::glass ? AppTheme::flat : AppTheme::glass, density_);
  });
  connect(densityToggle_, &QAbstractButton::clicked, this, [this] {
    setAppearance(theme_, density_ == AppDensity::comfortable ? AppDensity::compact : AppDensity::comfortable);
  });
  stageLayout->addWidget(header);

  auto *content = new QWidget;
  auto *columns = new QHBoxLayout(content);
  columns->setContentsMargins(28, 16, 28, 28);
  columns->setSpacing(20);
  // Equal stretch factors share the width evenly where minimum sizes allow. At 1200 pixels,
  // margins take 56 and the two gaps 40, leaving 368 per column.
  columns->addLayout(column({tokensSection(), surfacesSection(), buttonsSection(), fieldsSection(), sparklineSection()}), 1);
  columns->addLayout(column({primitivesSection(), statusSection(), choicesSection()}), 1);
  columns->addLayout(column({panelsSection(), microinteractionsSection(), chartsSection()}), 1);

  // Without the scroll area, the content's minimum size feeds through the nested layouts into the
  // window's own minimum.
  if (scrolling) {
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The selectors reach the scroll area, its viewport and the content, so the backdrop painted
    // by the stage shows through behind the sections.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    stageLayout->addWidget(scroll, 1);
  } else {
    stageLayout->addWidget(content, 1);
  }
  // Both buttons were created with empty text, so their first labels come from here.
  refreshToggles();
}

void GalleryWindow::setAppearance(AppTheme theme, AppDensity density) {
  theme_ = theme;
  density_ = density;
  setAppTheme(stage_, theme);
  setAppDensity(stage_, density);
  refreshToggles();
}

void GalleryWindow::refreshToggles() {
  themeToggle_->setText(QStringLiteral("Theme · ") + displayName(theme_));
  densityToggle_->setText(QStringLiteral("Density · ") + displayName(density_));
}

void GalleryWindow::showInteractionStates() {
  const auto hover = [](QWidget *widget) {
    if (!widget)
      return;
    // sendEvent delivers synchronously and takes no ownership, so an event on the stack is enough.
    // The pointer itself does not move.
    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
    QApplication::sendEvent(widget, &enter);
  };
  hover(findChild<QWidget *>(QStringLiteral("gallery_hovered_ghost")));
  hover(findChild<QWidget *>(QStringLiteral("gallery_flat_row_1")));
  hover(findChild<QWidget *>(QStringLiteral("gallery_toggle_hovered")));
  if (auto *field = findChild<PremiumTextField *>(QStringLiteral("gallery_ticker_field"))) {
    // Keyboard focus takes effect only in an active window, hence the activation request first.
    activateWindow();
    field->lineEdit()->setFocus(Qt::OtherFocusReason);
  }
}

} // namespace lv::gallery
