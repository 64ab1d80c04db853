// The selection lab screen: the request form, progress and error lines, the run panels and the run journal.
#pragma once

#include "app/core/Async.hpp"

#include <QWidget>

#include <memory>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace lv {

class AppCoordinator;
class SelectionComparison;
class SelectionLabStore;
class SelectionRequestForm;
struct SelectionRun;

// Made from the coordinator alone, each place that shows it gets its own store; a store may be
// handed in instead. Holds no selection logic: every control calls the store.
class SelectionLabView final : public QWidget {
  Q_OBJECT
public:
  explicit SelectionLabView(AppCoordinator &coordinator, QWidget *parent = nullptr,
                            std::shared_ptr<SelectionLabStore> store = {});
  ~SelectionLabView() override;

  SelectionLabStore &store() const { return *store_; }
  const std::shared_ptr<SelectionLabStore> &sharedStore() const { return store_; }
  SelectionRequestForm *form() const { return form_; }
  // Ticker A of the comparison, which is also the paper-review field, and ticker B.
  const QString &leftTicker() const { return left_; }
  const QString &rightTicker() const { return right_; }
  void setLeftTicker(const QString &ticker);
  void setRightTicker(const QString &ticker);

protected:
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;

private:
  static Async<void> appear(std::shared_ptr<SelectionLabStore> store);
  // The universe field follows the active watchlist while it reads what was last taken from there;
  // once the user types in it, it is theirs. An empty field is filled when the screen appears.
  void followWatchlistUniverse(bool fillEmpty);
  void refresh();
  void rebuildResults();
  void rebuildJournal();

  AppCoordinator &coordinator_;
  std::shared_ptr<SelectionLabStore> store_;
  QString left_;
  QString right_;
  SelectionRequestForm *form_ = nullptr;
  QLineEdit *paperTicker_ = nullptr;
  QPushButton *paperButton_ = nullptr;
  QLabel *stage_ = nullptr;
  QWidget *errorRow_ = nullptr;
  QLabel *errorText_ = nullptr;
  QVBoxLayout *resultArea_ = nullptr;
  QWidget *results_ = nullptr;
  SelectionComparison *comparison_ = nullptr;
  std::shared_ptr<const SelectionRun> shownRun_;
  std::string resultKey_;
  QVBoxLayout *journalArea_ = nullptr;
  QWidget *journal_ = nullptr;
  std::string journalKey_;
  TaskHandle appearTask_;
  std::string universeFill_; // the universe text last taken from the active watchlist
};

} // namespace lv
