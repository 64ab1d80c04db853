// The small dark card that lists the values under the pointer: a title, an optional subtitle and rows.
#include "app/charts/ChartTooltipView.hpp"

#include "app/kit/AppTokens.hpp"
#include "app/kit/KitImages.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/SurfacePainter.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace lv {

namespace {

// Builds the card once, in the constructor, from child widgets: the header labels, then, when
// there are rows, a divider and one line per row. The title, subtitle and rows are not kept as
// fields, so showing other values takes a new view. The same inputs also give the accessible name.
// Painting covers only the background and border; Qt draws the child labels and row markers on top
// of them afterwards. The corner radius below is shared by the painted shape and the shadow, which
// keeps their outlines matched.
constexpr double kTooltipRadius = 8;

// A dot of the row's colour, with the row's symbol after it when it has one.
class TooltipRowMarker : public QWidget {
public:
  // The layout starts with 7 empty pixels because the dot is no widget: paintEvent draws it there,
  // and without that space a symbol would lie over it. The two 7s must change together.
  TooltipRowMarker(const ChartTooltipRow &row, QWidget *parent) : QWidget(parent), color_(row.color()) {
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(3);
    line->addSpacing(7);
    if (row.systemImage()) {
      auto *symbol = new QLabel(this);
      symbol->setPixmap(symbolPixmap(*row.systemImage(), 9, row.color(), SymbolWeight::semibold, devicePixelRatioF()));
      symbol->setAccessibleName({});
      line->addWidget(symbol);
    }
  }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    // Centred vertically with a fractional offset where needed: a height of 16 puts the top at (16
    // - 7) / 2.0 = 4.5.
    painter.drawEllipse(QRectF(0, (height() - 7) / 2.0, 7, 7));
  }

private:
  QColor color_;
};

QWidget *tooltipRowView(const ChartTooltipRow &row, QWidget *parent) {
  auto *line = new QWidget(parent);
  line->setMinimumWidth(140);
  auto *layout = new QHBoxLayout(line);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  layout->addWidget(new TooltipRowMarker(row, line));
  layout->addWidget(makeLabel(row.label(), systemFont(11, QFont::Normal), AppPalette::mutedText, line));
  // The fixed 12 keeps label and value apart even when the line has no room to spare; the stretch
  // after it takes any extra width, so the values line up at the right edge.
  layout->addSpacing(12);
  layout->addStretch(1);
  layout->addWidget(makeLabel(row.value(), monospacedFont(11, QFont::Medium), AppPalette::ice, line));
  return line;
}

} // namespace

ChartTooltipView::ChartTooltipView(QString title, std::optional<QString> subtitle, std::vector<ChartTooltipRow> rows,
                                   QWidget *parent)
    : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setObjectName(QStringLiteral("chart_tooltip"));
  setAccessibleName(accessibilityCombined(title, subtitle, rows));
  auto *content = new QVBoxLayout(this);
  content->setContentsMargins(12, 10, 12, 10);
  content->setSpacing(8);
  auto *header = new QVBoxLayout;
  header->setSpacing(2);
  header->addWidget(makeLabel(title, systemFont(12, QFont::DemiBold), AppPalette::ice, this));
  // An empty subtitle gets no label, though the accessible name still counts it as given.
  if (subtitle && !subtitle->isEmpty())
    header->addWidget(makeLabel(*subtitle, AppType::caption(), AppPalette::mutedText, this));
  content->addLayout(header);
  if (!rows.empty()) {
    auto *divider = new QWidget(this);
    divider->setObjectName(QStringLiteral("chart_tooltip_divider"));
    divider->setFixedHeight(1);
    // A plain QWidget paints no background of its own, so the Window colour set below shows only
    // with this on.
    divider->setAutoFillBackground(true);
    QPalette palette = divider->palette();
    palette.setColor(QPalette::Window, AppSurface::border);
    divider->setPalette(palette);
    content->addWidget(divider);
    auto *list = new QVBoxLayout;
    list->setSpacing(4);
    for (const auto &row : rows)
      list->addWidget(tooltipRowView(row, this));
    content->addLayout(list);
  }
  // The look repeats the radius that paintEvent draws with; a different one would let the shadow's
  // corners part from the card's.
  auto *shadow = new SurfaceShadow(this);
  SurfaceLook look;
  look.cornerRadius = kTooltipRadius;
  look.shadow = AppElevation::e2;
  shadow->setLook(look);
}

QString ChartTooltipView::accessibilityCombined(const QString &title, const std::optional<QString> &subtitle,
                                                const std::vector<ChartTooltipRow> &rows) {
  QStringList parts;
  for (const auto &row : rows)
    parts << row.label() + QLatin1Char(' ') + row.value();
  QString text = title;
  if (subtitle)
    text += QStringLiteral(". ") + *subtitle;
  // Title "Mon", subtitle "Close" and rows A 1 and B 2 give "Mon. Close. A 1, B 2"; without rows
  // the text ends after the last ". ".
  return text + QStringLiteral(". ") + parts.join(QStringLiteral(", "));
}

void ChartTooltipView::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  QPainterPath shape;
  // A stroke 1 wide is centred on its path, so the path is inset by half: in a card 100 wide it
  // runs from 0.5 to 99.5 and the border covers 0 to 100 without being cut at the widget's edge.
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kTooltipRadius, kTooltipRadius);
  painter.fillPath(shape, black(0.78));
  painter.setPen(QPen(AppSurface::border, 1));
  painter.drawPath(shape);
}

} // namespace lv
