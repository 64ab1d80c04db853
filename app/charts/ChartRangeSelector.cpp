// The strip above the candle chart: range pills with a sliding highlight, the scale toggle and the
// Export menu with its two copy actions.
#include "app/charts/ChartRangeSelector.hpp"

#include "app/kit/AppTokens.hpp"
#include "app/kit/FocusRing.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/Motion.hpp"
#include "app/kit/SelectableButton.hpp"
#include "app/kit/WrappingRowLayout.hpp"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace lv {

namespace {

// The length is passed explicitly, so the view need not end in a null byte. Each byte becomes one
// Latin-1 character, so the titles and raw names given here must stay within that set.
QString selectorText(std::string_view text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// With no default case, a compiler that checks enum switches can point out a scale added later
// without an icon; a value outside the four cases gets an empty name.
QString scaleIconName(ChartScale scale) {
  switch (scale) {
  case ChartScale::linear:
    return QStringLiteral("chart.line.uptrend.xyaxis");
  case ChartScale::log:
    return QStringLiteral("chart.bar.xaxis");
  case ChartScale::percent:
    return QStringLiteral("percent");
  case ChartScale::indexed:
    return QStringLiteral("number");
  }
  return {};
}

void paintSelectorSurface(QPainter &painter, const QRectF &rect, qreal radius, const QColor &fill,
                          const QColor &stroke) {
  painter.setRenderHint(QPainter::Antialiasing, true);
  QPainterPath shape;
  // Half a pixel of inset puts the 1-wide outline wholly inside the rectangle: for a width of 20
  // the path runs from 0.5 to 19.5 and the pen covers 0 to 20.
  shape.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  painter.fillPath(shape, fill);
  // A fully transparent stroke means no outline, which is how the scale toggle and its buttons
  // call this.
  if (stroke.alpha() > 0) {
    painter.setPen(QPen(stroke, 1));
    painter.drawPath(shape);
  }
}

// Paints only its title and focus ring. The highlight belongs to the parent row, so that it can
// slide between pills.
class ChartRangePill : public SelectableButton {
public:
  ChartRangePill(ChartTimeRange range, bool selected, QWidget *parent)
      : SelectableButton(selected, parent), title_(selectorText(title(range))) {
    // The object name is a lookup key: setRange and pillRect rebuild the same prefix and raw value
    // to find a pill, so all three must change together.
    setObjectName(QStringLiteral("chart_range_") + selectorText(toRaw(range)));
    setAccessibleName(QStringLiteral("Range ") + title_);
    setText(title_);
    setFont(systemFont(11, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
  }
  QSize sizeHint() const override {
    const QFontMetricsF metrics(font());
    // Room for 10 pixels on either side of the centred title and 5 above and below; a title 31.4
    // wide gives 32 + 20 = 52.
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(title_))) + 20,
            static_cast<int>(std::ceil(metrics.height())) + 10};
  }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setPen(isSelected() ? AppPalette::ice : AppPalette::mutedText);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, title_);
    paintFocusRing(painter, *this, 4);
  }

private:
  QString title_;
};

// Unlike a range pill, this button fills its own background when selected, so a change of scale
// switches at once without a slide.
class ChartScaleButton : public SelectableButton {
public:
  ChartScaleButton(ChartScale scale, bool selected, QWidget *parent)
      : SelectableButton(selected, parent), scale_(scale), title_(selectorText(title(scale))) {
    setAccessibleName(title_ + QStringLiteral(" scale"));
    setText(title_);
    setFont(systemFont(11, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
  }
  ChartScale scale() const { return scale_; }
  QSize sizeHint() const override {
    const QFontMetricsF metrics(font());
    // Icon 10, gap 4 and 8 of padding on each side. The paint code uses the same numbers: icon at
    // 8, title at 8 + 10 + 4 = 22, and 22 + 8 = 30 taken off the width.
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(title_))) + 10 + 4 + 16,
            static_cast<int>(std::ceil(metrics.height())) + 10};
  }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    if (isSelected())
      paintSelectorSurface(painter, QRectF(rect()), 4, AppSurface::s2, Qt::transparent);
    const QColor color = isSelected() ? AppPalette::ice : AppPalette::mutedText;
    const QPixmap icon = symbolPixmap(scaleIconName(scale_), 10, color, SymbolWeight::regular, devicePixelRatioF());
    painter.drawPixmap(QPointF(8, (height() - 10) / 2.0), icon);
    painter.setPen(color);
    painter.setFont(font());
    painter.drawText(QRectF(22, 0, width() - 30, height()), Qt::AlignLeft | Qt::AlignVCenter, title_);
    paintFocusRing(painter, *this, 4);
  }

private:
  ChartScale scale_;
  QString title_;
};

// The scale buttons' surface: filled, without an outline.
class ChartScaleToggle : public QWidget {
public:
  explicit ChartScaleToggle(QWidget *parent) : QWidget(parent) {}

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    paintSelectorSurface(painter, QRectF(rect()), 8, AppSurface::s1, Qt::transparent);
  }
};

} // namespace

// The pill row on its outlined surface, with the selected pill's highlight behind the pills.
class ChartRangePills : public QWidget {
public:
  // The owner is still being constructed here, so the reference is only stored; its highlight is
  // first asked for when painting.
  explicit ChartRangePills(ChartRangeSelector &owner) : QWidget(&owner), owner_(owner) {
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(3, 3, 3, 3);
    layout_->setSpacing(2);
  }
  QHBoxLayout *row() const { return layout_; }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    paintSelectorSurface(painter, QRectF(rect()), 8, AppSurface::s1, AppSurface::border);
    // The rectangle is computed afresh on each paint and is already in this widget's coordinates.
    // Qt paints child widgets after their parent, so the titles land on top of it.
    const QRectF highlight = owner_.highlightRect();
    // Empty when the selected range has no pill on offer; the row then shows no highlight.
    if (highlight.isEmpty())
      return;
    paintSelectorSurface(painter, highlight, 4, withOpacity(AppPalette::accent, 0.22),
                         withOpacity(AppPalette::accent, 0.55));
  }

private:
  ChartRangeSelector &owner_;
  QHBoxLayout *layout_;
};

ChartRangeSelector::ChartRangeSelector(std::vector<ChartTimeRange> available, ChartTimeRange range,
                                       std::optional<ChartScale> scale, std::vector<ChartScale> scaleOptions,
                                       bool offersPNG, bool offersCSV, QWidget *parent)
    : QWidget(parent), available_(std::move(available)), range_(range), scale_(scale),
      spring_(new SpringAnimator(Spring{0.28, 0.85}, 1, this)) {
  setAccessibleName(QStringLiteral("Chart range selector"));
  // Wraps within a narrow chart column instead of widening the page.
  auto *strip = new WrappingRowLayout(12, 6, this);
  strip->setContentsMargins(8, 4, 8, 4);
  // The row must exist before the spring is connected to it and before rebuildPills fills its
  // layout.
  pills_ = new ChartRangePills(*this);
  strip->addWidget(pills_);
  connect(spring_, &SpringAnimator::changed, pills_, qOverload<>(&QWidget::update));
  rebuildPills();

  if (scale) {
    auto *divider = new QWidget(this);
    divider->setFixedSize(1, 18);
    // A plain QWidget paints no background by itself; this makes Qt fill it with the palette's
    // Window colour set below.
    divider->setAutoFillBackground(true);
    QPalette palette = divider->palette();
    palette.setColor(QPalette::Window, AppSurface::border);
    divider->setPalette(palette);
    strip->addWidget(divider);
    scaleToggle_ = new ChartScaleToggle(this);
    auto *toggle = new QHBoxLayout(scaleToggle_);
    toggle->setContentsMargins(3, 3, 3, 3);
    toggle->setSpacing(2);
    for (const ChartScale option : scaleOptions) {
      auto *button = new ChartScaleButton(option, option == *scale, scaleToggle_);
      // The buttons are refreshed before the signal goes out, so listeners find the new state. The
      // option is captured by value because the loop variable changes; choosing the current scale
      // again still emits.
      connect(button, &QAbstractButton::clicked, this, [this, option] {
        setScale(option);
        emit scaleChosen(option);
      });
      toggle->addWidget(button);
    }
    strip->addWidget(scaleToggle_);
  }

  if (offersPNG || offersCSV) {
    exportMenu_ = new QToolButton(this);
    exportMenu_->setObjectName(QStringLiteral("chart_export_menu"));
    exportMenu_->setAccessibleName(QStringLiteral("Chart export menu"));
    exportMenu_->setText(QStringLiteral("Export"));
    exportMenu_->setIcon(QIcon(symbolPixmap(QStringLiteral("square.and.arrow.up"), 11, AppPalette::mutedText,
                                            SymbolWeight::regular, devicePixelRatioF())));
    exportMenu_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Pressing the button opens the menu straight away, and the stylesheet below removes the arrow
    // Qt would draw for it.
    exportMenu_->setPopupMode(QToolButton::InstantPopup);
    exportMenu_->setAutoRaise(true);
    exportMenu_->setFont(systemFont(11, QFont::DemiBold));
    exportMenu_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    // setMenu does not take ownership, so the button is made the menu's parent to have it deleted
    // along with the button.
    auto *menu = new QMenu(exportMenu_);
    if (offersPNG) {
      QAction *png = menu->addAction(QIcon(symbolPixmap(QStringLiteral("doc.on.doc"), 12, AppPalette::ice,
                                                        SymbolWeight::regular, devicePixelRatioF())),
                                     QStringLiteral("Copy as PNG"));
      png->setObjectName(QStringLiteral("chart_export_png"));
      connect(png, &QAction::triggered, this, &ChartRangeSelector::copyPNGRequested);
    }
    if (offersCSV) {
      QAction *csv = menu->addAction(QIcon(symbolPixmap(QStringLiteral("tablecells"), 12, AppPalette::ice,
                                                        SymbolWeight::regular, devicePixelRatioF())),
                                     QStringLiteral("Copy data as CSV"));
      csv->setObjectName(QStringLiteral("chart_export_csv"));
      connect(csv, &QAction::triggered, this, &ChartRangeSelector::copyCSVRequested);
    }
    exportMenu_->setMenu(menu);
    strip->addWidget(exportMenu_);
  }
}

void ChartRangeSelector::rebuildPills() {
  while (QLayoutItem *item = pills_->row()->takeAt(0)) {
    // takeAt hands over the layout item but not its widget, so both are deleted. Deleting the pill
    // at once, not later, keeps lookups by object name from finding an old pill beside its
    // replacement.
    delete item->widget();
    delete item;
  }
  for (const ChartTimeRange option : available_) {
    auto *pill = new ChartRangePill(option, option == range_, pills_);
    // Clicking the selected pill again makes setRange return early, yet rangeChosen is still
    // emitted.
    connect(pill, &QAbstractButton::clicked, this, [this, option] {
      setRange(option);
      emit rangeChosen(option);
    });
    pills_->row()->addWidget(pill);
  }
  pills_->update();
}

// An equal list in the same order keeps the existing pills instead of recreating them.
void ChartRangeSelector::setAvailable(std::vector<ChartTimeRange> available) {
  if (available == available_)
    return;
  available_ = std::move(available);
  rebuildPills();
}

// Emits nothing, so a binding can publish a range back without setting off another rangeChosen.
void ChartRangeSelector::setRange(ChartTimeRange range) {
  if (range == range_)
    return;
  // Must be read before range_ changes, since at rest the highlight is the pill of range_. During
  // a slide it yields the current in-between place, so a second choice continues from there
  // without a jump.
  highlightFrom_ = highlightRect();
  range_ = range;
  for (auto *pill : pills_->findChildren<SelectableButton *>())
    pill->setSelected(pill->objectName() == QStringLiteral("chart_range_") + selectorText(toRaw(range)));
  highlightTo_ = pillRect(range);
  // Progress restarts at 0 for each choice, because the two rectangles have just been replaced and
  // 0 stands for the new starting place.
  spring_->jumpTo(0);
  spring_->animateTo(1);
  pills_->update();
}

// Emits nothing. On a strip built without a scale the value is stored, but no toggle appears.
void ChartRangeSelector::setScale(ChartScale scale) {
  scale_ = scale;
  refreshScaleButtons();
}

void ChartRangeSelector::refreshScaleButtons() {
  if (!scaleToggle_ || !scale_)
    return;
  // ChartScaleButton has no Q_OBJECT of its own, so the search matches on the inherited
  // meta-object; the toggle must therefore hold no other kind of selectable button.
  for (auto *button : scaleToggle_->findChildren<ChartScaleButton *>())
    button->setSelected(button->scale() == *scale_);
}

// Gives the pill's geometry within the row, or an empty rectangle when that range is not on offer.
QRectF ChartRangeSelector::pillRect(ChartTimeRange range) const {
  const auto *pill = pills_->findChild<QWidget *>(QStringLiteral("chart_range_") + selectorText(toRaw(range)));
  return pill ? QRectF(pill->geometry()) : QRectF();
}

QRectF ChartRangeSelector::highlightRect() const {
  // The spring runs 0 → 1 from where the highlight was to the new pill; at rest it sits on the pill.
  if (!spring_->isRunning() || highlightFrom_.isEmpty() || highlightTo_.isEmpty())
    return pillRect(range_);
  // Position and size are interpolated together: from x 3, width 40 to x 87, width 50, a value of
  // 0.5 gives x 45, width 45. The value is not clamped, so one above 1 would carry the highlight
  // past the pill.
  const qreal t = spring_->value();
  return {highlightFrom_.x() + (highlightTo_.x() - highlightFrom_.x()) * t,
          highlightFrom_.y() + (highlightTo_.y() - highlightFrom_.y()) * t,
          highlightFrom_.width() + (highlightTo_.width() - highlightFrom_.width()) * t,
          highlightFrom_.height() + (highlightTo_.height() - highlightFrom_.height()) * t};
}

} // namespace lv
