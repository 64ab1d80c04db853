// The evidence review "Portfolio evidence, risk alerts & dividends": a thin widget over
// PortfolioReviewModel with its exposure, risk-alert and dividend panels.
#pragma once

#include "core/marketdata/MarketRecords.hpp"
#include "core/portfolio/HoldingClassification.hpp"
#include "core/portfolio/PortfolioReviewRecords.hpp"

#include <QGroupBox>

#include <array>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace lv {

class AppCoordinator;
class CollapsiblePanel;
class PortfolioReviewModel;

class PortfolioReviewView final : public QGroupBox {
  Q_OBJECT
public:
  explicit PortfolioReviewView(AppCoordinator &coordinator, QWidget *parent = nullptr);

  PortfolioReviewModel &model() const { return *model_; }
  QWidget *panels() const { return panels_; }
  QLabel *placeholder() const { return placeholder_; }
  QLabel *errorLine() const { return error_; }
  QWidget *busyLine() const { return busyLine_; }
  QPushButton *loadSecButton() const { return loadSec_; }
  QLineEdit *thresholdField() const { return threshold_; }
  QLineEdit *targetField() const { return target_; }
  // Every button whose action runs through operate (the rule rows' included).
  std::vector<QPushButton *> operateButtons() const;
  // Rebuilds the lists and syncs every control from the model.
  void refresh();

protected:
  void showEvent(QShowEvent *event) override;

private:
  QWidget *buildExposurePanel();
  QWidget *buildRiskPanel();
  QWidget *buildDividendPanel();
  void refreshExposures();
  void refreshRisk();
  void refreshDividends();
  void rebuildCandidates();

  AppCoordinator &coordinator_;
  PortfolioReviewModel *model_;
  QWidget *busyLine_;
  QLabel *error_;
  QLabel *placeholder_;
  QWidget *panels_;
  // Exposures
  QPushButton *loadSec_;
  QPushButton *importClassifications_;
  QGridLayout *exposureGrid_;
  CollapsiblePanel *sources_;
  QVBoxLayout *sourceLines_;
  // Risk alerts
  QComboBox *metric_;
  QLineEdit *threshold_;
  QLineEdit *target_;
  QCheckBox *notify_;
  QPushButton *saveRule_;
  QPushButton *checkRisk_;
  QVBoxLayout *ruleRows_;
  CollapsiblePanel *journal_;
  QVBoxLayout *journalLines_;
  std::vector<QPushButton *> ruleButtons_;
  // What each rebuilt list shows now: a list is rebuilt only when its records changed, and the
  // exposure rows are re-labelled in place while their count stays.
  std::vector<std::array<QLabel *, 4>> exposureRows_;
  std::optional<std::vector<HoldingClassification>> shownClassifications_;
  std::optional<std::vector<PortfolioRiskRule>> shownRules_;
  std::optional<std::vector<PortfolioRiskHit>> shownHits_;
  std::optional<std::vector<MarketDividend>> shownCandidates_;
  std::optional<std::vector<DividendReconciliation>> shownReconciled_;
  // Dividends
  QLineEdit *ticker_;
  QPushButton *findCandidates_;
  QPushButton *importDeclaration_;
  CollapsiblePanel *candidatePanel_;
  QVBoxLayout *candidateRows_;
  QLineEdit *exDate_;
  QLineEdit *paidAt_;
  QLineEdit *perShare_;
  QLineEdit *issuerURL_;
  QPushButton *previewButton_;
  QPushButton *reconcileButton_;
  QLabel *preview_;
  QVBoxLayout *reconciledLines_;
};

} // namespace lv
