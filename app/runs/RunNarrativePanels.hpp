// The journal's narrative panels of one archived run: the timeline, the archived theses with their
// evidence buttons, and the "Diff" against a compared run.
#pragma once

#include "core/records/SharedEnums.hpp"

#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QLabel;

namespace lv {

class InsightTag;
class PremiumButton;
struct AlertItem;
struct Recommendation;
struct ResearchRequest;
struct RunComparison;
struct RunComparisonRow;
struct RunDetail;

// "Cloud", "Ollama — no longer supported", "Native (MLX)".
QString journalRuntimeLabel(LLMRuntime runtime);
// "Research started for <tickers, joined>, using <runtime> with <n> analysts."
QString launchCardBody(const ResearchRequest &request);
// Success for buy and cover, danger for everything else (hold and none included).
QColor leadCardTint(RecommendationAction action);
// Danger when the severity lower-cases to "high", else success.
QColor alertCardTint(const std::string &severity);
// The ticker as stored (even empty), "Portfolio" without one.
QString alertCardSubtitle(const AlertItem &alert);
// The change along the Diff row's arrow: right minus left confidence, "%+d", never overflowing.
std::int64_t comparisonChange(const RunComparisonRow &row);

// One card on the rail: a glowing dot over a short line, beside the titled body.
class RunTimelineCard final : public QWidget {
  Q_OBJECT
public:
  RunTimelineCard(const QString &title, const QString &subtitle, const QString &body, const QColor &tint,
                  QWidget *parent = nullptr);
  QString title() const;
  QString subtitle() const;
  QString body() const;
  const QColor &tint() const { return tint_; }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QColor tint_;
  QWidget *card_;
  QLabel *title_;
  QLabel *subtitle_;
  QLabel *body_;
};

class RunTimelinePanel final : public QWidget {
  Q_OBJECT
public:
  explicit RunTimelinePanel(const RunDetail &run, QWidget *parent = nullptr);
  // Launch, replay, the lead card when there is one, then up to three alert cards.
  const std::vector<RunTimelineCard *> &cards() const { return cards_; }

private:
  std::vector<RunTimelineCard *> cards_;
};

// `openEvidence` runs with the row's recommendation when its evidence button is pressed.
class RunRecommendationsPanel final : public QWidget {
  Q_OBJECT
public:
  RunRecommendationsPanel(const RunDetail &run, std::function<void(const Recommendation &)> openEvidence,
                          QWidget *parent = nullptr);
  QLabel *emptyLine() const { return empty_; }
  std::size_t rowCount() const { return badges_.size(); }
  InsightTag *actionBadge(std::size_t row) const { return badges_.at(row); }
  // Null when the row's evidence holds nothing degraded.
  InsightTag *degradedTag(std::size_t row) const { return degraded_.at(row); }
  // Null when the action was recognised.
  QLabel *unrecognizedLine(std::size_t row) const { return unrecognized_.at(row); }
  PremiumButton *evidenceButton(std::size_t row) const { return buttons_.at(row); }

private:
  QLabel *empty_ = nullptr;
  std::vector<InsightTag *> badges_;
  std::vector<InsightTag *> degraded_;
  std::vector<QLabel *> unrecognized_;
  std::vector<PremiumButton *> buttons_;
};

class RunComparisonPanel final : public QWidget {
  Q_OBJECT
public:
  explicit RunComparisonPanel(const RunComparison &comparison, QWidget *parent = nullptr);
  std::size_t rowCount() const { return changes_.size(); }
  // The row's signed confidence change.
  QLabel *change(std::size_t row) const { return changes_.at(row); }
  QLabel *leftAction(std::size_t row) const { return left_.at(row); }
  QLabel *rightAction(std::size_t row) const { return right_.at(row); }

private:
  std::vector<QLabel *> changes_;
  std::vector<QLabel *> left_;
  std::vector<QLabel *> right_;
};

} // namespace lv
