// The book's smaller panels: allocation and risk, the selected holding, the paper transactions.
// Each rebuilds its rows only when what it shows changed.
#pragma once

#include "core/records/OrderRecords.hpp"
#include "core/records/PortfolioRecords.hpp"

#include <QWidget>

#include <optional>
#include <vector>

// Declares three widgets that read one shared screen model and keep a copy of what they last
// displayed. They do not subscribe to the model, so their owner must call reload after a change.
class QVBoxLayout;

namespace lv {

class PortfolioScreenModel;

// The upper limit on rows in the transactions panel; further orders are left out without a notice.
inline constexpr std::size_t kTransactionRows = 12;

class PortfolioRiskPanel final : public QWidget {
  Q_OBJECT
public:
  explicit PortfolioRiskPanel(PortfolioScreenModel &model, QWidget *parent = nullptr);
  void reload();

private:
  // Held by reference, so the model must outlive the panel.
  PortfolioScreenModel &model_;
  QVBoxLayout *column_;
  // Null until the first reload, which the constructor runs; replaced at each rebuild, so do not
  // keep pointers into it.
  QWidget *body_ = nullptr;
  std::optional<PortfolioSnapshot> shown_;
};

class SelectedHoldingPanel final : public QWidget {
  Q_OBJECT
public:
  explicit SelectedHoldingPanel(PortfolioScreenModel &model, QWidget *parent = nullptr);
  void reload();
  // Refers to the member itself, so its content changes with the next rebuild; empty when nothing
  // is selected.
  const std::optional<PortfolioHolding> &shownHolding() const { return shown_; }

private:
  PortfolioScreenModel &model_;
  QVBoxLayout *column_;
  QWidget *body_ = nullptr;
  std::optional<PortfolioHolding> shown_;
  bool built_ = false;
};

class TransactionsPanel final : public QWidget {
  Q_OBJECT
public:
  explicit TransactionsPanel(PortfolioScreenModel &model, QWidget *parent = nullptr);
  void reload();

private:
  PortfolioScreenModel &model_;
  QVBoxLayout *column_;
  QWidget *body_ = nullptr;
  std::optional<std::vector<ExecutionOrder>> shown_;
};

} // namespace lv
