// The macro/asset correlation panel: load a sourced monthly series, run the study, show and export it.
#pragma once

#include "app/core/Async.hpp"
#include "app/macro/MacroStudyRunner.hpp"
#include "core/macro/MacroAssetCorrelation.hpp"

#include <QGroupBox>
#include <QPointer>

#include <optional>
#include <string>
#include <string_view>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace lv {

class AppCoordinator;
class MacroStudyScatter;

// Holds its own state only; nothing it computes reaches a store or a file but an export. One run at a
// time: the run buttons are disabled while busy. The clients run off the GUI thread, the study on it.
class MacroAssetCorrelationView final : public QGroupBox {
  Q_OBJECT
public:
  explicit MacroAssetCorrelationView(AppCoordinator &coordinator, QWidget *parent = nullptr);
  ~MacroAssetCorrelationView() override;

  // ecb: load the ECB series first; load: fetch the FRED series first; neither: the held input.
  void run(bool load, bool ecb);
  void loadFile();
  void exportStudy(const MacroAssetCorrelation &study);

  const std::optional<MacroCorrelationInput> &input() const { return input_; }
  const std::optional<MacroAssetCorrelation> &result() const { return result_; }
  const std::optional<std::string> &error() const { return error_; }
  bool busy() const { return busy_; }

  QLineEdit *seriesField() const { return seriesField_; }
  QLineEdit *tickerField() const { return tickerField_; }
  QPushButton *ecbButton() const { return ecbButton_; }
  QPushButton *fredButton() const { return fredButton_; }
  QPushButton *importButton() const { return importButton_; }
  QPushButton *compareButton() const { return compareButton_; }
  QProgressBar *progress() const { return progress_; }
  QLabel *errorLabel() const { return errorLabel_; }
  QLabel *summaryLabel() const { return summary_; }
  MacroStudyScatter *scatter() const { return scatter_; }
  QPushButton *sourceLink() const { return sourceLink_; }
  QPushButton *exportButton() const { return exportButton_; }
  QToolButton *alignedToggle() const { return alignedToggle_; }
  QWidget *alignedLines() const { return alignedLines_; }
  QWidget *resultSection() const { return resultSection_; }

private:
  static Async<void> runTask(QPointer<MacroAssetCorrelationView> view, TaskScope &tasks, MacroStudyRunner runner,
                             bool load, bool ecb, std::string seriesID, std::string ticker, std::string apiKey);
  void refresh();
  void fillResult(const MacroAssetCorrelation &study);

  AppCoordinator &coordinator_;
  MacroStudyRunner runner_;
  TaskHandle task_;
  std::optional<MacroCorrelationInput> input_;
  std::optional<MacroAssetCorrelation> result_;
  std::optional<std::string> error_;
  bool busy_ = false;

  QLineEdit *seriesField_ = nullptr;
  QLineEdit *tickerField_ = nullptr;
  QPushButton *ecbButton_ = nullptr;
  QPushButton *fredButton_ = nullptr;
  QPushButton *importButton_ = nullptr;
  QPushButton *compareButton_ = nullptr;
  QProgressBar *progress_ = nullptr;
  QLabel *errorLabel_ = nullptr;
  QWidget *resultSection_ = nullptr;
  QLabel *summary_ = nullptr;
  MacroStudyScatter *scatter_ = nullptr;
  QVBoxLayout *warnings_ = nullptr;
  QPushButton *sourceLink_ = nullptr;
  QToolButton *alignedToggle_ = nullptr;
  QWidget *alignedLines_ = nullptr;
  QPushButton *exportButton_ = nullptr;
};

// The summary line: "<series> × <ticker> · <n> paired months · Pearson r: <r>", r as "%.3f" or "undefined".
std::string macroStudySummary(const MacroAssetCorrelation &study);
// One aligned-observation line; the change as "%lf", the return in the locale's percent style.
std::string macroStudyPairLine(const MacroAssetPair &pair, std::string_view locale = {});

} // namespace lv
