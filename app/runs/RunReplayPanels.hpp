// The journal's replay hero of one archived run and the rows of its "Thesis Review" panel.
#pragma once

#include "core/foundation/Dates.hpp"

#include <QString>
#include <QWidget>

#include <vector>

class QLabel;

namespace lv {

class InsightTag;
class LabeledMetric;
class PremiumStatusBanner;
struct DecisionMemoryEntry;
struct FrozenMarketSnapshot;
struct RunDetail;

// "<candles> original OHLCV rows across <series> series · SHA-256 <first 12 of the hash>… · included in Audit JSON".
QString frozenSnapshotSubtitle(const FrozenMarketSnapshot &snapshot);

// Read-only; built for one run and rebuilt with the journal.
class RunReplayHero final : public QWidget {
  Q_OBJECT
public:
  explicit RunReplayHero(const RunDetail &run, QWidget *parent = nullptr);
  QLabel *createdAt() const { return createdAt_; }
  QLabel *modelStack() const { return modelStack_; }
  InsightTag *benchmarkTag() const { return benchmark_; }
  InsightTag *countTag() const { return count_; }
  const std::vector<LabeledMetric *> &metrics() const { return metrics_; }
  PremiumStatusBanner *verdict() const { return verdict_; }

private:
  QLabel *createdAt_ = nullptr;
  QLabel *modelStack_ = nullptr;
  InsightTag *benchmark_ = nullptr;
  InsightTag *count_ = nullptr;
  std::vector<LabeledMetric *> metrics_;
  PremiumStatusBanner *verdict_ = nullptr;
};

// The row of one decision and, when its error is not empty, the error line under it. `now` places
// a pending review in time.
class DecisionMemoryRow final : public QWidget {
  Q_OBJECT
public:
  DecisionMemoryRow(const DecisionMemoryEntry &entry, Date now, QWidget *parent = nullptr);
  QLabel *headline() const { return headline_; }
  QLabel *reviewLine() const { return review_; }
  QLabel *thesis() const { return thesis_; }
  // "%+.2f%% excess return" while the realised excess return is known, else null.
  QLabel *excessReturn() const { return excess_; }
  // The review-status tag while no excess return is known, else null.
  InsightTag *statusTag() const { return status_; }
  // Null without an error.
  QLabel *errorLine() const { return error_; }

private:
  QLabel *headline_ = nullptr;
  QLabel *review_ = nullptr;
  QLabel *thesis_ = nullptr;
  QLabel *excess_ = nullptr;
  InsightTag *status_ = nullptr;
  QLabel *error_ = nullptr;
};

} // namespace lv
