// The desk's table of research theses: the first six recommendations in fixed columns, each row
// opening its evidence drawer.
#pragma once

#include "core/records/SharedEnums.hpp"
#include "core/research/RecommendationRecords.hpp"

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QScrollArea;

namespace lv {

class InsightTag;
class RecommendationsEmptyState;
class StageSectionTitle;
class SurfacePanel;

inline constexpr std::size_t kDeskThesesShown = 6;

// "Showing <shown> of <total>", shown being at most six; empty for no recommendations.
QString deskThesesCaption(std::size_t total);
// The unrecognised-action notice, else "Recommended action: <BADGE>".
QString deskThesisActionToolTip(const Recommendation &recommendation);
// max(confidence × 0.54, 8) points, not clamped to the 54-point track.
double deskConfidenceFillWidth(std::int64_t confidence);
// Stops at the first degraded item.
bool hasDegradedEvidence(const Recommendation &recommendation);

// The confidence figure and its bar; the fill is painted clipped to the cell.
class DeskConfidenceCell final : public QWidget {
  Q_OBJECT
public:
  explicit DeskConfidenceCell(std::int64_t confidence, QWidget *parent = nullptr);
  void setConfidence(std::int64_t confidence);
  double fillWidth() const { return fill_; }
  QLabel *figure() const { return figure_; }
  // The bar's track, in the cell's coordinates.
  QRectF trackRect() const;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QLabel *figure_;
  double fill_;
};

// A chrome-free button over the six cells; odd rows carry the stripe. The row of a position is kept
// and shows the next recommendation at that position in place.
class RecommendationDeskRow final : public QAbstractButton {
  Q_OBJECT
public:
  RecommendationDeskRow(const Recommendation &recommendation, std::size_t index, QWidget *parent = nullptr);
  void setRecommendation(const Recommendation &recommendation);
  const Recommendation &recommendation() const { return recommendation_; }
  bool isStriped() const { return striped_; }
  InsightTag *actionBadge() const { return badge_; }
  DeskConfidenceCell *confidenceCell() const { return confidence_; }
  QLabel *evidenceIcon() const { return evidenceIcon_; }
  QLabel *evidenceCount() const { return evidenceCount_; }
  QLabel *updatedLabel() const { return updated_; }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  Recommendation recommendation_;
  bool striped_;
  QLabel *ticker_ = nullptr;
  QLabel *assetClass_ = nullptr;
  QLabel *catalyst_ = nullptr;
  InsightTag *badge_ = nullptr;
  DeskConfidenceCell *confidence_ = nullptr;
  QLabel *evidenceIcon_ = nullptr;
  QLabel *evidenceCount_ = nullptr;
  QLabel *updated_ = nullptr;
};

// Rebuilt only when the visible rows or the total change: the table's rows are kept and show the
// new recommendations in place, a row no longer needed waits hidden. `inspect` runs for a clicked row.
class RecommendationsDeskPanel final : public QWidget {
  Q_OBJECT
public:
  RecommendationsDeskPanel(std::function<void(const Recommendation &)> inspect, QWidget *parent = nullptr);

  void setRecommendations(const std::vector<Recommendation> &recommendations);
  StageSectionTitle *heading() const { return heading_; }
  QLabel *caption() const { return caption_; }
  // Null while the table shows.
  RecommendationsEmptyState *emptyState() const { return empty_; }
  // Null while the empty state shows.
  QScrollArea *tableScroll() const { return scroll_; }
  std::size_t rowCount() const { return rows_.size(); }
  RecommendationDeskRow *row(std::size_t index) const { return index < rows_.size() ? rows_[index] : nullptr; }

private:
  void rebuild(const std::vector<Recommendation> &recommendations);
  // A table of the column titles, without rows.
  static QWidget *makeTable();
  // Shows `table` in place of the body; the empty state when null.
  void replaceBody(SurfacePanel *table);

  std::function<void(const Recommendation &)> inspect_;
  StageSectionTitle *heading_ = nullptr;
  QLabel *caption_ = nullptr;
  QWidget *body_ = nullptr;
  RecommendationsEmptyState *empty_ = nullptr;
  QScrollArea *scroll_ = nullptr;
  QWidget *table_ = nullptr;
  std::vector<RecommendationDeskRow *> rows_;  // the rows shown, in order
  std::vector<RecommendationDeskRow *> made_;  // every row of the table, shown or waiting
  std::optional<std::vector<Recommendation>> shownRows_;
  std::size_t shownTotal_ = 0;
};

} // namespace lv
