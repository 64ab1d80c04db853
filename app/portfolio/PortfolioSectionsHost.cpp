// The ledger panel and the evidence review one under the other in a scroll area.
#include "app/portfolio/PortfolioSectionsHost.hpp"

#include "app/portfolio/PaperLedgerManagementView.hpp"
#include "app/portfolio/PortfolioReviewView.hpp"

#include <QVBoxLayout>

namespace lv {

PortfolioSectionsHost::PortfolioSectionsHost(AppCoordinator &coordinator, QWidget *parent) : QScrollArea(parent) {
  auto *page = new QWidget;
  auto *column = new QVBoxLayout(page);
  column->setSpacing(16);
  ledger_ = new PaperLedgerManagementView(coordinator, page);
  review_ = new PortfolioReviewView(coordinator, page);
  column->addWidget(ledger_);
  column->addWidget(review_);
  column->addStretch();
  setWidget(page);
  setWidgetResizable(true);
}

} // namespace lv
