// The chart column's evidence strip, bar readout, tag rows and indicator legend.
#include "app/chartworkspace/ChartReadouts.hpp"

#include "app/kit/AppTokens.hpp"
#include "app/kit/InsightTag.hpp"
#include "app/kit/KitText.hpp"
#include "app/kit/LabeledMetric.hpp"
#include "app/kit/WrappingRowLayout.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace lv {

namespace {

constexpr qreal kEvidenceValueScale = 0.72;

// One evidence tile: the label over the value on a faint rounded surface with a hairline.
class EvidenceCell : public QWidget {
public:
  EvidenceCell(const ChartEvidenceTile &tile, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("chart_evidence_tile"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(9, 7, 9, 7);
    stack->setSpacing(2);
    stack->addWidget(makeLabel(tile.label.toUpper(), tracked(monospacedFont(8, QFont::Medium), 0.8), AppPalette::mutedText, this));
    value = new FittingLabel(QString(), kEvidenceValueScale, this);
    // The tile asks for its value's whole width and gives up no more than the label may shrink:
    // a long window ("2/25/25 → 8/25/25") takes room from the short figures beside it.
    value->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    styleLabel(value, monospacedFont(11, QFont::Medium), tile.tint);
    setValue(tile.value);
    stack->addWidget(value);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  }

  void setValue(const QString &text) {
    value->setText(text);
    const qreal natural = QFontMetricsF(value->font()).horizontalAdvance(text);
    value->setMinimumWidth(static_cast<int>(std::ceil(natural * kEvidenceValueScale)) + 1);
  }

  FittingLabel *value = nullptr;

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.fillPath(shape, AppSurface::s1);
    painter.setPen(QPen(AppSurface::border, 1));
    painter.drawPath(shape);
  }
};

bool sameTints(const std::vector<ChartTagSpec> &left, const std::vector<ChartTagSpec> &right) {
  if (left.size() != right.size())
    return false;
  for (std::size_t index = 0; index < left.size(); ++index)
    if (left[index].tint != right[index].tint)
      return false;
  return true;
}

QHBoxLayout *readoutRow(QWidget *holder, int spacing) {
  auto *row = new QHBoxLayout(holder);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(spacing);
  return row;
}

} // namespace

ChartEvidenceStrip::ChartEvidenceStrip(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("chart_evidence_strip"));
  row_ = readoutRow(this, 8);
  setVisible(false);
}

void ChartEvidenceStrip::show(std::vector<ChartEvidenceTile> tiles) {
  setVisible(!tiles.empty());
  if (tiles == tiles_ && !cells_.empty())
    return;
  if (!cells_.empty() && tiles.size() == tiles_.size()) {
    // The same seven tiles: only their values and tints move with the window.
    for (std::size_t index = 0; index < tiles.size(); ++index) {
      auto *cell = static_cast<EvidenceCell *>(cells_[index]);
      if (tiles[index].tint != tiles_[index].tint)
        styleLabel(cell->value, monospacedFont(11, QFont::Medium), tiles[index].tint);
      if (tiles[index].value != tiles_[index].value)
        cell->setValue(tiles[index].value);
    }
    tiles_ = std::move(tiles);
    return;
  }
  tiles_ = std::move(tiles);
  for (QWidget *cell : cells_)
    delete cell;
  cells_.clear();
  values_.clear();
  for (const ChartEvidenceTile &tile : tiles_) {
    auto *cell = new EvidenceCell(tile, this);
    row_->addWidget(cell, 1);
    cells_.push_back(cell);
    values_.push_back(cell->value);
  }
}

ChartBarReadout::ChartBarReadout(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("chart_bar_readout"));
  // Five full tiles beside the tools column need more than a narrow window leaves: the row carries
  // on in a second line there rather than widening the screen.
  auto *row = new WrappingRowLayout(12, 12, this);
  const char *labels[] = {"Open", "High", "Low", "Close", "Volume"};
  for (std::size_t index = 0; index < metrics_.size(); ++index) {
    metrics_[index] = new LabeledMetric(QString::fromLatin1(labels[index]), QString(), false, this);
    row->addWidget(metrics_[index]);
  }
}

void ChartBarReadout::show(const MarketCandle &candle) {
  const auto values = barReadout(candle);
  for (std::size_t index = 0; index < metrics_.size(); ++index)
    metrics_[index]->setValue(values[index].second);
}

ChartTagRow::ChartTagRow(TagStyle style, int spacing, QWidget *parent) : QWidget(parent), style_(style) {
  // A replay or an overlay adds a tag the chart column has no room for beside the others in a
  // narrow window: the tags go on in a second line.
  row_ = new WrappingRowLayout(spacing, spacing, this);
  note_ = makeLabel(QString(), systemFont(12, QFont::Normal), AppPalette::mutedText, this);
  note_->setVisible(false);
  row_->addWidget(note_);
}

void ChartTagRow::show(std::vector<ChartTagSpec> tags, const QString &note) {
  if (note_->text() != note)
    note_->setText(note);
  note_->setVisible(!note.isEmpty());
  if (built_ && tags == specs_)
    return;
  if (built_ && sameTints(tags, specs_)) {
    // Only texts changed (a replay counter, a date): the tags stay and take their new text.
    for (std::size_t index = 0; index < tags.size(); ++index)
      if (tags[index].text != specs_[index].text)
        tagWidgets_[index]->setText(tags[index].text);
    specs_ = std::move(tags);
    return;
  }
  built_ = true;
  specs_ = std::move(tags);
  for (InsightTag *tag : tagWidgets_)
    delete tag;
  tagWidgets_.clear();
  // The note stays after the tags.
  row_->removeWidget(note_);
  for (const ChartTagSpec &spec : specs_) {
    auto *tag = new InsightTag(spec.text, spec.tint, std::nullopt, style_, std::nullopt, this);
    row_->addWidget(tag);
    tagWidgets_.push_back(tag);
  }
  row_->addWidget(note_);
}

ChartIndicatorLegend::ChartIndicatorLegend(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("chart_indicator_legend"));
  row_ = readoutRow(this, 6);
  row_->addStretch(1);
}

void ChartIndicatorLegend::show(const QStringList &texts) {
  if (built_ && texts == texts_)
    return;
  built_ = true;
  texts_ = texts;
  for (QLabel *label : labels_)
    delete label;
  labels_.clear();
  int index = 0;
  for (const QString &text : texts_) {
    QLabel *label = makeLabel(text, monospacedFont(10, QFont::Medium), AppPalette::mutedText, this);
    row_->insertWidget(index++, label);
    labels_.push_back(label);
  }
}

} // namespace lv
