// The selection lab's request form: question, universe, cutoff, horizon, risk, benchmark, weights, shocks, actions.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace lv {

class LazySection;
class SelectionLabStore;

// Every control writes its store field; sync() shows the store's values again.
class SelectionRequestForm final : public QWidget {
  Q_OBJECT
public:
  explicit SelectionRequestForm(std::shared_ptr<SelectionLabStore> store, QWidget *parent = nullptr);
  ~SelectionRequestForm() override;

  void sync();

  LazySection *weightsSection() const { return weights_; }
  LazySection *scenarioSection() const { return scenarios_; }

private:
  // A weight or shock field: shows `read()` in the current locale, commits a typed number through `write`.
  struct NumberBinding {
    QPointer<QLineEdit> field;
    std::function<double()> read;
    std::function<void(double)> write;
    double shown = 0;
  };

  QWidget *buildWeights();
  QWidget *buildScenarios();
  QLineEdit *numberField(const QString &placeholder, std::function<double()> read, std::function<void(double)> write,
                         QWidget *parent);

  std::shared_ptr<SelectionLabStore> store_;
  QLineEdit *question_;
  QLineEdit *tickers_;
  QLineEdit *cutoff_;
  QComboBox *horizon_;
  QComboBox *risk_;
  QLineEdit *benchmark_;
  LazySection *weights_;
  LazySection *scenarios_;
  QPushButton *check_;
  QPushButton *cancel_;
  QProgressBar *spinner_;
  QPushButton *save_;
  std::vector<std::shared_ptr<NumberBinding>> numbers_;
};

} // namespace lv
