// The portfolio page's hero (name, ledger-wide actions, headline figures) and the setup panel
// that creates a named paper portfolio.
#pragma once

#include "core/records/PortfolioRecords.hpp"

#include <QWidget>

#include <array>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace lv {

class OptionChip;
class PortfolioScreenModel;
class PremiumButton;
class PremiumTextField;
class StageSectionTitle;

class PortfolioHero final : public QWidget {
  Q_OBJECT
public:
  explicit PortfolioHero(PortfolioScreenModel &model, QWidget *parent = nullptr);
  void reload();

private:
  struct Shown {
    std::string name;
    bool controls = false;
    PortfolioSnapshot snapshot;
    bool operator==(const Shown &) const = default;
  };
  PortfolioScreenModel &model_;
  QVBoxLayout *column_;
  QWidget *body_ = nullptr;
  std::optional<Shown> shown_;
};

class PortfolioSetupPanel final : public QWidget {
  Q_OBJECT
public:
  explicit PortfolioSetupPanel(PortfolioScreenModel &model, QWidget *parent = nullptr);
  void reload();
  PremiumButton *createButton() const { return create_; }

private:
  // Under the name: why the ledger refused it, else that a longer name was cut to the limit.
  void showNameNote();

  PortfolioScreenModel &model_;
  StageSectionTitle *title_;
  PremiumTextField *name_;
  bool nameCutPending_ = false; // the validator cut the edit now being taken
  bool nameCut_ = false;        // the name's last edit was cut
  PremiumTextField *capital_;
  QLineEdit *baseline_;
  std::array<OptionChip *, 3> presets_{};
  PremiumButton *create_;
  PremiumButton *cancel_;
};

} // namespace lv
