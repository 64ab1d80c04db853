// The paper portfolio page: hero, saved-ledger management, evidence review, disclaimer, and a final
// block that is the load banner, the setup panel or the book. One per window, each with its own
// view model over the coordinator's one PortfolioStore.
#pragma once

#include <QPointer>
#include <QScrollArea>

#include <optional>
#include <string>

class QMessageBox;

namespace lv {

class AppCoordinator;
class DegradedBanner;
class HoldingsBook;
class PaperLedgerManagementView;
class PortfolioAddPanel;
class PortfolioHero;
class PortfolioReviewView;
class PortfolioRiskPanel;
class PortfolioScreenModel;
class PortfolioSetupPanel;
class SelectedHoldingPanel;
class SurfacePanel;
class TransactionsPanel;

class PortfolioView final : public QScrollArea {
  Q_OBJECT
public:
  explicit PortfolioView(AppCoordinator &coordinator, QWidget *parent = nullptr);
  ~PortfolioView() override;

  PortfolioScreenModel &model() const { return *model_; }
  PortfolioHero *hero() const { return hero_; }
  PortfolioSetupPanel *setupPanel() const { return setup_; }
  HoldingsBook *holdingsBook() const { return book_; }
  PortfolioAddPanel *addPanel() const { return add_; }
  PortfolioRiskPanel *riskPanel() const { return risk_; }
  SelectedHoldingPanel *selectedPanel() const { return selected_; }
  TransactionsPanel *transactionsPanel() const { return transactions_; }
  // Null while balances are available.
  DegradedBanner *loadBanner() const { return banner_; }
  QWidget *bookBlock() const { return bookBlock_; }
  SurfacePanel *setupSurface() const { return setupSurface_; }
  // The new-portfolio confirmation while it is open.
  QMessageBox *confirmation() const { return confirmation_; }
  // Re-reads the model and the stores into every section.
  void reload();

protected:
  void showEvent(QShowEvent *event) override;

private:
  void reloadBanner();
  void reloadConfirmation();

  AppCoordinator &coordinator_;
  PortfolioScreenModel *model_;
  PortfolioHero *hero_;
  PaperLedgerManagementView *ledger_;
  PortfolioReviewView *review_;
  QWidget *finalBlock_;
  DegradedBanner *banner_ = nullptr;
  std::optional<std::string> bannerMessage_;
  PortfolioSetupPanel *setup_;
  SurfacePanel *setupSurface_;
  QWidget *bookBlock_;
  HoldingsBook *book_;
  TransactionsPanel *transactions_;
  PortfolioAddPanel *add_;
  PortfolioRiskPanel *risk_;
  SelectedHoldingPanel *selected_;
  SurfacePanel *selectedSurface_;
  QPointer<QMessageBox> confirmation_;
};

} // namespace lv
