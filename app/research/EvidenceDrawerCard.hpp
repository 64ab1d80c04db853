// One source card of the evidence drawer: role, provenance, warnings, links and extraction confidence.
#pragma once

#include "app/core/LinkOpener.hpp"
#include "app/kit/KitAccessible.hpp"
#include "core/research/RecommendationRecords.hpp"

#include <QColor>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace lv {

class InsightTag;

// A thin bar filled to the clamped extraction confidence in the provenance tint.
class DrawerConfidenceBar final : public QWidget, public AccessibleElement {
  Q_OBJECT
public:
  DrawerConfidenceBar(double extractionConfidence, const QColor &tint, QWidget *parent = nullptr);
  double fraction() const { return fraction_; }
  const QColor &tint() const { return tint_; }
  QAccessible::Role accessibleRole() const override { return QAccessible::ProgressBar; }
  QString accessibleValue() const override { return spoken_; }
  QSize sizeHint() const override { return {200, 6}; }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  double fraction_;
  QColor tint_;
  QString spoken_;
};

class DrawerSourceCard final : public QWidget {
  Q_OBJECT
public:
  DrawerSourceCard(const EvidenceItem &item, const LinkOpener &opener, QWidget *parent = nullptr);

  const EvidenceItem &item() const { return item_; }
  InsightTag *roleBadge() const { return role_; }
  InsightTag *degradedTag() const { return degraded_; }
  InsightTag *provenanceTag() const { return provenance_; }
  QLabel *domainLine() const { return domain_; }
  QLabel *disclosure() const { return disclosure_; }
  QLabel *typeLabel() const { return type_; }
  QLabel *capturedAtLabel() const { return capturedAt_; }
  // "Open Source", or null with `invalidSource` shown in its place.
  QPushButton *sourceLink() const { return sourceLink_; }
  QLabel *invalidSource() const { return invalidSource_; }
  // Null when the item names no artifact; disabled when the artifact is not one the opener admits.
  QPushButton *captureLink() const { return captureLink_; }
  DrawerConfidenceBar *confidenceBar() const { return bar_; }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QWidget *buildHeader();

  EvidenceItem item_;
  const LinkOpener &opener_;
  InsightTag *role_ = nullptr;
  InsightTag *degraded_ = nullptr;
  InsightTag *provenance_ = nullptr;
  QLabel *domain_ = nullptr;
  QLabel *disclosure_ = nullptr;
  QLabel *type_ = nullptr;
  QLabel *capturedAt_ = nullptr;
  QPushButton *sourceLink_ = nullptr;
  QLabel *invalidSource_ = nullptr;
  QPushButton *captureLink_ = nullptr;
  DrawerConfidenceBar *bar_ = nullptr;
};

} // namespace lv
