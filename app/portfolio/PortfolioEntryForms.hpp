// The add panel: record an owned lot, paper-trade at market, or import a CSV of lots.
#pragma once

#include <QWidget>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QDateEdit;
class QLabel;
class QStackedWidget;
class QToolButton;

namespace lv {

class PortfolioScreenModel;
class PremiumButton;
class PremiumTextField;
class SettingsMenuSelector;
class SlidingTabBar;
class StageSectionTitle;

class PortfolioAddPanel final : public QWidget {
  Q_OBJECT
public:
  explicit PortfolioAddPanel(PortfolioScreenModel &model, QWidget *parent = nullptr);
  // Re-reads the mode, the fields, the pending trade and the watchlist.
  void reload();

  PremiumButton *recordButton() const { return record_; }
  PremiumButton *tradeButton() const { return trade_; }
  // Under the trade button: why the last paper order failed; hidden when it did not.
  QLabel *tradeFailureLabel() const { return tradeFailure_; }
  QDateEdit *recordDateEdit() const { return date_; }
  // The record form's and the trade form's watchlist menus; null while no watchlist with tickers is chosen.
  QToolButton *recordTickerMenu() const { return menus_[0]; }
  QToolButton *tradeTickerMenu() const { return menus_[1]; }

private:
  QWidget *buildRecordForm();
  QWidget *buildTradeForm();
  QWidget *buildImportForm();
  void reloadTickerMenus();

  PortfolioScreenModel &model_;
  StageSectionTitle *title_;
  SlidingTabBar *picker_;
  QStackedWidget *forms_;
  PremiumTextField *recordTicker_ = nullptr;
  PremiumTextField *recordQuantity_ = nullptr;
  PremiumTextField *recordPrice_ = nullptr;
  PremiumTextField *recordNote_ = nullptr;
  QDateEdit *date_ = nullptr;
  PremiumButton *record_ = nullptr;
  PremiumTextField *tradeTicker_ = nullptr;
  PremiumTextField *tradeQuantity_ = nullptr;
  SettingsMenuSelector *side_ = nullptr;
  PremiumButton *trade_ = nullptr;
  QLabel *tradeFailure_ = nullptr;
  std::array<QWidget *, 2> menuSlots_{};
  std::array<QToolButton *, 2> menus_{};
  std::optional<std::pair<std::string, std::vector<std::string>>> shownWatchlist_;
  bool menusBuilt_ = false;
};

} // namespace lv
