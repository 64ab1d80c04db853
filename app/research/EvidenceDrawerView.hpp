// One recommendation laid open down to its sources: the decision hero, the lineage strip and a
// source card per evidence item, with guarded links to each source and captured artifact.
#pragma once

#include "app/core/LinkOpener.hpp"
#include "core/records/SharedEnums.hpp"
#include "core/research/RecommendationRecords.hpp"

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QScrollArea;

namespace lv {

struct DrawerRoleBadge {
  QString text;
  QColor tint;
  bool operator==(const DrawerRoleBadge &) const = default;
};

// Chosen by the source type lower-cased, compared exactly.
DrawerRoleBadge drawerRoleBadge(const std::string &sourceType);
QString drawerSourceTypeLabel(const std::string &sourceType);
QString drawerSourceTypeIcon(const std::string &sourceType);
// By the status lower-cased and compared exactly: a status that only contains "degraded" keeps ocean.
QColor drawerProvenanceTint(const std::string &provenanceStatus);
// The warning message, else the warning code, else "Provenance reported as <status>.".
QString drawerDisclosure(const EvidenceItem &item);
// The URL's host without any "www." (case kept as written), else `source` as stored.
QString drawerDomainLine(const EvidenceItem &item);
// Success for buy and cover, danger for the other four.
QColor drawerActionTint(RecommendationAction action);
// The extraction confidence clamped to 0…1 (not a number: 0) and spoken as "<n> percent", truncated.
double drawerConfidenceFraction(double extractionConfidence);
QString drawerConfidenceSpoken(double extractionConfidence);
// "<n> sources — scroll for more" from four sources on, else empty.
QString drawerScrollHint(std::size_t sourceCount);

class DrawerSourceCard;

// Read-only: built for a copy of one recommendation; the presenter owns and closes the sheet.
// Cards are made only when their grid cell scrolls into view.
class EvidenceDrawerView : public QWidget {
  Q_OBJECT
public:
  explicit EvidenceDrawerView(Recommendation recommendation, QWidget *parent = nullptr,
                              LinkOpener opener = LinkOpener());

  const Recommendation &recommendation() const { return recommendation_; }
  const LinkOpener &linkOpener() const { return opener_; }
  QScrollArea *scrollArea() const { return scroll_; }
  // The card of evidence item `index`, null while it has not been built.
  DrawerSourceCard *card(std::size_t index) const;
  std::size_t builtCardCount() const;
  // Builds the cards whose cells meet the visible part of the scroll area.
  void buildVisibleCards();
  QSize sizeHint() const override;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;

private:
  QWidget *buildHero();
  QWidget *buildPipeline();
  QWidget *buildSources();
  void layoutGrid();

  Recommendation recommendation_;
  LinkOpener opener_;
  QScrollArea *scroll_ = nullptr;
  QWidget *gridHost_ = nullptr;
  int columns_ = 0;
  std::vector<int> rowTops_; // each row's top in the grid's host, then the host's height
  std::vector<DrawerSourceCard *> cards_;
};

} // namespace lv
