// One research recommendation as a card: ticker and tags, price, thesis, bars, pulse, source
// footprint, trust banner and the copy and evidence buttons.
#pragma once

#include "app/kit/SurfacePainter.hpp"
#include "app/research/DeskValues.hpp"
#include "core/marketdata/MarketRecords.hpp"
#include "core/research/RecommendationRecords.hpp"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace lv {

class DegradedBanner;
class LookAnimator;
class PremiumButton;
class SparklineView;
class TokenCloud;

inline constexpr int kCardHoverMs = 180;

// The card's surface while hovered or not; the live outline is drawn over it separately.
SurfaceLook recommendationCardLook(RecommendationAction action, bool hovered);

// Built once for its two inputs; the feed makes a new card when either changes. "Evidence" calls
// `onInspect`; "Copy Ticker" leaves the ticker alone on the clipboard.
class RecommendationCard : public QWidget {
  Q_OBJECT
public:
  RecommendationCard(Recommendation recommendation, std::optional<StreamQuote> liveQuote,
                     std::function<void()> onInspect, QWidget *parent = nullptr);

  const Recommendation &recommendation() const { return recommendation_; }
  const std::optional<StreamQuote> &liveQuote() const { return liveQuote_; }
  const CardValues &values() const { return values_; }
  bool isHovered() const { return hovered_; }
  // The look painted now (mid-transition while animating).
  const SurfaceLook &look() const;
  // The live outline's colour and width: invisible (0) without a live quote.
  QColor liveOutlineColor() const;
  qreal liveOutlineWidth() const { return liveQuote_ ? 1.0 : 0.0; }

  PremiumButton *copyButton() const { return copy_; }
  PremiumButton *evidenceButton() const { return evidence_; }
  SparklineView *sparkline() const { return sparkline_; }
  TokenCloud *domainCloud() const { return domains_; }
  DegradedBanner *trustBannerView() const { return banner_; }

protected:
  void paintEvent(QPaintEvent *event) override;
  void enterEvent(QEnterEvent *event) override;
  void leaveEvent(QEvent *event) override;

private:
  QWidget *buildHeader();
  QWidget *buildMetrics();
  QWidget *buildPulse();
  QWidget *buildEvidenceStrip();
  QWidget *buildFooter();
  void setHovered(bool hovered);

  Recommendation recommendation_;
  std::optional<StreamQuote> liveQuote_;
  std::function<void()> onInspect_;
  CardValues values_;
  QColor tint_;
  bool hovered_ = false;
  LookAnimator *animator_ = nullptr;
  SurfaceShadow *shadow_ = nullptr;
  PremiumButton *copy_ = nullptr;
  PremiumButton *evidence_ = nullptr;
  SparklineView *sparkline_ = nullptr;
  TokenCloud *domains_ = nullptr;
  DegradedBanner *banner_ = nullptr;
};

} // namespace lv
