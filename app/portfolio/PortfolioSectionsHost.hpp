// The ledger panel and the evidence review one under the other in a scroll area, as the portfolio
// page will place them; also what a test or host window shows.
#pragma once

#include <QScrollArea>

namespace lv {

class AppCoordinator;
class PaperLedgerManagementView;
class PortfolioReviewView;

class PortfolioSectionsHost final : public QScrollArea {
  Q_OBJECT
public:
  explicit PortfolioSectionsHost(AppCoordinator &coordinator, QWidget *parent = nullptr);
  PaperLedgerManagementView *ledgerView() const { return ledger_; }
  PortfolioReviewView *reviewView() const { return review_; }

private:
  PaperLedgerManagementView *ledger_;
  PortfolioReviewView *review_;
};

} // namespace lv
