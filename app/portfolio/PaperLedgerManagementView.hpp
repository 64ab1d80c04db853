// The ledger panel "Saved paper portfolios": a thin widget over PaperLedgerManagementModel.
#pragma once

#include <QGroupBox>

#include <optional>
#include <string>
#include <utility>
#include <vector>

// Declares a group box that owns its model and mirrors the model's state in widgets. The kit,
// chart and model types are forward declared, so files that include this header do not pull theirs
// in. State flows from the model through refresh into the show methods, which compare it with the
// copies kept at the end of the class.
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace lv {

class AppCoordinator;
class CollapsiblePanel;
class LedgerEquityChart;
class PaperLedgerManagementModel;
struct PaperAttributionRow;

class PaperLedgerManagementView final : public QGroupBox {
  Q_OBJECT
public:
  explicit PaperLedgerManagementView(AppCoordinator &coordinator, QWidget *parent = nullptr);

  // This accessor and those below hand out objects that belong to the view's widget tree, so
  // callers must not delete them or keep them beyond the view's life.
  PaperLedgerManagementModel &model() const { return *model_; }
  QComboBox *picker() const { return picker_; }
  QPushButton *openButton() const { return open_; }
  QPushButton *exportButton() const { return export_; }
  QLabel *errorLine() const { return error_; }
  QWidget *attributionSection() const { return attributionSection_; }
  QWidget *chartSection() const { return chartSection_; }
  QLabel *baselineWarning() const { return baselineWarning_; }
  QLabel *riskLine() const { return riskLine_; }
  LedgerEquityChart *chart() const { return chart_; }

protected:
  void showEvent(QShowEvent *event) override;

private:
  // Runs once at the end of construction and then on each changed signal from the model.
  void refresh();
  void showLedgerOptions(std::vector<std::pair<std::string, std::string>> options, const std::string &selected);
  void showDistributionLines(std::vector<std::string> lines);
  void showAttribution(const std::vector<PaperAttributionRow> &rows);

  // A Qt child of this view, so the raw pointer stays valid as long as the view does.
  PaperLedgerManagementModel *model_;
  QComboBox *picker_;
  QPushButton *open_;
  QLineEdit *benchmark_;
  QPushButton *export_;
  QLabel *error_;
  CollapsiblePanel *receipts_;
  QLineEdit *ticker_;
  QLineEdit *amount_;
  QLineEdit *date_;
  QLineEdit *source_;
  QVBoxLayout *distributionLines_;
  QWidget *attributionSection_;
  QGridLayout *attributionGrid_;
  QWidget *chartSection_;
  QLabel *baselineWarning_;
  LedgerEquityChart *chart_;
  QLabel *riskLine_;
  // What the picker and the rebuilt sections show now; empty until the first refresh.
  std::optional<std::vector<std::pair<std::string, std::string>>> shownOptions_;
  // Has meaning just together with shownOptions_: the first call refills the picker whatever this
  // holds.
  std::string shownSelected_;
  std::optional<std::vector<std::string>> shownDistributions_;
  std::optional<std::vector<std::vector<std::string>>> shownAttribution_;
};

} // namespace lv
